package kwtest.timed;

import com.corvellan.server.base.KwServerId;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A server class of a host's own, sharing no code with the bundled one: it
 * runs {@link StallService}, {@link StallControlService} and a stalling
 * reset ("stallReset") by name, and does nothing about its thread's
 * interrupt status.
 */
public class OwnServer {
    private static final AtomicInteger shutdowns = new AtomicInteger();
    private final String configurationName;
    private final StallControlService control = new StallControlService();

    protected OwnServer(String configurationName) {
        this.configurationName = configurationName;
    }

    public static OwnServer create(String configurationName) {
        return new OwnServer(configurationName);
    }

    public Object invokeService(String serviceName, Object[] arguments) throws Exception {
        return invokeService(serviceName, null, arguments);
    }

    public Object invokeService(String serviceName, String clientContextId, Object[] arguments)
            throws Exception {
        Object[] given = arguments == null ? new Object[0] : arguments;
        switch (String.valueOf(serviceName)) {
            case "stall":
                return StallService.run(given);
            case "stallControl":
                return control.invoke(clientContextId, given);
            default:
                throw new IllegalArgumentException("Unknown service " + serviceName);
        }
    }

    public KwServerId getServerId() {
        return new KwServerId(configurationName, "localhost", "a server class of the host's own");
    }

    public void resetService(String serviceName) throws Exception {
        if ("stallReset".equals(serviceName)) {
            Thread.sleep(600_000);
        }
    }

    public void shutdown() {
        shutdowns.incrementAndGet();
    }

    /** How many times shutdown() has been called on any instance. */
    public static int getShutdownCount() {
        return shutdowns.get();
    }
}
