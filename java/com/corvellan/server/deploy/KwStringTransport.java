package com.corvellan.server.deploy;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.reflect.Method;

/**
 * The native library's way into one server's {@code invokeService} with
 * strings alone: the arguments come in one {@code char[]} and the results go
 * back in one, so that a call crosses between native code and Java once each
 * way instead of once per string. The texts are UTF-16 made and read by the
 * library, which keeps every rule about their bytes; here they are only
 * split and joined.
 *
 * <p>A text is its length in two chars (high half first), then its chars; a
 * null text is {@link #NULL_MARK} and a second char. The arguments are
 * {@code count} texts, after the client context identifier in the form that
 * has one. The results are the array's length in two chars, then its first
 * {@code limit} elements as texts.
 *
 * <p>The server is called through a method handle of its own
 * {@code invokeService}, bound to it: its class is whatever the host named,
 * with nothing in common with the bundled one but those two methods, and it
 * sees exactly what a direct call would give it.
 */
final class KwStringTransport {
    /** The first char of a null text: no length reaches it. */
    private static final char NULL_MARK = 0xFFFF;
    /** The longest array the VM makes. */
    private static final int MAX_PACKED = Integer.MAX_VALUE - 8;
    private static final Object[] NO_ARGUMENTS = new Object[0];

    /** {@code (String, Object[]) Object} and {@code (String, String, Object[]) Object}. */
    private final MethodHandle invoke;
    private final MethodHandle invokeWithContext;

    private KwStringTransport(MethodHandle invoke, MethodHandle invokeWithContext) {
        this.invoke = invoke;
        this.invokeWithContext = invokeWithContext;
    }

    /**
     * The transport of {@code server}, whose {@code invokeService} forms are
     * the two methods given; null when they cannot be had as method handles
     * (a class that does not let them be reached), and the library then calls
     * the server as it always can.
     */
    static KwStringTransport create(Object server, Method invoke, Method invokeWithContext) {
        try {
            return new KwStringTransport(bound(invoke, server), bound(invokeWithContext, server));
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    private static MethodHandle bound(Method method, Object server) throws IllegalAccessException {
        method.trySetAccessible();
        return MethodHandles.lookup().unreflect(method).bindTo(server);
    }

    /**
     * Invokes the service with the texts given, then packs what it returned:
     * a {@code char[]} of the results, or, for anything that is not a
     * {@code String[]} or is too long to pack, a one-element {@code Object[]}
     * holding it as the service returned it.
     */
    Object invoke(String serviceName, boolean withContext, char[] texts, int count, int limit)
            throws Throwable {
        Object[] arguments = count == 0 ? NO_ARGUMENTS : new Object[count];
        String context = null;
        int at = 0;
        for (int i = withContext ? -1 : 0; i < count; i++) {
            char high = texts[at];
            char low = texts[at + 1];
            at += 2;
            String text = null;
            if (high != NULL_MARK) {
                int length = high << 16 | low;
                text = new String(texts, at, length);
                at += length;
            }
            if (i < 0) {
                context = text;
            } else {
                arguments[i] = text;
            }
        }
        Object result = withContext
                ? (Object) invokeWithContext.invokeExact(serviceName, context, arguments)
                : (Object) invoke.invokeExact(serviceName, arguments);
        return pack(result, limit);
    }

    private static Object pack(Object result, int limit) {
        if (!(result instanceof String[])) {
            return new Object[] {result};
        }
        String[] strings = (String[]) result;
        int packed = Math.min(strings.length, limit);
        long size = 2;
        for (int i = 0; i < packed; i++) {
            String s = strings[i];
            size += 2 + (s == null ? 0 : s.length());
        }
        if (size > MAX_PACKED) {
            return new Object[] {result};
        }
        char[] chars = new char[(int) size];
        chars[0] = (char) (strings.length >>> 16);
        chars[1] = (char) strings.length;
        int at = 2;
        for (int i = 0; i < packed; i++) {
            String s = strings[i];
            if (s == null) {
                chars[at] = NULL_MARK;
                at += 2;
                continue;
            }
            int length = s.length();
            // The array changed since it was measured: it goes as it is now.
            if (length > chars.length - at - 2) {
                return new Object[] {result};
            }
            chars[at] = (char) (length >>> 16);
            chars[at + 1] = (char) length;
            s.getChars(0, length, chars, at + 2);
            at += 2 + length;
        }
        return chars;
    }
}
