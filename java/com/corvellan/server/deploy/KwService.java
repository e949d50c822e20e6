package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServerRuntimeException;
import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;
import java.util.Properties;

/**
 * A service of a deployment server. A configuration names the class, which
 * must be public, implement this interface and have a public no-argument
 * constructor; the server makes one instance per configured service.
 *
 * <p>The server calls {@link #initialize} once, before the first invocation;
 * after that {@link #invoke} and {@link #reset} may be called from several
 * threads at once, so an implementation must be thread-safe. {@link #shutdown}
 * is called at most once, when the server shuts down, and only for an
 * instance whose initialisation succeeded.
 */
public interface KwService {
    /**
     * Prepares the service.
     *
     * @param serviceId the service's identifier in its server
     * @param settings the configuration's {@code service.<name>.<key>=value}
     *        entries with the prefix {@code service.<name>.} removed (the
     *        description excluded); the service may keep and change them
     * @throws Exception when the service cannot start: the server is not
     *         created, and the services initialised before this one are shut
     *         down
     */
    void initialize(KwServiceId serviceId, Properties settings) throws Exception;

    /**
     * Runs the service once.
     *
     * @param clientContextId the client on whose behalf the call is made, or null
     * @param arguments the arguments; never null, elements may be null
     * @return the result, which may be null
     * @throws Exception when the call fails: a {@link KwServerException}, a
     *         {@link KwServerRuntimeException} or an {@link Error} reaches the
     *         caller unchanged, any other exception wrapped in a
     *         {@link KwServiceException} with the service's identifier
     */
    Object invoke(String clientContextId, Object[] arguments) throws Exception;

    /**
     * Returns the service to the state it had right after initialisation.
     *
     * @throws Exception when the reset fails; it reaches the caller as a
     *         failure of {@link #invoke} does
     */
    void reset() throws Exception;

    /** Releases what the service holds; it is not invoked afterwards. */
    void shutdown();
}
