package com.corvellan.server.base;

/**
 * A checked failure of a service while it served one client, named by its
 * client context identifier.
 */
public class KwServiceSessionException extends KwServiceException {
    private static final long serialVersionUID = 1L;

    private final String clientContextId;

    public KwServiceSessionException(KwServiceId serviceId, String clientContextId, String message) {
        this(serviceId, clientContextId, message, null);
    }

    public KwServiceSessionException(KwServiceId serviceId, String clientContextId, String message,
            Throwable sourceThrowable) {
        super(serviceId, message, sourceThrowable);
        this.clientContextId = clientContextId;
    }

    /** The client context identifier, or null when it is not known. */
    public String getClientContextId() {
        return clientContextId;
    }
}
