package kwsoak;

import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;

/** What the soak's redeploy phase reads of the VM. */
public final class JvmFacts {
    private JvmFacts() {}

    /** The classes loaded now. */
    public static long loadedClassCount() {
        return ManagementFactory.getClassLoadingMXBean().getLoadedClassCount();
    }

    /** The KiB of Metaspace in use now, -1 where the VM has no such pool. */
    public static long metaspaceKiB() {
        for (MemoryPoolMXBean pool : ManagementFactory.getMemoryPoolMXBeans()) {
            if (pool.getName().equals("Metaspace")) {
                return pool.getUsage().getUsed() / 1024;
            }
        }
        return -1;
    }
}
