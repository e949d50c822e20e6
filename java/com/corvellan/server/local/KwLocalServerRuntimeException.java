package com.corvellan.server.local;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServerRuntimeException;

/**
 * An unchecked failure of a deployment server that runs in this process.
 *
 * <p>A native host receives it as a {@code KwLocalServerJavaRuntimeException}.
 */
public class KwLocalServerRuntimeException extends KwServerRuntimeException {
    private static final long serialVersionUID = 1L;

    private final KwServerId serverId;

    /**
     * An exception without source throwable.
     *
     * @param serverId the server that failed, or null when it is not known
     * @param message the message, or null
     */
    public KwLocalServerRuntimeException(KwServerId serverId, String message) {
        this(serverId, message, null);
    }

    /**
     * An exception with a message and a source throwable.
     *
     * @param serverId the server that failed, or null when it is not known
     * @param message the message, or null
     * @param sourceThrowable the throwable this one is raised for (also its
     *        cause), or null
     */
    public KwLocalServerRuntimeException(KwServerId serverId, String message, Throwable sourceThrowable) {
        super(message, sourceThrowable);
        this.serverId = serverId;
    }

    /**
     * The server that failed.
     *
     * @return the server's identifier, or null when it is not known
     */
    public KwServerId getServerId() {
        return serverId;
    }
}
