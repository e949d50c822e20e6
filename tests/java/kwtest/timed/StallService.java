package kwtest.timed;

import com.corvellan.server.deploy.KwAbstractService;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.Pipe;
import java.util.HashSet;
import java.util.Set;

/**
 * Services that take as long as a test wants, each stalling its own way, for
 * the timed calls. The first argument names the way:
 * <ul>
 * <li>"sleep": sleeps for ten minutes (ends when interrupted);
 * <li>"monitor": waits on a monitor (ends when interrupted, or released);
 * <li>"pipe": blocks reading a pipe nobody writes (ends when interrupted,
 *     which closes the pipe, or released);
 * <li>"spin": spins on the CPU, never looking at its interrupt status, until
 *     released;
 * <li>"lateResult MS" and "lateFailure MS": take MS milliseconds, or until
 *     released, whatever else happens (interrupts included) and then return
 *     100 strings, or throw;
 * <li>"selfInterrupt": interrupts its own thread and returns normally;
 * <li>"nap MS": sleeps MS milliseconds, then returns "slept";
 * <li>"interrupted": returns whether its thread's interrupt status is set;
 * <li>anything else: returns its arguments.
 * </ul>
 * Every mode counts as running while it runs; {@link StallControlService}
 * (and the static methods here) release the stalled ones and wait for them.
 */
public class StallService extends KwAbstractService {
    private static final Object LOCK = new Object();
    private static final Object MONITOR = new Object();
    private static final Set<Pipe> pipes = new HashSet<>();
    private static int running;
    private static volatile long releases;

    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws Exception {
        return run(arguments);
    }

    public static Object run(Object[] arguments) throws Exception {
        String mode = arguments.length > 0 ? String.valueOf(arguments[0]) : "";
        long generation = releases;
        enter();
        try {
            switch (mode) {
                case "sleep":
                    Thread.sleep(600_000);
                    return new String[] {"woke"};
                case "monitor":
                    synchronized (MONITOR) {
                        while (releases == generation) {
                            MONITOR.wait();
                        }
                    }
                    return new String[] {"released"};
                case "pipe":
                    return new String[] {readPipe()};
                case "spin":
                    while (releases == generation) {
                        Thread.onSpinWait();
                    }
                    return new String[] {"released"};
                case "lateResult": {
                    takeWhatever(millis(arguments), generation);
                    String[] result = new String[100];
                    for (int i = 0; i < result.length; i++) {
                        result[i] = "late result " + i;
                    }
                    return result;
                }
                case "lateFailure":
                    takeWhatever(millis(arguments), generation);
                    throw new IllegalStateException("late failure");
                case "selfInterrupt":
                    Thread.currentThread().interrupt();
                    return new String[] {"interrupted myself"};
                case "nap":
                    Thread.sleep(millis(arguments));
                    return new String[] {"slept"};
                case "interrupted":
                    return new String[] {String.valueOf(Thread.currentThread().isInterrupted())};
                default: {
                    String[] echo = new String[arguments.length];
                    for (int i = 0; i < echo.length; i++) {
                        echo[i] = arguments[i] == null ? null : arguments[i].toString();
                    }
                    return echo;
                }
            }
        } finally {
            leave();
        }
    }

    private static long millis(Object[] arguments) {
        return arguments.length > 1 ? Long.parseLong(String.valueOf(arguments[1])) : 0;
    }

    /** How many calls are running now. */
    public static int running() {
        synchronized (LOCK) {
            return running;
        }
    }

    /** Ends every call that waits for a release. */
    public static void release() {
        synchronized (MONITOR) {
            releases++;
            MONITOR.notifyAll();
        }
        synchronized (pipes) {
            for (Pipe pipe : pipes) {
                try {
                    pipe.sink().write(ByteBuffer.wrap(new byte[] {'r'}));
                } catch (IOException closed) {
                    // Its reader was interrupted, which closed the pipe.
                }
            }
        }
    }

    /** Waits until at least `count` calls run, at most `millis`; returns how many run. */
    public static int awaitRunning(int count, long millis) throws InterruptedException {
        return await(millis, count, true);
    }

    /** Waits until no call runs, at most `millis`; returns how many still run. */
    public static int awaitIdle(long millis) throws InterruptedException {
        return await(millis, 0, false);
    }

    private static int await(long millis, int count, boolean atLeast) throws InterruptedException {
        long end = System.nanoTime() + millis * 1_000_000L;
        synchronized (LOCK) {
            while (atLeast ? running < count : running > count) {
                long left = end - System.nanoTime();
                if (left <= 0) {
                    break;
                }
                LOCK.wait(Math.max(1, left / 1_000_000L));
            }
            return running;
        }
    }

    private static void enter() {
        synchronized (LOCK) {
            running++;
            LOCK.notifyAll();
        }
    }

    private static void leave() {
        synchronized (LOCK) {
            running--;
            LOCK.notifyAll();
        }
    }

    private static String readPipe() throws IOException {
        Pipe pipe = Pipe.open();
        synchronized (pipes) {
            pipes.add(pipe);
        }
        try {
            ByteBuffer one = ByteBuffer.allocate(1);
            pipe.source().read(one);
            return "read";
        } finally {
            synchronized (pipes) {
                pipes.remove(pipe);
            }
            pipe.source().close();
            pipe.sink().close();
        }
    }

    // Interrupts do not shorten it; the thread's interrupt status is kept.
    private static void takeWhatever(long millis, long generation) {
        long end = System.nanoTime() + millis * 1_000_000L;
        boolean interrupted = false;
        synchronized (MONITOR) {
            for (long left = millis; left > 0 && releases == generation;
                    left = (end - System.nanoTime()) / 1_000_000L) {
                try {
                    MONITOR.wait(left);
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }
}
