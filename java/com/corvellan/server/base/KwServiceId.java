package com.corvellan.server.base;

import java.util.Objects;

/** Identifies one service of a deployment server. */
public class KwServiceId extends KwUID {
    private static final long serialVersionUID = 1L;

    private final KwServerId serverId;
    private final String serviceName;
    private final String description;

    /**
     * The identifier of one service of a server: its identifier string is the
     * server's, {@code #} and the service name.
     *
     * @param serverId the server the service belongs to; not null
     * @param serviceName the service's name in the configuration; not null
     * @param description the service's description, or null
     */
    public KwServiceId(KwServerId serverId, String serviceName, String description) {
        super(Objects.requireNonNull(serverId, "serverId").getIdentifierString() + "#"
                + Objects.requireNonNull(serviceName, "serviceName"));
        this.serverId = serverId;
        this.serviceName = serviceName;
        this.description = description;
    }

    /**
     * The server the service belongs to.
     *
     * @return the server's identifier
     */
    public KwServerId getServerId() {
        return serverId;
    }

    /**
     * The service's name in the configuration.
     *
     * @return the service name
     */
    public String getServiceName() {
        return serviceName;
    }

    /**
     * The service's description.
     *
     * @return the description, or null when the service has none
     */
    public String getDescription() {
        return description;
    }
}
