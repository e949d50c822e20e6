package kwtest.errors;

/** A throwable that has neither a display text nor a message. */
public final class NullTextsThrowable extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public NullTextsThrowable(String message) {
        super(message);
    }

    @Override
    public String getMessage() {
        return null;
    }

    @Override
    public String toString() {
        return null;
    }
}
