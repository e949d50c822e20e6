package com.corvellan.server.base;

import java.util.Objects;

/** Identifies one service of a deployment server. */
public class KwServiceId extends KwUID {
    private static final long serialVersionUID = 1L;

    private final KwServerId serverId;
    private final String serviceName;
    private final String description;

    public KwServiceId(KwServerId serverId, String serviceName, String description) {
        super(Objects.requireNonNull(serverId, "serverId").getIdentifierString() + "#"
                + Objects.requireNonNull(serviceName, "serviceName"));
        this.serverId = serverId;
        this.serviceName = serviceName;
        this.description = description;
    }

    public KwServerId getServerId() {
        return serverId;
    }

    public String getServiceName() {
        return serviceName;
    }

    /** The description, or null when the service has none. */
    public String getDescription() {
        return description;
    }
}
