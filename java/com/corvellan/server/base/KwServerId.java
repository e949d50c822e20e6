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

    /**
     * A new server identifier, unique among all others: its identifier string
     * is {@code <configurationName>@<hostName>/<a new unique identifier>}.
     *
     * @param configurationName the configuration the server was created from; not null
     * @param hostName the name of the host the server runs on; not null
     * @param description the server's description, or null
     */
    public KwServerId(String configurationName, String hostName, String description) {
        super(Objects.requireNonNull(configurationName, "configurationName") + "@"
                + Objects.requireNonNull(hostName, "hostName") + "/" + new KwUID().getIdentifierString());
        this.configurationName = configurationName;
        this.hostName = hostName;
        this.description = description;
    }

    /**
     * The configuration the server was created from.
     *
     * @return the configuration's name
     */
    public String getConfigurationName() {
        return configurationName;
    }

    /**
     * The host the server runs on.
     *
     * @return the host's name
     */
    public String getHostName() {
        return hostName;
    }

    /**
     * The server's description.
     *
     * @return the description, or null when the server has none
     */
    public String getDescription() {
        return description;
    }
}
