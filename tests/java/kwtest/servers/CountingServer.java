package kwtest.servers;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.deploy.KwInvocationServer;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A plain server that counts the shutdown calls of all its instances, so a
 * test can prove that the native side sends shutdown exactly once.
 */
public class CountingServer extends KwInvocationServer {
    private static final AtomicInteger shutdowns = new AtomicInteger();

    protected CountingServer(String configurationName) throws KwServerException {
        super(configurationName);
    }

    public static CountingServer create(String configurationName) throws KwServerException {
        return new CountingServer(configurationName);
    }

    /** A factory that returns null without throwing. */
    public static CountingServer createNull(String configurationName) {
        return null;
    }

    /** How many times shutdown() has been called on any instance. */
    public static int getShutdownCount() {
        return shutdowns.get();
    }

    @Override
    public void shutdown() {
        shutdowns.incrementAndGet();
        super.shutdown();
    }
}
