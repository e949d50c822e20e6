package kwtest.servers;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.deploy.KwInvocationServer;

/** A plain server whose shutdown throws, after shutting down for real. */
public class FailingShutdownServer extends KwInvocationServer {
    protected FailingShutdownServer(String configurationName) throws KwServerException {
        super(configurationName);
    }

    public static FailingShutdownServer create(String configurationName) throws KwServerException {
        return new FailingShutdownServer(configurationName);
    }

    @Override
    public void shutdown() {
        super.shutdown();
        throw new IllegalStateException("shutdown refused");
    }
}
