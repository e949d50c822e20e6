package kwtest.errors;

/**
 * A throwable whose toString() and getMessage() answer from scripts and count
 * their calls, so a test can tell whether the native side asked Java again or
 * kept an earlier answer.
 */
public final class ScriptedTexts extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final String[] toStrings;
    private final String[] messages;
    private int toStringCalls;
    private int messageCalls;

    /** The answers of the calls in order; the last one is repeated after. */
    public ScriptedTexts(String[] toStrings, String[] messages) {
        this.toStrings = toStrings.clone();
        this.messages = messages.clone();
    }

    @Override
    public synchronized String toString() {
        return toStrings[Math.min(toStringCalls++, toStrings.length - 1)];
    }

    @Override
    public synchronized String getMessage() {
        return messages[Math.min(messageCalls++, messages.length - 1)];
    }

    public synchronized int getToStringCalls() {
        return toStringCalls;
    }

    public synchronized int getMessageCalls() {
        return messageCalls;
    }
}
