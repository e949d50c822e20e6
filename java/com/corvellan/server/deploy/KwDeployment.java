package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServerException;
import java.io.IOException;
import java.net.Authenticator;
import java.net.CookieHandler;
import java.net.MalformedURLException;
import java.net.ProxySelector;
import java.net.ResponseCache;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.Provider;
import java.security.Security;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import java.util.zip.ZipFile;

/**
 * A server deployed from jar files or class folders of its own, beside the
 * class path: its configuration and its service classes come from a class
 * loader of the deployment's, so that two versions of the same classes can
 * run side by side, and a version can be let go by shutting its server down
 * and closing the deployment.
 *
 * <h2>The deployment's class loader</h2>
 * A {@link URLClassLoader} over the deployment's paths, whose parent is the
 * loader of the bundled server classes. The configuration resource
 * {@code META-INF/kwserver/<name>.properties} (see the
 * {@linkplain com.corvellan.server.deploy package documentation}) is looked
 * up among the deployment's own paths only: the class path's configurations
 * of the same name are never taken. Classes are found parent first, as
 * every class loader finds them: the deployment's classes must not also be on
 * the VM's class path, or the class path's copy is the one that runs, in
 * every version. A configuration may name classes of the class path (such
 * as the bundled services) as well. The loader is the context class loader
 * of every call into the deployment's services (see
 * {@link KwInvocationServer}), and of the thread that deploys while the
 * server is made.
 *
 * <h2>Failures of {@link #deploy}</h2>
 * {@link KwServerException}, with the underlying throwable as source where
 * there is one, and nothing left running or open: the loader is closed, and
 * the services initialised before a failing one are shut down. The messages:
 * <ul>
 * <li>"Invalid configuration name ..." as for a server of the class path;
 * <li>"No paths to deploy configuration c from: ..." for a null or empty
 * array of paths;
 * <li>"Deployment path n of configuration c is null." (or "is empty."), n
 * counted from 1;
 * <li>"Deployment path p does not exist.", "Deployment path p cannot be
 * read.", "Deployment path p is neither a class folder nor a jar or zip file
 * ..." (a file that cannot be opened as a zip file, with the reason);
 * <li>"Unknown configuration c: there is no resource ... in the deployment
 * p1, p2." when no path of the deployment has it;
 * <li>the failures of a server of the class path once the configuration is
 * found ("Service s of configuration c: class x cannot be loaded: ...",
 * "Service s of configuration c failed to initialize: ...", and the
 * others). A monitored server initialises in the background: a failing
 * initialisation makes its service FAILED instead, as for a monitored server
 * of the class path.
 * </ul>
 * The paths are taken relative to the VM's working folder unless absolute.
 *
 * <h2>Letting a version go</h2>
 * Shut the server down, then {@link #close()} the deployment. The version's
 * classes go once nothing holds its loader any more: a thread the
 * deployment's code started and left running is the usual holder, and
 * {@link #describeHolders} names the ones that can be found.
 */
public final class KwDeployment {
    private static final String LOADER_NAME_PREFIX = "KwJniServer deployment of ";

    /** Numbers the loaders, whose names must tell apart two versions of one configuration. */
    private static final AtomicLong loaderCount = new AtomicLong();

    private final DeploymentLoader loader;
    private final KwInvocationServer server;
    private final AtomicBoolean closed = new AtomicBoolean();

    /**
     * The loader of one deployment. Its name is its alone, so that a stack
     * frame of its classes can be told from one of another version.
     */
    private static final class DeploymentLoader extends URLClassLoader {
        static {
            ClassLoader.registerAsParallelCapable();
        }

        DeploymentLoader(String name, URL[] urls, ClassLoader parent) {
            super(name, urls, parent);
        }
    }

    private KwDeployment(DeploymentLoader loader, KwInvocationServer server) {
        this.loader = loader;
        this.server = server;
    }

