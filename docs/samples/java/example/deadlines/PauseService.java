package example.deadlines;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * Takes as long as its first argument says, in milliseconds, and returns
 * "paused N ms": it waits, or with the second argument "busy" it works on the
 * CPU. Either way it ends as soon as its thread is interrupted, as the
 * deadline of a timed call does.
 */
public class PauseService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws InterruptedException {
        long millis = Long.parseLong(String.valueOf(arguments[0]));
        if (arguments.length > 1 && "busy".equals(arguments[1])) {
            work(millis);
        } else {
            // An interruptible wait: the interrupt ends it with an
            // InterruptedException, which is let through, not swallowed.
            Thread.sleep(millis);
        }
        return new String[] {"paused " + millis + " ms"};
    }

    // Work that never waits looks at its interrupt status between steps.
    private static void work(long millis) throws InterruptedException {
        long end = System.nanoTime() + millis * 1_000_000L;
        while (System.nanoTime() - end < 0) {
            if (Thread.currentThread().isInterrupted()) {
                throw new InterruptedException("stopped working");
            }
            Thread.onSpinWait();  // one step of the work
        }
    }
}
