package kwtest.errors;

/**
 * An exception whose message throws; its display text, which asks for the
 * message, throws with it.
 */
public final class SpeechlessException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    @Override
    public String getMessage() {
        throw new IllegalStateException("getMessage refused");
    }
}
