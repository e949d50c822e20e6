package com.corvellan.server.base;

/**
 * An unchecked failure of a service while it served one client, named by its
 * client context identifier.
 */
public class KwServiceSessionRuntimeException extends KwServiceRuntimeException {
    private static final long serialVersionUID = 1L;

    private final String clientContextId;

    public KwServiceSessionRuntimeException(KwServiceId serviceId, String clientContextId, String message) {
        this(serviceId, clientContextId, message, null);
    }

    public KwServiceSessionRuntimeException(KwServiceId serviceId, String clientContextId, String message,
            Throwable sourceThrowable) {
        super(serviceId, message, sourceThrowable);
        this.clientContextId = clientContextId;
    }

    /** The client context identifier, or null when it is not known. */
    public String getClientContextId() {
        return clientContextId;
    }
}
