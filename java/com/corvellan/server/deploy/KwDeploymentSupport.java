package com.corvellan.server.deploy;

import java.lang.reflect.Array;
import java.util.Properties;
import java.util.TreeSet;

/**
 * Static helpers that the native library calls on the deployment server's
 * side.
 */
public final class KwDeploymentSupport {
    private KwDeploymentSupport() {
    }

    /** The class of arrays whose elements are of the given class. */
    public static Class<?> getArrayClass(Class<?> componentType) {
        if (componentType == null) {
            throw new IllegalArgumentException("componentType is null");
        }
        return Array.newInstance(componentType, 0).getClass();
    }

    /**
     * Every system property as one "name=value" line, sorted by name, each
     * line ended by a line feed. Backslashes, line feeds, carriage returns and
     * tabs in names and values are written as \\, \n, \r and \t, so that every
     * property takes exactly one line.
     */
    public static String getSystemPropertiesList() {
        Properties properties = System.getProperties();
        StringBuilder list = new StringBuilder();
        for (String name : new TreeSet<>(properties.stringPropertyNames())) {
            escape(list, name);
            list.append('=');
            escape(list, properties.getProperty(name));
            list.append('\n');
        }
        return list.toString();
    }

    private static void escape(StringBuilder out, String text) {
        if (text == null) {
            return;
        }
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default: out.append(c);
            }
        }
    }
}
