package kwtest.wrappers;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServiceId;

/** A KwServiceId whose string getters follow scripts; it may have no server identifier. */
public final class ScriptedServiceId extends KwServiceId {
    private static final long serialVersionUID = 1L;

    private final transient Script serviceNames;
    private final transient Script descriptions;
    private final boolean withServer;

    public ScriptedServiceId(KwServerId serverId, String serviceNames, String descriptions,
            boolean withServer) {
        super(serverId, "service", "description");
        this.serviceNames = new Script(serviceNames);
        this.descriptions = new Script(descriptions);
        this.withServer = withServer;
    }

    @Override
    public KwServerId getServerId() {
        return withServer ? super.getServerId() : null;
    }

    @Override
    public String getServiceName() {
        return serviceNames.next();
    }

    @Override
    public String getDescription() {
        return descriptions.next();
    }
}
