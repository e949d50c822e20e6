package com.corvellan.server.base;

/**
 * The root of the deployment server's own checked exceptions. The source
 * throwable is also the cause, so that the standard stack trace shows it; it
 * is fixed when the exception is constructed, so the two never differ.
 *
 * <p>A native host receives it, and every subclass without a native class of
 * its own, as a {@code KwServerJavaException}.
 */
public class KwServerException extends Exception implements KwSourceThrowableHolder {
    private static final long serialVersionUID = 1L;

    private final Throwable sourceThrowable;

    // Whoever handles the failure may mark it on another thread than the one
    // that asks.
    private volatile boolean consumed;

    /** An exception without message and source throwable. */
    public KwServerException() {
        this(null, null);
    }

    /**
     * An exception without source throwable.
     *
     * @param message the message, or null
     */
    public KwServerException(String message) {
        this(message, null);
    }

    /**
     * An exception with a message and a source throwable.
     *
     * @param message the message, or null
     * @param sourceThrowable the throwable this one is raised for (also its
     *        cause), or null
     */
    public KwServerException(String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.sourceThrowable = sourceThrowable;
    }

    /**
     * The message is the source throwable's display text, as for any Java
     * throwable made from a cause.
     *
     * @param sourceThrowable the throwable this one is raised for (also its
     *        cause), or null
     */
    public KwServerException(Throwable sourceThrowable) {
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

    /**
     * Whether the failure has been handled.
     *
     * @return true once {@link #consume()} has been called
     */
    public boolean isConsumed() {
        return consumed;
    }
}
