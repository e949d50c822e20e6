package kwtest.servers;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.deploy.KwMonitoredInvocationServer;

/** A monitored server that names no services at all: a null array. */
public class NoNamesServer extends KwMonitoredInvocationServer {
    protected NoNamesServer(String configurationName) throws KwServerException {
        super(configurationName);
    }

    public static NoNamesServer createMonitoredInvocationServer(String configurationName)
            throws KwServerException {
        return new NoNamesServer(configurationName);
    }

    @Override
    public String[] getServiceNames() {
        return null;
    }
}
