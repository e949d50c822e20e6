package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServerRuntimeException;
import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;
import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A deployment server that runs the services of one configuration in this VM.
 *
 * <h2>Configuration</h2>
 * A configuration name selects the class-path resource
 * {@code META-INF/kwserver/<name>.properties}, described in the
 * {@linkplain com.corvellan.server.deploy package documentation}.
 *
 * <h2>Failures of the factory</h2>
 * {@link KwServerException}, with the underlying throwable as source, when
 * the name is null, empty or has a character other than an ASCII letter,
 * digit, '.', '_' or '-' ("Invalid configuration name ..."), when the
 * resource does not exist ("Unknown configuration ..."), cannot be read, has
 * an unknown or malformed key or no service ("Configuration ... defines no
 * services."), when a service class cannot be loaded, is no {@link KwService}
 * or cannot be instantiated (messages "Service s of configuration c: class x
 * ..."), and when a service fails to initialise ("Service s of configuration
 * c failed to initialize: message"; the services initialised before it are
 * shut down first).
 *
 * <h2>Calls</h2>
 * Services are initialised one after the other in name order by the factory.
 * Invocations are not serialised: any number of threads may invoke services
 * at once, and each service must be thread-safe.
 * <ul>
 * <li>An unknown (or null) service name throws {@link KwServiceException}
 * "Unknown service s in configuration c." for a service identifier of that
 * name ("null" for null) without description.
 * <li>What a service throws that is a {@link KwServerException}, a
 * {@link KwServerRuntimeException} or an {@link Error} reaches the caller
 * unchanged; any other exception is wrapped in a {@link KwServiceException}
 * "Service s failed: message" (for a reset "Service s failed to reset:
 * message") with the service's identifier.
 * <li>After {@link #shutdown()}, invocations and resets throw
 * {@link KwServerException} "Server c has been shut down."; the server
 * identifier stays readable.
 * <li>An invocation or reset returns, or throws, with the calling thread's
 * interrupt status cleared: an interrupt raised during the call (by the
 * service itself, by this server restoring it after an
 * {@link InterruptedException}, or by the native host at a deadline) belongs
 * to that call and never reaches the thread's next one.
 * </ul>
 * In these texts "message" is the throwable's message, or its
 * {@code toString()} when it has none, or, when those throw, its class name
 * and "(its message cannot be had: " the class of what they threw ")"; the
 * service's throwable stays the source throwable either way.
 *
 * <h2>Context class loader</h2>
 * While a service's constructor, {@link KwService#initialize},
 * {@link KwService#invoke}, {@link KwService#reset} or
 * {@link KwService#shutdown} runs, the running thread's context class loader
 * is the loader that found the server's configuration (and loads its service
 * classes); the thread's own one is restored when the call returns or throws.
 */
public class KwInvocationServer {
    private static final Object[] NO_ARGUMENTS = new Object[0];

    private final String configurationName;
    private final KwServerId serverId;
    /**
     * The services in name order; never changed after construction. The
     * monitored server's constructor reads the field, set by then, rather
     * than call a method on the object it is still building.
     */
    final Map<String, ServiceEntry> services;
    private final AtomicBoolean shutDown = new AtomicBoolean();
    /**
     * The loader that found the configuration, the context class loader of
     * the calls into the services (see the class documentation).
     */
    final ClassLoader contextLoader;

    /** One configured service. */
    static final class ServiceEntry {
        final String name;
        final KwServiceId id;
        final KwService service;
        final Properties settings;
        /** The context class loader of every call into the service. */
        final ClassLoader loader;

        ServiceEntry(String name, KwServiceId id, KwService service, Properties settings, ClassLoader loader) {
            this.name = name;
            this.id = id;
            this.service = service;
            this.settings = settings;
            this.loader = loader;
        }
    }

    /**
     * Reads the configuration, instantiates its services and initialises them.
     *
     * @throws KwServerException as the class documentation lists
     */
    protected KwInvocationServer(String configurationName) throws KwServerException {
        this(configurationName, true);
    }

    /** With {@code initialize} false the services are left for the subclass to initialise. */
    KwInvocationServer(String configurationName, boolean initialize) throws KwServerException {
        this(configurationName, null, initialize);
    }

    /** A server of a configuration read already, such as a deployment's. */
    KwInvocationServer(KwServerConfiguration configuration, boolean initialize) throws KwServerException {
        this(configuration.name, configuration, initialize);
    }

    /**
     * A null {@code configuration} is read from the class path here, where
     * the class of the server being made can be had.
     */
    KwInvocationServer(String configurationName, KwServerConfiguration configuration, boolean initialize)
            throws KwServerException {
        if (configuration == null) {
            configuration = KwServerConfiguration.load(configurationName, getClass());
        }
        this.configurationName = configurationName;
        this.serverId = new KwServerId(configurationName, hostName(), configuration.description);
        ClassLoader loader = configuration.loader;
        this.contextLoader = loader;
        Map<String, ServiceEntry> entries = new LinkedHashMap<>();
        Thread thread = Thread.currentThread();
        ClassLoader previous = thread.getContextClassLoader();
        thread.setContextClassLoader(loader);
        try {
            for (KwServerConfiguration.ServiceDefinition definition : configuration.services.values()) {
                KwServiceId serviceId = new KwServiceId(serverId, definition.name, definition.description);
                entries.put(definition.name, new ServiceEntry(definition.name, serviceId,
                        configuration.instantiate(definition), definition.settings, loader));
            }
        } finally {
            thread.setContextClassLoader(previous);
        }
        this.services = Collections.unmodifiableMap(entries);
        if (initialize) {
            initializeAll();
        }
    }

    /**
     * A new server for the configuration, with every service initialised.
     *
     * @throws KwServerException as the class documentation lists
     */
    public static KwInvocationServer createInvocationServer(String configurationName) throws KwServerException {
        return new KwInvocationServer(configurationName);
    }

    /** Invokes a service without a client context identifier. */
    public Object invokeService(String serviceName, Object[] arguments) throws KwServerException {
        return invokeService(serviceName, null, arguments);
    }

    /**
     * Invokes a service.
     *
     * @param clientContextId handed to the service as it is; may be null
     * @param arguments the arguments; null counts as none
     * @return what the service returned
     */
    public Object invokeService(String serviceName, String clientContextId, Object[] arguments)
            throws KwServerException {
        try {
            checkRunning();
            return callService(entry(serviceName), clientContextId, arguments);
        } finally {
            endCall();
        }
    }

    /** The server's identifier (configuration name, host name, description). */
    public KwServerId getServerId() {
        return serverId;
    }

    /** Calls the service's {@link KwService#reset()} on the calling thread. */
    public void resetService(String serviceName) throws KwServerException {
        try {
            checkRunning();
            ServiceEntry entry = entry(serviceName);
            Thread thread = Thread.currentThread();
            ClassLoader previous = enter(thread, entry);
            try {
                entry.service.reset();
            } catch (KwServerException | KwServerRuntimeException e) {
                throw e;
            } catch (Exception e) {
                throw new KwServiceException(entry.id, "Service " + entry.name + " failed to reset: " + describe(e),
                        e);
            } finally {
                thread.setContextClassLoader(previous);
            }
        } finally {
            endCall();
        }
    }

    /**
     * Shuts every service down, in reverse name order, swallowing what their
     * {@link KwService#shutdown()} throws. Only the first call has an effect.
     */
    public void shutdown() {
        if (beginShutdown()) {
            List<ServiceEntry> entries = new ArrayList<>(services.values());
            Collections.reverse(entries);
            for (ServiceEntry entry : entries) {
                shutdownQuietly(entry);
            }
        }
    }

    // --- for the monitored server ------------------------------------------

    final String getConfigurationName() {
        return configurationName;
    }

    /** The service of that name, or the "Unknown service" exception. */
    final ServiceEntry entry(String serviceName) throws KwServiceException {
        ServiceEntry entry = serviceName == null ? null : services.get(serviceName);
        if (entry == null) {
            String name = String.valueOf(serviceName);
            throw new KwServiceException(new KwServiceId(serverId, name, null),
                    "Unknown service " + name + " in configuration " + configurationName + ".");
        }
        return entry;
    }

    /** Invokes the service, wrapping what it throws as the class documentation says. */
    final Object callService(ServiceEntry entry, String clientContextId, Object[] arguments)
            throws KwServerException {
        Thread thread = Thread.currentThread();
        ClassLoader previous = enter(thread, entry);
        try {
            return entry.service.invoke(clientContextId, arguments == null ? NO_ARGUMENTS : arguments);
        } catch (KwServerException | KwServerRuntimeException e) {
            throw e;
        } catch (Exception e) {
            throw new KwServiceException(entry.id, "Service " + entry.name + " failed: " + describe(e), e);
        } finally {
            // Also when the service changed it: the thread is the caller's.
            thread.setContextClassLoader(previous);
        }
    }

    /**
     * Makes the service's loader the thread's context class loader for a
     * call into the service; returns the one to restore in the call's
     * finally. On the path of every call: the write is skipped when the
     * loader is the thread's already, as it mostly is for a class-path
     * server and always on the monitored server's pool.
     */
    static ClassLoader enter(Thread thread, ServiceEntry entry) {
        ClassLoader previous = thread.getContextClassLoader();
        if (previous != entry.loader) {
            thread.setContextClassLoader(entry.loader);
        }
        return previous;
    }

    final void checkRunning() throws KwServerException {
        if (shutDown.get()) {
            throw shutDownException();
        }
    }

    final KwServerException shutDownException() {
        return new KwServerException("Server " + configurationName + " has been shut down.");
    }

    /** True for the one call that starts the shutdown. */
    final boolean beginShutdown() {
        return shutDown.compareAndSet(false, true);
    }

    /** Initialises the service on the calling thread; what it threw, or null. */
    static Throwable initializeService(ServiceEntry entry) {
        Thread thread = Thread.currentThread();
        ClassLoader previous = enter(thread, entry);
        try {
            entry.service.initialize(entry.id, entry.settings);
            return null;
        } catch (Throwable e) {
            return e;
        } finally {
            thread.setContextClassLoader(previous);
        }
    }

    static void shutdownQuietly(ServiceEntry entry) {
        Thread thread = Thread.currentThread();
        ClassLoader previous = enter(thread, entry);
        try {
            entry.service.shutdown();
        } catch (Throwable ignored) {
            // A service that fails to stop must not keep the others running.
        } finally {
            thread.setContextClassLoader(previous);
        }
    }

    /**
     * The message of a throwable, or its class and text when it has none.
     * Never throws: the failure being described must reach the caller as the
     * source of the exception made for it, so a throwable whose own methods
     * throw is named by its class, with the class of what they threw.
     */
    static String describe(Throwable throwable) {
        try {
            String message = throwable.getMessage();
            return message != null ? message : throwable.toString();
        } catch (Throwable failure) {
            return undescribable(throwable, failure);
        }
    }

    /** The throwable's {@code toString()}; never throws, as {@link #describe} does not. */
    static String displayText(Throwable throwable) {
        try {
            return throwable.toString();
        } catch (Throwable failure) {
            return undescribable(throwable, failure);
        }
    }

    private static String undescribable(Throwable throwable, Throwable failure) {
        return throwable.getClass().getName() + " (its message cannot be had: " + failure.getClass().getName()
                + ")";
    }

    /**
     * The end of a call the host made: the calling thread's interrupt status
     * is cleared, so that an interrupt raised during the call cannot fail the
     * thread's next call (its next sleep or wait).
     */
    static void endCall() {
        Thread.interrupted();
    }

    // A pool thread whose task gave up because it was interrupted consumed
    // the flag; the pool still has to see it.
    static void restoreInterrupt(Throwable throwable) {
        if (throwable instanceof InterruptedException) {
            Thread.currentThread().interrupt();
        }
    }

    // --- internals -------------------------------------------------------------

    private void initializeAll() throws KwServerException {
        List<ServiceEntry> initialized = new ArrayList<>();
        for (ServiceEntry entry : services.values()) {
            Throwable e = initializeService(entry);
            if (e != null) {
                restoreInterrupt(e);
                Collections.reverse(initialized);
                for (ServiceEntry done : initialized) {
                    shutdownQuietly(done);
                }
                throw new KwServerException("Service " + entry.name + " of configuration " + configurationName
                        + " failed to initialize: " + describe(e), e);
            }
            initialized.add(entry);
        }
    }

    /**
     * HOSTNAME from the environment, else the first line of /etc/hostname,
     * else "localhost". Deliberately no name-service look-up, which can stall
     * for a long time on a machine without network.
     */
    private static String hostName() {
        String name = System.getenv("HOSTNAME");
        if (name != null && !name.trim().isEmpty()) {
            return name.trim();
        }
        // What Files.newBufferedReader makes (a decoder that reports malformed
        // UTF-8, which then falls through to "localhost"), over a plain
        // FileInputStream: the NIO channel classes behind Files cost a new
        // VM's first server 2.3 ms of its start, this 0.15 ms.
        try (BufferedReader reader = new BufferedReader(
                new InputStreamReader(new FileInputStream("/etc/hostname"), StandardCharsets.UTF_8.newDecoder()))) {
            String line = reader.readLine();
            if (line != null && !line.trim().isEmpty()) {
                return line.trim();
            }
        } catch (IOException | RuntimeException e) {
            // Unreadable or missing: fall through to the last resort.
        }
        return "localhost";
    }
}
