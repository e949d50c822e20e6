package kwtest.errors;

import com.corvellan.server.base.KwServiceSessionException;

/**
 * A service-session exception whose client context identifier changes from
 * call to call as scripted, so a test can tell a fresh answer from a kept one.
 */
public final class ScriptedSessionException extends KwServiceSessionException {
    private static final long serialVersionUID = 1L;

    private String[] answers = new String[0];
    private int next;

    public ScriptedSessionException() {
        super(ErrorFixtures.SERVICE_ID, null, "scripted");
    }

    /** The answers of the next calls, in order; the last one is repeated after. */
    public synchronized void setClientContextAnswers(String... answers) {
        this.answers = answers == null ? new String[0] : answers.clone();
        this.next = 0;
    }

    /** The next scripted answer, or null when none is scripted. */
    @Override
    public synchronized String getClientContextId() {
        if (answers.length == 0) {
            return null;
        }
        String answer = answers[next];
        if (next < answers.length - 1) {
            next++;
        }
        return answer;
    }
}
