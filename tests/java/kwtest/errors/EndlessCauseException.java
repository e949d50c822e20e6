package kwtest.errors;

/**
 * An exception whose chain of causes never ends: each getCause() makes a new
 * EndlessCauseException, "e1" after "e0" and so on, so no walk along it meets
 * a throwable twice.
 */
public final class EndlessCauseException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int depth;

    public EndlessCauseException(int depth) {
        super("e" + depth);
        this.depth = depth;
    }

    @Override
    public Throwable getCause() {
        return new EndlessCauseException(depth + 1);
    }
}