    /**
     * Deploys a configuration from jar files or class folders that are not
     * on the VM's class path: makes the deployment's class loader, reads the
     * configuration from the deployment's own paths and makes its server,
     * with the services initialised (in the background for a monitored
     * server).
     *
     * @param configurationName the configuration, found as the resource
     *        {@code META-INF/kwserver/<name>.properties} of the deployment
     * @param paths jar (or zip) files and class folders, searched in this order
     * @param monitored whether the server is a {@link KwMonitoredInvocationServer}
     * @return the deployment, whose server runs
     * @throws KwServerException as the class documentation lists, with
     *         nothing left running or open
     */
    public static KwDeployment deploy(String configurationName, String[] paths, boolean monitored)
            throws KwServerException {
        KwServerConfiguration.checkName(configurationName);
        URL[] urls = urls(configurationName, paths);
        DeploymentLoader loader = new DeploymentLoader(
                LOADER_NAME_PREFIX + configurationName + " #" + loaderCount.incrementAndGet(), urls,
                parentLoader());
        KwInvocationServer server = null;
        try {
            KwServerConfiguration configuration = KwServerConfiguration.loadFromDeployment(configurationName,
                    loader, String.join(", ", paths));
            Thread thread = Thread.currentThread();
            ClassLoader previous = thread.getContextClassLoader();
            thread.setContextClassLoader(loader);
            try {
                server = monitored ? new KwMonitoredInvocationServer(configuration)
                        : new KwInvocationServer(configuration, true);
            } finally {
                thread.setContextClassLoader(previous);
            }
            return new KwDeployment(loader, server);
        } catch (Throwable e) {
            if (server != null) {
                shutdownQuietly(server);
            }
            closeQuietly(loader);
            throw e;
        }
    }

    /**
     * The deployment's server.
     *
     * @return the server, a {@link KwMonitoredInvocationServer} for a
     *         monitored deployment
     */
    public KwInvocationServer getServer() {
        return server;
    }

    /**
     * The deployment's class loader, which loads its configuration and
     * service classes.
     *
     * @return the loader, also after {@link #close()}
     */
    public ClassLoader getClassLoader() {
        return loader;
    }

    /**
     * Closes the deployment's class loader, and with it the jar files it has
     * open: the caller has shut the server down (a server still running is
     * shut down first). Classes loaded already stay usable; no new class or
     * resource of the deployment can be had. Only the first call has an
     * effect; never throws.
     */
    public void close() {
        if (closed.compareAndSet(false, true)) {
            shutdownQuietly(server);
            closeQuietly(loader);
        }
    }

    /**
     * What can be found to hold the loader still, and with it every class it
     * loaded, as one text of one line per holder; empty when nothing is
     * found. Looked at: every live thread whose context class loader is the
     * loader (or a loader below it), whose class or uncaught-exception handler
     * comes from it, or, for a deployment's loader, that is running code of
     * it; the VM's default uncaught-exception handler, the networking
     * defaults ({@link ProxySelector}, {@link CookieHandler},
     * {@link ResponseCache}, {@link Authenticator}), the security providers
     * and the system properties that are objects of its classes. What it
     * cannot see (a static field of a class elsewhere that refers to an
     * object of the deployment, a thread-local value, a native reference)
     * can hold the loader all the same. Never throws.
     *
     * @param loader a deployment's class loader, or any other; null finds nothing
     * @return the holders found, or "" when none is found
     */
    public static String describeHolders(ClassLoader loader) {
        if (loader == null) {
            return "";
        }
        try {
            List<String> holders = new ArrayList<>();
            describeThreads(loader, holders);
            describeDefaults(loader, holders);
            return String.join("\n", holders);
        } catch (Throwable e) {
            return "the holders cannot be looked for: " + KwInvocationServer.displayText(e);
        }
    }

    // --- internals -------------------------------------------------------------

