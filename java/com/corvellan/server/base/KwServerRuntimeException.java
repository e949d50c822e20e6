package com.corvellan.server.base;

/**
 * The root of the deployment server's own unchecked exceptions. The source
 * throwable is also the cause, so that the standard stack trace shows it; it
 * is fixed when the exception is constructed, so the two never differ.
 */
public class KwServerRuntimeException extends RuntimeException implements KwSourceThrowableHolder {
    private static final long serialVersionUID = 1L;

    private final Throwable sourceThrowable;

    // Whoever handles the failure may mark it on another thread than the one
    // that asks.
    private volatile boolean consumed;

    public KwServerRuntimeException() {
        this(null, null);
    }

    public KwServerRuntimeException(String message) {
        this(message, null);
    }

    public KwServerRuntimeException(String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.sourceThrowable = sourceThrowable;
    }

    /**
     * The message is the source throwable's display text, as for any Java
     * throwable made from a cause.
     */
    public KwServerRuntimeException(Throwable sourceThrowable) {
        super(sourceThrowable);
        this.sourceThrowable = sourceThrowable;
    }

    @Override
    public Throwable getSourceThrowable() {
        return sourceThrowable;
    }

    /** Marks the failure as handled. */
    public void consume() {
        consumed = true;
    }

    /** Whether {@link #consume()} has been called. */
    public boolean isConsumed() {
        return consumed;
    }
}
