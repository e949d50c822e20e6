package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServerException;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.net.URLConnection;
import java.nio.charset.StandardCharsets;
import java.util.Collections;
import java.util.Map;
import java.util.Properties;
import java.util.SortedMap;
import java.util.TreeMap;

/**
 * One server configuration, read from the resource
 * {@code META-INF/kwserver/<name>.properties} (UTF-8) of the class path or of
 * a deployment's own paths. See {@link KwInvocationServer} for the format and
 * the failures.
 */
final class KwServerConfiguration {
    static final String RESOURCE_DIRECTORY = "META-INF/kwserver/";

    private static final String SERVICE_PREFIX = "service.";
    private static final String DESCRIPTION_KEY = "description";

    /** What the configuration says about one service. */
    static final class ServiceDefinition {
        final String name;
        final String className;
        final String description;
        final Properties settings;

        ServiceDefinition(String name, String className, String description, Properties settings) {
            this.name = name;
            this.className = className;
            this.description = description;
            this.settings = settings;
        }
    }

    final String name;
    final String description;
    /** The services by name, in name order. */
    final SortedMap<String, ServiceDefinition> services;
    /**
     * The loader that found the resource: it loads the service classes and is
     * the context class loader of every call into them.
     */
    final ClassLoader loader;

    private KwServerConfiguration(String name, String description, SortedMap<String, ServiceDefinition> services,
            ClassLoader loader) {
        this.name = name;
        this.description = description;
        this.services = Collections.unmodifiableSortedMap(services);
        this.loader = loader;
    }