    private static ClassLoader parentLoader() {
        ClassLoader parent = KwInvocationServer.class.getClassLoader();
        return parent != null ? parent : ClassLoader.getSystemClassLoader();
    }

    /** The paths as URLs, each checked to be a readable folder or zip file. */
    private static URL[] urls(String configurationName, String[] paths) throws KwServerException {
        if (paths == null || paths.length == 0) {
            throw new KwServerException("No paths to deploy configuration " + configurationName
                    + " from: a deployment needs at least one jar file or class folder.");
        }
        URL[] urls = new URL[paths.length];
        for (int i = 0; i < paths.length; i++) {
            String text = paths[i];
            if (text == null || text.isEmpty()) {
                // An empty path would be the working folder.
                throw new KwServerException("Deployment path " + (i + 1) + " of configuration "
                        + configurationName + " is " + (text == null ? "null." : "empty."));
            }
            urls[i] = url(text);
        }
        return urls;
    }

    private static URL url(String text) throws KwServerException {
        String what = "Deployment path " + text;
        Path path;
        try {
            path = Paths.get(text).toAbsolutePath().normalize();
        } catch (InvalidPathException e) {
            throw new KwServerException(what + " is not a valid path: " + e.getMessage(), e);
        }
        if (!Files.exists(path)) {
            throw new KwServerException(what + " does not exist.");
        }
        boolean folder = Files.isDirectory(path);
        if (!Files.isReadable(path) || (folder && !Files.isExecutable(path))) {
            throw new KwServerException(what + " cannot be read.");
        }
        if (!folder) {
            // Anything else than a regular file (a pipe, a device) is never
            // opened: opening a pipe waits for a writer.
            if (!Files.isRegularFile(path)) {
                throw new KwServerException(what + " is neither a class folder nor a jar or zip file.");
            }
            try {
                // Opening it reads its central directory: enough to know it is one.
                new ZipFile(path.toFile()).close();
            } catch (IOException e) {
                throw new KwServerException(what + " is neither a class folder nor a jar or zip file: "
                        + KwInvocationServer.describe(e), e);
            }
        }
        try {
            // A folder's URI ends with '/', which tells the loader it is a folder.
            return path.toUri().toURL();
        } catch (MalformedURLException | IllegalArgumentException e) {
            throw new KwServerException(what + " cannot be made a URL: " + KwInvocationServer.describe(e), e);
        }
    }

    private static void shutdownQuietly(KwInvocationServer server) {
        try {
            server.shutdown();
        } catch (Throwable ignored) {
            // What the deployment was made or closed for must still happen.
        }
    }

    private static void closeQuietly(URLClassLoader loader) {
        try {
            loader.close();
        } catch (IOException | RuntimeException ignored) {
            // A jar file that fails to close is closed as far as it can be.
        }
    }

    /** Whether {@code candidate} is the loader or a loader below it. */
    private static boolean within(ClassLoader candidate, ClassLoader loader) {
        for (ClassLoader l = candidate; l != null; l = l.getParent()) {
            if (l == loader) {
                return true;
            }
        }
        return false;
    }

    private static boolean within(Class<?> type, ClassLoader loader) {
        return type != null && within(type.getClassLoader(), loader);
    }

