package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * For each argument, its UTF-16 code units in lower-case hexadecimal, separated
 * by spaces ("a\uD83D\uDE00" gives "61 d83d de00"), so that a test sees exactly
 * which Java string arrived. Counts its calls, so that a test can prove that a
 * refused call never ran.
 */
public class UnitsService extends KwAbstractService {
    private static final AtomicInteger calls = new AtomicInteger();

    public static int getCalls() {
        return calls.get();
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        calls.incrementAndGet();
        String[] results = new String[arguments.length];
        for (int i = 0; i < arguments.length; i++) {
            if (arguments[i] != null) {
                results[i] = units(arguments[i].toString());
            }
        }
        return results;
    }

    static String units(String text) {
        StringBuilder units = new StringBuilder();
        for (int i = 0; i < text.length(); i++) {
            if (i > 0) {
                units.append(' ');
            }
            units.append(Integer.toHexString(text.charAt(i)));
        }
        return units.toString();
    }
}
