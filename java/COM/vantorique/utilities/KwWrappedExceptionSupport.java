package COM.vantorique.utilities;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.base.KwServiceRuntimeException;
import com.corvellan.server.base.KwServiceSessionException;
import com.corvellan.server.base.KwServiceSessionRuntimeException;
import com.corvellan.server.base.KwSourceThrowableHolder;
import com.corvellan.server.local.KwLocalServerException;
import com.corvellan.server.local.KwLocalServerRuntimeException;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;

/**
 * Static helpers that the native library calls to render the texts of a Java
 * throwable and to walk its chain of source throwables.
 *
 * <p>The chain of source throwables starts at a throwable and goes on to its
 * source throwable ({@link KwSourceThrowableHolder#getSourceThrowable()}) when
 * it is one of the server's own throwables, else to its cause
 * ({@link Throwable#getCause()}). The chain ends at a throwable that has no
 * next one, or just before a throwable that it has already passed, so that a
 * cyclic chain is walked once round. The two walks along the chain,
 * {@code getStackTrace} and {@code getOriginalSourceThrowable}, walk through
 * at most {@link #MAX_SOURCES} sources past T, so that a chain that never
 * ends, such as a {@code getCause()} that makes a new throwable on every
 * call, ends them too.
 *
 * <p>The texts, for a throwable T (lines end with the platform's line
 * separator, as in {@link Throwable#printStackTrace()}):
 * <ul>
 * <li>{@code toString}: T's own {@code toString()}, null if that is null.
 * <li>{@code getMessage}: T's own {@code getMessage()}, null if that is null.
 * <li>{@code getStandardStackTrace}: exactly what {@code T.printStackTrace()}
 * prints, causes and suppressed throwables included.
 * <li>{@code getOuterStackTrace}: the line {@code String.valueOf(T)}, then one
 * line "\tat " followed by the frame for each of T's own frames; no causes.
 * <li>{@code getStackTrace}: the outer stack trace of T, then, for each further
 * throwable S of T's chain of source throwables, "Source throwable: " followed
 * by the outer stack trace of S; where the walk stopped short of the chain's
 * end, the line "... more sources not shown (a walk of sources stops at N)"
 * last, N being {@link #MAX_SOURCES}.
 * </ul>
 *
 * <p>Every method throws {@code IllegalArgumentException("throwable is null")}
 * when given null, and passes on whatever the throwable's own methods throw.
 */
public final class KwWrappedExceptionSupport {
    /**
     * The most sources a walk along a chain takes in: the bound of every walk
     * of the native library (KwWrappedThrowable::MAX_SOURCES), which a test
     * holds this to. Not passed in: the methods' signatures are those a
     * deployment's own copy of this class has.
     */
    static final int MAX_SOURCES = 10000;
    private static final String SOURCE_PREFIX = "Source throwable: ";
    // The line the native report (KwExceptionReport) ends its sources with,
    // too. How many sources are left is not known: the chain may never end.
    private static final String SOURCES_CUT_PREFIX =
            "... more sources not shown (a walk of sources stops at ";
    private static final String LINE_SEPARATOR = System.lineSeparator();

    private KwWrappedExceptionSupport() {
    }

    /** The throwable's own {@code toString()}. */
    public static String toString(Throwable throwable) {
        return checked(throwable).toString();
    }

    /** The throwable's own {@code getMessage()}, or null. */
    public static String getMessage(Throwable throwable) {
        return checked(throwable).getMessage();
    }

    /** What {@code printStackTrace()} prints for the throwable. */
    public static String getStandardStackTrace(Throwable throwable) {
        checked(throwable);
        StringWriter text = new StringWriter();
        PrintWriter out = new PrintWriter(text);
        throwable.printStackTrace(out);
        out.flush();
        return text.toString();
    }

    /** The throwable's display line and its own frames, without causes. */
    public static String getOuterStackTrace(Throwable throwable) {
        checked(throwable);
        StringBuilder text = new StringBuilder();
        appendOuterStackTrace(text, throwable);
        return text.toString();
    }

    /**
     * The outer stack traces of the throwable and of the first
     * {@link #MAX_SOURCES} further throwables of its chain of source throwables.
     */
    public static String getStackTrace(Throwable throwable) {
        checked(throwable);
        StringBuilder text = new StringBuilder();
        appendOuterStackTrace(text, throwable);
        Set<Throwable> visited = newIdentitySet();
        visited.add(throwable);
        int sources = 0;
        for (Throwable source = next(throwable); source != null && visited.add(source);
                source = next(source)) {
            if (sources == MAX_SOURCES) {
                text.append(SOURCES_CUT_PREFIX).append(MAX_SOURCES).append(')').append(LINE_SEPARATOR);
                break;
            }
            ++sources;
            text.append(SOURCE_PREFIX);
            appendOuterStackTrace(text, source);
        }
        return text.toString();
    }

