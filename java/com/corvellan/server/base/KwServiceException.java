package com.corvellan.server.base;

/** A checked failure of one service of the deployment server. */
public class KwServiceException extends KwServerException {
    private static final long serialVersionUID = 1L;

    private final KwServiceId serviceId;

    public KwServiceException(KwServiceId serviceId, String message) {
        this(serviceId, message, null);
    }

    public KwServiceException(KwServiceId serviceId, String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.serviceId = serviceId;
    }

    /** The service that failed, or null when it is not known. */
    public KwServiceId getServiceId() {
        return serviceId;
    }
}
