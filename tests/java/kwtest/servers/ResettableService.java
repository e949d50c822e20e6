package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.concurrent.atomic.AtomicInteger;

/** Returns {"resets=N"}, N being the number of resets so far. */
public class ResettableService extends KwAbstractService {
    private final AtomicInteger resets = new AtomicInteger();

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"resets=" + resets.get()};
    }

    @Override
    public void reset() {
        resets.incrementAndGet();
    }
}
