package com.corvellan.server.base;

/**
 * A checked failure of one service of the deployment server.
 *
 * <p>A native host receives it as a {@code KwServiceJavaException}.
 */
public class KwServiceException extends KwServerException {
    private static final long serialVersionUID = 1L;

    private final KwServiceId serviceId;

    /**
     * An exception without source throwable.
     *
     * @param serviceId the service that failed, or null when it is not known
     * @param message the message, or null
     */
    public KwServiceException(KwServiceId serviceId, String message) {
        this(serviceId, message, null);
    }

    /**
     * An exception with a message and a source throwable.
     *
     * @param serviceId the service that failed, or null when it is not known
     * @param message the message, or null
     * @param sourceThrowable the throwable this one is raised for (also its
     *        cause), or null
     */
    public KwServiceException(KwServiceId serviceId, String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.serviceId = serviceId;
    }

    /**
     * The service that failed.
     *
     * @return the service's identifier, or null when it is not known
     */
    public KwServiceId getServiceId() {
        return serviceId;
    }
}
