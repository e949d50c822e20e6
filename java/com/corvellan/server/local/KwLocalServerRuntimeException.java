package com.corvellan.server.local;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServerRuntimeException;

/** An unchecked failure of a deployment server that runs in this process. */
public class KwLocalServerRuntimeException extends KwServerRuntimeException {
    private static final long serialVersionUID = 1L;

    private final KwServerId serverId;

    public KwLocalServerRuntimeException(KwServerId serverId, String message) {
        this(serverId, message, null);
    }

    public KwLocalServerRuntimeException(KwServerId serverId, String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.serverId = serverId;
    }

    /** The server that failed, or null when it is not known. */
    public KwServerId getServerId() {
        return serverId;
    }
}
