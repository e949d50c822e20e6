package kwtest.deploy.failing;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * Counts its shutdowns in the system property kwtest.deploy.failing.shutdowns,
 * where a test can read them once its deployment, which it cannot reach, is gone.
 */
public class ShutdownCountingService extends KwAbstractService {
    /** The system property that counts the shutdowns. */
    public static final String COUNT_PROPERTY = "kwtest.deploy.failing.shutdowns";

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"counting"};
    }

    @Override
    public void shutdown() {
        synchronized (System.class) {
            int count = Integer.parseInt(System.getProperty(COUNT_PROPERTY, "0"));
            System.setProperty(COUNT_PROPERTY, Integer.toString(count + 1));
        }
    }
}
