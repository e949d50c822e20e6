package com.corvellan.server.local;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServerId;

/** A checked failure of a deployment server that runs in this process. */
public class KwLocalServerException extends KwServerException {
    private static final long serialVersionUID = 1L;

    private final KwServerId serverId;

    public KwLocalServerException(KwServerId serverId, String message) {
        this(serverId, message, null);
    }

    public KwLocalServerException(KwServerId serverId, String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.serverId = serverId;
    }

    /** The server that failed, or null when it is not known. */
    public KwServerId getServerId() {
        return serverId;
    }
}
