package com.corvellan.server.base;

/**
 * A throwable that carries the throwable it was raised for, its source
 * throwable. Following the source throwables from one to the next gives the
 * chain of source throwables that ends at the original cause of a failure.
 */
public interface KwSourceThrowableHolder {
    /**
     * The throwable this one was raised for.
     *
     * @return the source throwable, or null when this throwable has none
     */
    Throwable getSourceThrowable();
}
