package kwtest.errors;

/**
 * A RuntimeException whose getCause() answers each of its causes in turn, the
 * first again after the last: a chain that is another chain each time it is
 * asked.
 */
public final class CausesInTurn extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final Throwable[] causes;
    private int next;

    public CausesInTurn(String message, Throwable... causes) {
        super(message);
        this.causes = causes.clone();
    }

    @Override
    public synchronized Throwable getCause() {
        Throwable cause = causes[next];
        next = (next + 1) % causes.length;
        return cause;
    }
}
