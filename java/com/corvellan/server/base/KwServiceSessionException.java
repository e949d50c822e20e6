package com.corvellan.server.base;

/**
 * A checked failure of a service while it served one client, named by its
 * client context identifier.
 *
 * <p>A native host receives it as a {@code KwServiceSessionJavaException}.
 */
public class KwServiceSessionException extends KwServiceException {
    private static final long serialVersionUID = 1L;

    private final String clientContextId;

    /**
     * An exception without source throwable.
     *
     * @param serviceId the service that failed, or null when it is not known
     * @param clientContextId the client on whose behalf the service was
     *        called, or null when it is not known
     * @param message the message, or null
     */
    public KwServiceSessionException(KwServiceId serviceId, String clientContextId, String message) {
        this(serviceId, clientContextId, message, null);
    }

    /**
     * An exception with a message and a source throwable.
     *
     * @param serviceId the service that failed, or null when it is not known
     * @param clientContextId the client on whose behalf the service was
     *        called, or null when it is not known
     * @param message the message, or null
     * @param sourceThrowable the throwable this one is raised for (also its
     *        cause), or null
     */
    public KwServiceSessionException(KwServiceId serviceId, String clientContextId, String message,
            Throwable sourceThrowable) {
        super(serviceId, message, sourceThrowable);
        this.clientContextId = clientContextId;
    }

    /**
     * The client on whose behalf the service was called.
     *
     * @return the client context identifier, or null when it is not known
     */
    public String getClientContextId() {
        return clientContextId;
    }
}
