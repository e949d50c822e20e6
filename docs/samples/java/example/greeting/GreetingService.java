package example.greeting;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwAbstractService;
import java.util.Properties;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Greets each argument with the configured greeting (setting "greeting",
 * "Hello" when absent) and counts the greetings until it is reset.
 */
public class GreetingService extends KwAbstractService {
    // Set by initialize, read by invocations on other threads.
    private volatile String greeting = "Hello";
    // Invocations run on several threads at once.
    private final AtomicLong greeted = new AtomicLong();

    @Override
    public void initialize(KwServiceId serviceId, Properties settings) throws Exception {
        super.initialize(serviceId, settings);  // keeps the identifier and the settings
        greeting = getSettings().getProperty("greeting", "Hello");
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        // The result a string-data server accepts: a String[].
        String[] lines = new String[arguments.length + 1];
        for (int i = 0; i < arguments.length; i++) {
            if (arguments[i] == null) {
                // Reaches the host wrapped in a KwServiceException.
                throw new IllegalArgumentException("argument " + i + " is null");
            }
            lines[i] = greeting + ", " + arguments[i] + "!";
        }
        long total = greeted.addAndGet(arguments.length);
        lines[arguments.length] = "greeted " + total
                + (clientContextId != null ? " (client " + clientContextId + ")" : "");
        return lines;
    }

    @Override
    public void reset() {
        greeted.set(0);
    }
}
