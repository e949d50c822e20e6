package kwtest.errors;

/** An error that cannot describe itself: its message and its display text throw. */
public final class SpeechlessError extends Error {
    private static final long serialVersionUID = 1L;

    @Override
    public String getMessage() {
        throw new IllegalStateException("getMessage refused");
    }

    @Override
    public String toString() {
        throw new IllegalStateException("toString refused");
    }
}
