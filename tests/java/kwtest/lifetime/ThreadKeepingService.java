package kwtest.lifetime;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.concurrent.CountDownLatch;

/**
 * Starts a thread that is not a daemon and never ends, as a careless service
 * may: neither closing its server nor ending the process may wait for it.
 * Returns "started" once the thread runs.
 */
public class ThreadKeepingService extends KwAbstractService {
    private static final CountDownLatch never = new CountDownLatch(1);

    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws InterruptedException {
        CountDownLatch running = new CountDownLatch(1);
        Thread keeper = new Thread(() -> {
            running.countDown();
            try {
                never.await();
            } catch (InterruptedException e) {
                // Ends only when interrupted.
            }
        }, "kwtest thread keeper");
        keeper.setDaemon(false);
        keeper.start();
        running.await();
        return new String[] {"started"};
    }
}
