package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServiceId;
import java.util.Properties;

/**
 * A convenient base for services: it keeps the identifier and the settings
 * that {@link #initialize} receives and does nothing on reset and shutdown.
 * A subclass that overrides {@link #initialize} calls this one first.
 */
public abstract class KwAbstractService implements KwService {
    // Initialisation and invocations may run on different threads.
    private volatile KwServiceId serviceId;
    private volatile Properties settings = new Properties();

    /** A service without identifier and with empty settings until {@link #initialize}. */
    protected KwAbstractService() {
    }

    @Override
    public void initialize(KwServiceId serviceId, Properties settings) throws Exception {
        this.serviceId = serviceId;
        this.settings = settings == null ? new Properties() : settings;
    }

    /**
     * The service's identifier.
     *
     * @return the identifier given to {@link #initialize}, or null before it
     */
    protected final KwServiceId getServiceId() {
        return serviceId;
    }

    /**
     * The service's settings.
     *
     * @return the settings given to {@link #initialize}; empty before it
     */
    protected final Properties getSettings() {
        return settings;
    }

    @Override
    public void reset() throws Exception {
    }

    @Override
    public void shutdown() {
    }
}
