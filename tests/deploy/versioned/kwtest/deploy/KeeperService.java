package kwtest.deploy;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;

/**
 * Starts a thread that is not a daemon and waits until {@link #release()}, as
 * a careless service may: it outlives its server and holds its version's
 * class loader. Without arguments the thread is a plain Thread, which takes
 * the context class loader of the call; with the argument "subclass" it is a
 * {@link KeeperThread} without context class loader. Answers the thread's
 * name once it runs.
 */
public class KeeperService extends KwAbstractService {
    private static final List<Thread> threads = new ArrayList<>();
    private static final CountDownLatch release = new CountDownLatch(1);

    /** A keeper thread of a class of the deployment's own. */
    static final class KeeperThread extends Thread {
        KeeperThread(Runnable task, String name) {
            super(task, name);
        }
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws InterruptedException {
        boolean subclass = arguments.length > 0 && "subclass".equals(arguments[0]);
        CountDownLatch running = new CountDownLatch(1);
        Runnable task = () -> {
            running.countDown();
            try {
                release.await();
            } catch (InterruptedException e) {
                // Ends when interrupted, too.
            }
        };
        Thread thread;
        synchronized (threads) {
            String name = "kwtest-deploy keeper " + (threads.size() + 1) + " of version " + VersionService.VERSION;
            if (subclass) {
                thread = new KeeperThread(task, name);
                thread.setContextClassLoader(null);
            } else {
                thread = new Thread(task, name);
            }
            threads.add(thread);
        }
        thread.setDaemon(false);
        thread.start();
        running.await();
        return new String[] {thread.getName()};
    }

    /** Releases every keeper thread and returns once they have ended; answers how many there were. */
    public static int release() throws InterruptedException {
        release.countDown();
        List<Thread> started;
        synchronized (threads) {
            started = new ArrayList<>(threads);
        }
        for (Thread thread : started) {
            thread.join();
        }
        return started.size();
    }
}
