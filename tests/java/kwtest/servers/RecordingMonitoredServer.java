package kwtest.servers;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.deploy.KwMonitoredInvocationServer;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A monitored server that records the last time limit any instance received
 * and counts the shutdown calls of all instances, so a test can prove that the
 * native side passes 64-bit limits unchanged and shuts down exactly once.
 */
public class RecordingMonitoredServer extends KwMonitoredInvocationServer {
    private static final AtomicInteger shutdowns = new AtomicInteger();
    private static volatile long lastTimeLimit;

    protected RecordingMonitoredServer(String configurationName) throws KwServerException {
        super(configurationName);
    }

    public static RecordingMonitoredServer createMonitoredInvocationServer(String configurationName)
            throws KwServerException {
        return new RecordingMonitoredServer(configurationName);
    }

    /** The time limit of the last limited wait or reset of any instance; 0 before the first. */
    public static long getLastTimeLimit() {
        return lastTimeLimit;
    }

    /** How many times shutdown() has been called on any instance. */
    public static int getShutdownCount() {
        return shutdowns.get();
    }

    @Override
    public void waitForServiceInitialization(String serviceName, long timeLimit) throws KwServerException {
        lastTimeLimit = timeLimit;
        super.waitForServiceInitialization(serviceName, timeLimit);
    }

    @Override
    public void resetServiceAndWaitForReset(String serviceName, long timeLimit) throws KwServerException {
        lastTimeLimit = timeLimit;
        super.resetServiceAndWaitForReset(serviceName, timeLimit);
    }

    @Override
    public void shutdown() {
        shutdowns.incrementAndGet();
        super.shutdown();
    }
}
