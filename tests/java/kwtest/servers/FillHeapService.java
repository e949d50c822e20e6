package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * Fills the Java heap and keeps it full: throws the OutOfMemoryError that
 * {@link #fill} returns. {@link #release} lets the memory go; it allocates
 * nothing, so that it runs on the full heap.
 */
public class FillHeapService extends KwAbstractService {
    // A chain of arrays, each holding the one made before it in element 0.
    private static Object[] kept;

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        throw fill();
    }

    /**
     * Fills the heap until not even the smallest array fits any more.
     *
     * @return the OutOfMemoryError of the first allocation that failed
     */
    public static OutOfMemoryError fill() {
        OutOfMemoryError first = null;
        // Ever smaller arrays, down to one element, fill the gaps that the
        // larger ones left.
        for (int length = 1 << 20; length > 0; length >>= 1) {
            try {
                while (true) {
                    Object[] next = new Object[length];
                    next[0] = kept;
                    kept = next;
                }
            } catch (OutOfMemoryError e) {
                if (first == null) {
                    first = e;
                }
            }
        }
        return first;
    }

    /** Drops what {@link #fill} keeps. */
    public static void release() {
        kept = null;
    }
}
