package kwtest.timed;

/** The monitored form of {@link OwnServer}: every service is always READY. */
public class OwnMonitoredServer extends OwnServer {
    private static final String[] NAMES = {"stall", "stallControl", "stallReset"};

    protected OwnMonitoredServer(String configurationName) {
        super(configurationName);
    }

    public static OwnMonitoredServer createMonitored(String configurationName) {
        return new OwnMonitoredServer(configurationName);
    }

    public void waitForServiceInitialization(String serviceName) {
    }

    public void waitForServiceInitialization(String serviceName, long timeLimit) {
    }

    public void resetServiceAndWaitForReset(String serviceName) throws Exception {
        resetService(serviceName);
    }

    public void resetServiceAndWaitForReset(String serviceName, long timeLimit) throws Exception {
        resetService(serviceName);
    }

    public Throwable getNextException() {
        return null;
    }

    public String[] getServiceNames() {
        return NAMES.clone();
    }

    public String getServiceState(String serviceName) {
        return "READY";
    }
}