    /**
     * The next throwable of the chain of source throwables, or null at its end.
     * A throwable that names itself as its source ends the chain, as it does
     * for {@link Throwable#getCause()}.
     */
    public static Throwable getNextSourceThrowable(Throwable throwable) {
        return next(checked(throwable));
    }

    /**
     * The last throwable of the chain of source throwables: the throwable
     * itself when it has no source, never null; for a chain of more than
     * {@link #MAX_SOURCES} further throwables, the last of those.
     */
    public static Throwable getOriginalSourceThrowable(Throwable throwable) {
        Throwable original = checked(throwable);
        Set<Throwable> visited = newIdentitySet();
        visited.add(original);
        int sources = 0;
        for (Throwable source = next(original);
                sources < MAX_SOURCES && source != null && visited.add(source);
                source = next(source)) {
            original = source;
            ++sources;
        }
        return original;
    }

    /**
     * The texts of a throwable that a native error object keeps, read in one
     * call instead of one call each: in this order, the name of its class, its
     * own {@code getMessage()}, {@link #getStackTrace}, for the server's own
     * throwables the identifier strings of the server and of the service, the
     * service's name and the client context identifier (each null where the
     * throwable has none), then an entry that is not null when the chain of
     * source throwables goes on past {@link #MAX_SOURCES} of them, then the
     * class name and the own {@code getMessage()} of each source throwable of
     * the chain up to that many, nearest first. Passes on whatever a read
     * throws: the caller then reads the texts one by one, each on its own.
     */
    public static String[] getErrorTexts(Throwable throwable) {
        checked(throwable);
        List<String> texts = new ArrayList<>(Collections.nCopies(8, (String) null));
        texts.set(0, throwable.getClass().getName());
        texts.set(1, throwable.getMessage());
        texts.set(2, getStackTrace(throwable));
        KwServiceId service = null;
        KwServerId server = null;
        if (throwable instanceof KwServiceException) {
            service = ((KwServiceException) throwable).getServiceId();
        } else if (throwable instanceof KwServiceRuntimeException) {
            service = ((KwServiceRuntimeException) throwable).getServiceId();
        } else if (throwable instanceof KwLocalServerException) {
            server = ((KwLocalServerException) throwable).getServerId();
        } else if (throwable instanceof KwLocalServerRuntimeException) {
            server = ((KwLocalServerRuntimeException) throwable).getServerId();
        }
        if (service != null) {
            texts.set(4, service.getIdentifierString());
            texts.set(5, service.getServiceName());
            server = service.getServerId();
        }
        if (server != null) {
            texts.set(3, server.getIdentifierString());
        }
        if (throwable instanceof KwServiceSessionException) {
            texts.set(6, ((KwServiceSessionException) throwable).getClientContextId());
        } else if (throwable instanceof KwServiceSessionRuntimeException) {
            texts.set(6, ((KwServiceSessionRuntimeException) throwable).getClientContextId());
        }
        Set<Throwable> visited = newIdentitySet();
        visited.add(throwable);
        int kept = 0;
        for (Throwable source = next(throwable); source != null && visited.add(source);
                source = next(source)) {
            if (kept == MAX_SOURCES) {
                texts.set(7, "cut");
                break;
            }
            texts.add(source.getClass().getName());
            texts.add(source.getMessage());
            ++kept;
        }
        return texts.toArray(new String[0]);
    }

    private static Throwable checked(Throwable throwable) {
        if (throwable == null) {
            throw new IllegalArgumentException("throwable is null");
        }
        return throwable;
    }

    private static Throwable next(Throwable throwable) {
        Throwable next = throwable instanceof KwSourceThrowableHolder
                ? ((KwSourceThrowableHolder) throwable).getSourceThrowable()
                : throwable.getCause();
        return next == throwable ? null : next;
    }

    // Identity, not equals(): throwables may override equals, and a cycle is
    // about the same object coming round again.
    private static Set<Throwable> newIdentitySet() {
        return Collections.newSetFromMap(new IdentityHashMap<>());
    }

    // The same lines as printStackTrace, each ended as println ends it, so
    // that the two traces read alike. Appended straight to one builder: a
    // PrintWriter over a StringWriter, and a string made for each line, took
    // twice as long for a trace of 20 frames (5.7-6.2 against 2.7-4.2 us).
    private static void appendOuterStackTrace(StringBuilder text, Throwable throwable) {
        text.append(throwable).append(LINE_SEPARATOR);
        for (StackTraceElement frame : throwable.getStackTrace()) {
            text.append("\tat ").append(frame).append(LINE_SEPARATOR);
        }
    }
}
