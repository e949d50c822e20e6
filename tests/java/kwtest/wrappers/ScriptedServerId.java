package kwtest.wrappers;

import com.corvellan.server.base.KwServerId;

/** A KwServerId whose getters follow scripts. */
public final class ScriptedServerId extends KwServerId {
    private static final long serialVersionUID = 1L;

    private final transient Script configurationNames;
    private final transient Script hostNames;
    private final transient Script descriptions;

    public ScriptedServerId(String configurationNames, String hostNames, String descriptions) {
        super("configuration", "host", "description");
        this.configurationNames = new Script(configurationNames);
        this.hostNames = new Script(hostNames);
        this.descriptions = new Script(descriptions);
    }

    @Override
    public String getConfigurationName() {
        return configurationNames.next();
    }

    @Override
    public String getHostName() {
        return hostNames.next();
    }

    @Override
    public String getDescription() {
        return descriptions.next();
    }
}
