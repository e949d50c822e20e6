package kwtest.errors;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServerRuntimeException;
import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.base.KwServiceRuntimeException;
import com.corvellan.server.base.KwServiceSessionException;
import com.corvellan.server.base.KwServiceSessionRuntimeException;
import com.corvellan.server.local.KwLocalServerException;
import com.corvellan.server.local.KwLocalServerRuntimeException;
import java.io.IOException;

/** Throwables of every kind the native error model maps, made for the tests through JNI. */
public final class ErrorFixtures {
    static final KwServerId SERVER_ID = new KwServerId("errors", "localhost", "fixture server");
    static final KwServiceId SERVICE_ID = new KwServiceId(SERVER_ID, "fixtureService", "fixture service");
    static final String CLIENT_CONTEXT_ID = "client-7";

    private ErrorFixtures() {
    }

    /**
     * A new throwable of the given kind and message. With sources, its chain of
     * source throwables goes on to IllegalArgumentException("middle") and then
     * to IOException("root").
     */
    public static Throwable make(String kind, String message, boolean withSources) {
        Throwable sources = withSources ? sources() : null;
        switch (kind) {
            case "server":
                return new KwServerException(message, sources);
            case "serverRuntime":
                return new KwServerRuntimeException(message, sources);
            case "localServer":
                return new KwLocalServerException(SERVER_ID, message, sources);
            case "localServerRuntime":
                return new KwLocalServerRuntimeException(SERVER_ID, message, sources);
            case "service":
                return new KwServiceException(SERVICE_ID, message, sources);
            case "serviceRuntime":
                return new KwServiceRuntimeException(SERVICE_ID, message, sources);
            case "serviceSession":
                return new KwServiceSessionException(SERVICE_ID, CLIENT_CONTEXT_ID, message, sources);
            case "serviceSessionRuntime":
                return new KwServiceSessionRuntimeException(SERVICE_ID, CLIENT_CONTEXT_ID, message, sources);
            case "illegalState":
                return withCause(new IllegalStateException(message), sources);
            case "error":
                // The only public AssertionError constructor that keeps a null message null.
                return new AssertionError(message, sources);
            case "nullTexts":
                return withCause(new NullTextsThrowable(message), sources);
            case "speechlessError":
                return withCause(new SpeechlessError(), sources);
            case "speechless":
                return withCause(new SpeechlessException(), sources);
            case "failingCause":
                return new FailingCauseException();
            default:
                throw new IllegalArgumentException("unknown kind: " + kind);
        }
    }

    /** An IllegalStateException whose cause is a SpeechlessException. */
    public static Throwable makeWithSpeechlessSource() {
        return withCause(new IllegalStateException("top"), new SpeechlessException());
    }

    public static void raise(String kind, String message, boolean withSources) throws Throwable {
        throw make(kind, message, withSources);
    }

    public static Throwable makeFlakyToString() {
        return new FlakyToString();
    }

    public static ScriptedSessionException makeScriptedSession(String... answers) {
        ScriptedSessionException exception = new ScriptedSessionException();
        exception.setClientContextAnswers(answers);
        return exception;
    }

    public static Throwable makeFailingServerId() {
        return new FailingServerIdException();
    }

    public static Throwable makeFailingServiceId() {
        return new FailingServiceIdException();
    }

    /** A server exception whose source's cause is the server exception again. */
    public static Throwable makeCyclic() {
        IllegalStateException back = new IllegalStateException("cycle back");
        KwServerException start = new KwServerException("cycle start", back);
        back.initCause(start);
        return start;
    }

    /**
     * A chain of {@code length} RuntimeExceptions "t0" to "tN", each the cause
     * of the one before; the last one's cause is "t{backTo}", or none when
     * {@code backTo} is negative.
     */
    public static Throwable makeChain(int length, int backTo) {
        RuntimeException[] chain = new RuntimeException[length];
        for (int i = 0; i < length; ++i) {
            chain[i] = new RuntimeException("t" + i);
            if (i > 0) {
                chain[i - 1].initCause(chain[i]);
            }
        }
        if (backTo >= 0) {
            chain[length - 1].initCause(chain[backTo]);
        }
        return chain[0];
    }

    /** A RuntimeException "e0" whose chain of causes never ends: see EndlessCauseException. */
    public static Throwable makeEndless() {
        return new EndlessCauseException(0);
    }

    /**
     * A CausesInTurn "r" whose cause is "a" and "b" in turn, where "b"'s cause
     * is "a", "a"'s is "c" and "c"'s is "r" again: asked once, the chain is
     * a, c; asked again, it is b, a, c.
     */
    public static Throwable makeTwoFaced() {
        RuntimeException c = new RuntimeException("c");
        RuntimeException a = new RuntimeException("a", c);
        CausesInTurn r = new CausesInTurn("r", a, new RuntimeException("b", a));
        c.initCause(r);
        return r;
    }

    private static Throwable sources() {
        IllegalArgumentException middle = new IllegalArgumentException("middle");
        middle.initCause(new IOException("root"));
        return middle;
    }

    private static Throwable withCause(Throwable throwable, Throwable cause) {
        if (cause != null) {
            throwable.initCause(cause);
        }
        return throwable;
    }
}
