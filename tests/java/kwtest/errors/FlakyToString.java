package kwtest.errors;

/** A throwable whose display text fails once, so a retry can be seen to ask again. */
public final class FlakyToString extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private boolean failed;

    public FlakyToString() {
        super("fine");
    }

    @Override
    public synchronized String toString() {
        if (!failed) {
            failed = true;
            throw new IllegalStateException("toString failed");
        }
        return "FlakyToString: fine";
    }
}
