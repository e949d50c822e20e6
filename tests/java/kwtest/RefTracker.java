package kwtest;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;

/**
 * Tracks objects through weak references, so that a test can prove that the
 * native side holds no reference to them any more.
 */
public final class RefTracker {
    private static final List<WeakReference<Object>> tracked = new ArrayList<>();

    private RefTracker() {
    }

    /** Starts tracking `object` and returns it. */
    public static synchronized Object track(Object object) {
        tracked.add(new WeakReference<>(object));
        return object;
    }

    /**
     * How many tracked objects are still reachable after collecting garbage for a while.
     * Relies on System.gc() collecting: where explicit collection is off
     * (-XX:+DisableExplicitGC), an object that nothing references stays too, and this
     * throws rather than report the tracked objects as kept.
     */
    public static synchronized int reachableAfterCollection() throws InterruptedException {
        WeakReference<Object> unreferenced = new WeakReference<>(new Object());
        int reachable = countReachable();
        for (int attempt = 0; attempt < 20 && (reachable > 0 || unreferenced.get() != null); attempt++) {
            System.gc();
            Thread.sleep(10);
            reachable = countReachable();
        }
        if (unreferenced.get() != null) {
            throw new IllegalStateException("System.gc() collected nothing: this test needs explicit"
                    + " garbage collection, which the VM has off (-XX:+DisableExplicitGC?).");
        }
        return reachable;
    }

    public static synchronized void clear() {
        tracked.clear();
    }

    private static int countReachable() {
        int reachable = 0;
        for (WeakReference<Object> reference : tracked) {
            if (reference.get() != null) {
                reachable++;
            }
        }
        return reachable;
    }
}
