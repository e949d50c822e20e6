package example.greeting;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwService;
import java.util.Properties;
import java.util.TreeSet;

/**
 * Lists the name it was configured under and its own settings, one
 * "key=value" line each in key order; implements KwService without the base
 * class.
 */
public class SettingsService implements KwService {
    private volatile String[] lines = new String[0];

    /** The server makes the instance through the public no-argument constructor. */
    public SettingsService() {
    }

    @Override
    public void initialize(KwServiceId serviceId, Properties settings) {
        TreeSet<String> keys = new TreeSet<>(settings.stringPropertyNames());
        String[] made = new String[keys.size() + 1];
        made[0] = "service=" + serviceId.getServiceName();
        int i = 1;
        for (String key : keys) {
            made[i++] = key + "=" + settings.getProperty(key);
        }
        lines = made;
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return lines.clone();
    }

    @Override
    public void reset() {
        // Nothing changes after initialisation.
    }

    @Override
    public void shutdown() {
        // Holds nothing to release.
    }
}
