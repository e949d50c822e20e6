package kwtest.errors;

/** An exception whose cause throws, so neither its stack trace nor its sources can be had. */
public final class FailingCauseException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public FailingCauseException() {
        super("no cause for you");
    }

    @Override
    public synchronized Throwable getCause() {
        throw new IllegalStateException("getCause refused");
    }
}