    /** The threads, each once with every reason found, in the order of their names. */
    private static void describeThreads(ClassLoader loader, List<String> holders) {
        // Stack frames name their class's loader by name only: frames are
        // looked at for a deployment's loader, whose name is its own alone.
        String frameLoaderName = loader instanceof DeploymentLoader ? loader.getName() : null;
        List<Map.Entry<Thread, StackTraceElement[]>> threads = new ArrayList<>(
                Thread.getAllStackTraces().entrySet());
        threads.sort(Comparator.comparing((Map.Entry<Thread, StackTraceElement[]> e) -> e.getKey().getName())
                .thenComparingLong(e -> e.getKey().getId()));
        for (Map.Entry<Thread, StackTraceElement[]> entry : threads) {
            Thread thread = entry.getKey();
            List<String> reasons = new ArrayList<>();
            try {
                ClassLoader context = thread.getContextClassLoader();
                if (context == loader) {
                    reasons.add("its context class loader is the loader");
                } else if (within(context, loader)) {
                    reasons.add("its context class loader " + nameOf(context) + " has the loader as an ancestor");
                }
            } catch (Throwable e) {
                reasons.add("its context class loader cannot be had: " + e.getClass().getName());
            }
            for (Class<?> type = thread.getClass(); type != null && type != Thread.class;
                    type = type.getSuperclass()) {
                if (within(type, loader)) {
                    reasons.add("it is a " + thread.getClass().getName()
                            + (type == thread.getClass() ? "" : ", a subclass of " + type.getName())
                            + " of the loader");
                    break;
                }
            }
            try {
                Thread.UncaughtExceptionHandler handler = thread.getUncaughtExceptionHandler();
                if (handler != null && within(handler.getClass(), loader)) {
                    reasons.add("its uncaught-exception handler is a " + handler.getClass().getName());
                }
            } catch (Throwable e) {
                reasons.add("its uncaught-exception handler cannot be had: " + e.getClass().getName());
            }
            StackTraceElement[] frames = entry.getValue();
            if (frameLoaderName != null && frames != null) {
                for (StackTraceElement frame : frames) {
                    if (frameLoaderName.equals(frame.getClassLoaderName())) {
                        reasons.add("it runs " + frame.getClassName() + "." + frame.getMethodName());
                        break;
                    }
                }
            }
            if (!reasons.isEmpty() && thread.isAlive()) {
                holders.add("thread \"" + thread.getName() + "\" (id " + thread.getId() + ", "
                        + (thread.isDaemon() ? "daemon" : "not a daemon") + "): " + String.join("; ", reasons));
            }
        }
    }

    /** The VM-wide defaults and registries that can be read cheaply. */
    private static void describeDefaults(ClassLoader loader, List<String> holders) {
        check(holders, loader, "the default uncaught-exception handler", Thread::getDefaultUncaughtExceptionHandler);
        check(holders, loader, "the default proxy selector", ProxySelector::getDefault);
        check(holders, loader, "the default cookie handler", CookieHandler::getDefault);
        check(holders, loader, "the default response cache", ResponseCache::getDefault);
        check(holders, loader, "the default authenticator", Authenticator::getDefault);
        try {
            for (Provider provider : Security.getProviders()) {
                if (within(provider.getClass(), loader)) {
                    holders.add("a security provider (a " + provider.getClass().getName() + ")");
                }
            }
        } catch (Throwable e) {
            holders.add("the security providers cannot be had: " + e.getClass().getName());
        }
        try {
            for (Map.Entry<Object, Object> property : new ArrayList<>(System.getProperties().entrySet())) {
                Object key = property.getKey();
                Object value = property.getValue();
                if (within(key.getClass(), loader) || within(value.getClass(), loader)) {
                    holders.add("a system property of the classes " + key.getClass().getName() + " and "
                            + value.getClass().getName());
                }
            }
        } catch (Throwable e) {
            holders.add("the system properties cannot be had: " + e.getClass().getName());
        }
    }

    private interface Getter {
        Object get();
    }

    private static void check(List<String> holders, ClassLoader loader, String what, Getter getter) {
        try {
            Object value = getter.get();
            if (value != null && within(value.getClass(), loader)) {
                holders.add(what + " (a " + value.getClass().getName() + ")");
            }
        } catch (Throwable e) {
            holders.add(what + " cannot be had: " + e.getClass().getName());
        }
    }

    /** A loader's name without calling code of the deployment's, which may have made it. */
    private static String nameOf(ClassLoader loader) {
        return loader.getClass().getName() + "@" + Integer.toHexString(System.identityHashCode(loader));
    }
}
