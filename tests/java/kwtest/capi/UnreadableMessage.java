package kwtest.capi;

/** A throwable whose message, and so its display text, cannot be read. */
public final class UnreadableMessage extends RuntimeException {
    private static final long serialVersionUID = 1L;

    @Override
    public String getMessage() {
        throw new IllegalStateException("no message");
    }
}
