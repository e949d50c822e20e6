package kwtest.timed;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwAbstractService;
import java.util.Properties;

/**
 * A service that interrupts its own thread as it starts and as it stops, and
 * returns normally: neither creating nor shutting down its server may leave
 * that on the host's thread.
 */
public class InterruptingService extends KwAbstractService {
    @Override
    public void initialize(KwServiceId serviceId, Properties settings) throws Exception {
        super.initialize(serviceId, settings);
        Thread.currentThread().interrupt();
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"ok"};
    }

    @Override
    public void shutdown() {
        Thread.currentThread().interrupt();
    }
}
