package com.corvellan.server.base;

import java.util.Objects;

/**
 * Identifies one deployment server: the configuration it was created from,
 * the host it runs on and a description.
 */
public class KwServerId extends KwUID {
    private static final long serialVersionUID = 1L;

    private final String configurationName;
    private final String hostName;
    private final String description;

    public KwServerId(String configurationName, String hostName, String description) {
        super(Objects.requireNonNull(configurationName, "configurationName") + "@"
                + Objects.requireNonNull(hostName, "hostName") + "/" + new KwUID().getIdentifierString());
        this.configurationName = configurationName;
        this.hostName = hostName;
        this.description = description;
    }

    public String getConfigurationName() {
        return configurationName;
    }

    public String getHostName() {
        return hostName;
    }

    /** The description, or null when the server has none. */
    public String getDescription() {
        return description;
    }
}
