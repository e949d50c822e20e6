package com.corvellan.server.deploy.services;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwAbstractService;
import java.util.Properties;

/**
 * Takes its time to initialise: it sleeps for the setting initMillis
 * (milliseconds, default 0). Invoked, it returns {"ready"}.
 */
public class KwSlowService extends KwAbstractService {
    @Override
    public void initialize(KwServiceId serviceId, Properties settings) throws Exception {
        super.initialize(serviceId, settings);
        String text = getSettings().getProperty("initMillis", "0");
        long millis;
        try {
            millis = Long.parseLong(text);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("The setting initMillis is not a number: " + text, e);
        }
        if (millis > 0) {
            Thread.sleep(millis);
        }
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"ready"};
    }
}
