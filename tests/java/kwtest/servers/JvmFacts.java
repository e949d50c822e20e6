package kwtest.servers;

import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;

/** What the deployment tests ask of the VM itself. */
public final class JvmFacts {
    private JvmFacts() {}

    /** Runs a collection; 0. */
    public static long collect() {
        System.gc();
        return 0;
    }

    /** The classes loaded now. */
    public static long loadedClassCount() {
        return ManagementFactory.getClassLoadingMXBean().getLoadedClassCount();
    }

    /** The bytes of Metaspace in use now, 0 where the VM has no such pool. */
    public static long metaspaceUsed() {
        for (MemoryPoolMXBean pool : ManagementFactory.getMemoryPoolMXBeans()) {
            if (pool.getName().equals("Metaspace")) {
                return pool.getUsage().getUsed();
            }
        }
        return 0;
    }

    /** Interrupts every live thread whose name starts with "kwtest-deploy keeper"; how many. */
    public static int interruptKeepers() throws InterruptedException {
        int interrupted = 0;
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.getName().startsWith("kwtest-deploy keeper")) {
                thread.interrupt();
                // Gone before the caller looks for what it held, however
                // loaded the machine.
                thread.join();
                interrupted++;
            }
        }
        return interrupted;
    }
}