    /**
     * Whether the name may select a configuration: non-empty, only ASCII
     * letters, digits, '.', '_' and '-'. Without '/' no name can leave the
     * configuration directory.
     */
    static boolean isValidName(String name) {
        if (name == null || name.isEmpty()) {
            return false;
        }
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            boolean allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '.' || c == '_' || c == '-';
            if (!allowed) {
                return false;
            }
        }
        return true;
    }

    /**
     * Reads and checks the configuration. The resource is looked up with the
     * calling thread's context class loader, then, if that one has none or
     * does not find it, with the loader of the server class; service classes
     * are loaded by the loader that found the resource.
     */
    static KwServerConfiguration load(String name, Class<?> serverClass) throws KwServerException {
        checkName(name);
        String resource = resourceName(name);
        ClassLoader serverLoader = serverClass.getClassLoader();
        if (serverLoader == null) {
            serverLoader = ClassLoader.getSystemClassLoader();
        }
        ClassLoader contextLoader = Thread.currentThread().getContextClassLoader();
        Properties properties = null;
        ClassLoader foundBy = null;
        if (contextLoader != null) {
            properties = read(name, resource, contextLoader);
            foundBy = contextLoader;
        }
        if (properties == null && serverLoader != contextLoader) {
            properties = read(name, resource, serverLoader);
            foundBy = serverLoader;
        }
        if (properties == null) {
            throw new KwServerException("Unknown configuration " + name + ": there is no class-path resource "
                    + resource + ".");
        }
        return parse(name, properties, foundBy);
    }

    /**
     * Reads and checks the configuration from the deployment's own paths
     * only, never from its parents: the class path has configurations of the
     * same names. {@code where} names the paths for the "Unknown
     * configuration" message.
     */
    static KwServerConfiguration loadFromDeployment(String name, URLClassLoader loader, String where)
            throws KwServerException {
        checkName(name);
        String resource = resourceName(name);
        URL url = loader.findResource(resource);
        if (url == null) {
            throw new KwServerException("Unknown configuration " + name + ": there is no resource " + resource
                    + " in the deployment " + where + ".");
        }
        Properties properties;
        try {
            URLConnection connection = url.openConnection();
            // A cached connection would keep the jar open in a JDK-wide cache
            // that closing the loader does not reach.
            connection.setUseCaches(false);
            properties = read(name, resource, connection.getInputStream());
        } catch (IOException e) {
            throw new KwServerException("Configuration " + name + " cannot be read from " + url + ": "
                    + e.getMessage(), e);
        }
        return parse(name, properties, loader);
    }

    /** Refuses a name that cannot select a configuration. */
    static void checkName(String name) throws KwServerException {
        if (!isValidName(name)) {
            throw new KwServerException("Invalid configuration name " + (name == null ? "null" : "\"" + name + "\"")
                    + ": a configuration name is made of ASCII letters, digits, '.', '_' and '-'.");
        }
    }

    static String resourceName(String name) {
        return RESOURCE_DIRECTORY + name + ".properties";
    }

    private static Properties read(String name, String resource, ClassLoader loader) throws KwServerException {
        InputStream in = loader.getResourceAsStream(resource);
        if (in == null) {
            return null;
        }
        return read(name, resource, in);
    }

    /** Reads the stream and closes it. */
    private static Properties read(String name, String resource, InputStream in) throws KwServerException {
        try (Reader reader = new InputStreamReader(in, StandardCharsets.UTF_8)) {
            Properties properties = new Properties();
            properties.load(reader);
            return properties;
        } catch (IOException | IllegalArgumentException e) {
            // IllegalArgumentException: a malformed \\u escape.
            throw new KwServerException("Configuration " + name + " cannot be read from " + resource + ": "
                    + e.getMessage(), e);
        }
    }

    private static KwServerConfiguration parse(String name, Properties properties, ClassLoader loader)
            throws KwServerException {
        String description = null;
        Map<String, String> classNames = new TreeMap<>();
        Map<String, String> descriptions = new TreeMap<>();
        Map<String, Properties> settings = new TreeMap<>();
        for (String key : properties.stringPropertyNames()) {
            String value = properties.getProperty(key).trim();
            if (key.equals(DESCRIPTION_KEY)) {
                description = value;
                continue;
            }
            if (!key.startsWith(SERVICE_PREFIX)) {
                throw new KwServerException("Configuration " + name + " has the unknown key " + key
                        + "; only description and service.* are allowed.");
            }
            String rest = key.substring(SERVICE_PREFIX.length());
            int dot = rest.indexOf('.');
            String serviceName = dot < 0 ? rest : rest.substring(0, dot);
            String settingKey = dot < 0 ? null : rest.substring(dot + 1);
            if (serviceName.isEmpty() || (settingKey != null && settingKey.isEmpty())) {
                throw new KwServerException("Configuration " + name + " has the malformed key " + key + ".");
            }
            if (settingKey == null) {
                if (value.isEmpty()) {
                    throw new KwServerException("Service " + serviceName + " of configuration " + name
                            + " has an empty class name.");
                }
                classNames.put(serviceName, value);
            } else if (settingKey.equals(DESCRIPTION_KEY)) {
                descriptions.put(serviceName, value);
            } else {
                settings.computeIfAbsent(serviceName, n -> new Properties()).setProperty(settingKey, value);
            }
        }
        for (String serviceName : settings.keySet()) {
            if (!classNames.containsKey(serviceName)) {
                throw new KwServerException("Service " + serviceName + " of configuration " + name
                        + " has settings but no class (key service." + serviceName + ").");
            }
        }
        for (String serviceName : descriptions.keySet()) {
            if (!classNames.containsKey(serviceName)) {
                throw new KwServerException("Service " + serviceName + " of configuration " + name
                        + " has a description but no class (key service." + serviceName + ").");
            }
        }
        if (classNames.isEmpty()) {
            throw new KwServerException("Configuration " + name + " defines no services.");
        }
        SortedMap<String, ServiceDefinition> services = new TreeMap<>();
        for (Map.Entry<String, String> entry : classNames.entrySet()) {
            String serviceName = entry.getKey();
            Properties serviceSettings = settings.get(serviceName);
            services.put(serviceName, new ServiceDefinition(serviceName, entry.getValue(),
                    descriptions.get(serviceName), serviceSettings == null ? new Properties() : serviceSettings));
        }
        return new KwServerConfiguration(name, description, services, loader);
    }

    /** A new instance of the service's class, checked to be a {@link KwService}. */
    KwService instantiate(ServiceDefinition definition) throws KwServerException {
        String what = "Service " + definition.name + " of configuration " + name + ": class " + definition.className;
        Class<?> serviceClass;
        try {
            serviceClass = Class.forName(definition.className, true, loader);
        } catch (ClassNotFoundException | LinkageError e) {
            throw new KwServerException(what + " cannot be loaded: " + e, e);
        }
        if (!KwService.class.isAssignableFrom(serviceClass)) {
            throw new KwServerException(what + " does not implement " + KwService.class.getName() + ".");
        }
        Constructor<?> constructor;
        try {
            constructor = serviceClass.getConstructor();
        } catch (NoSuchMethodException e) {
            throw new KwServerException(what + " has no public no-argument constructor.", e);
        }
        try {
            return (KwService) constructor.newInstance();
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause() == null ? e : e.getCause();
            throw new KwServerException(what + " cannot be instantiated: "
                    + KwInvocationServer.displayText(cause), cause);
        } catch (ReflectiveOperationException | RuntimeException e) {
            throw new KwServerException(what + " cannot be instantiated: " + e, e);
        }
    }
}
