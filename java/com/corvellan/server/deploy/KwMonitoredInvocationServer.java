package com.corvellan.server.deploy;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServiceException;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A deployment server whose services are initialised and reset in the
 * background and can be watched. Configuration, invocation, their failures
 * and the context class loader of the calls into the services are those of
 * {@link KwInvocationServer}.
 *
 * <h2>Service states</h2>
 * {@link #getServiceState} returns one of these texts:
 * <ul>
 * <li>"INITIALIZING": the factory has returned and the service's
 * {@link KwService#initialize} is running (or about to) on a thread of the
 * server's pool;
 * <li>"READY": the service can be invoked;
 * <li>"FAILED": its initialisation or its last reset threw;
 * <li>"RESETTING": its {@link KwService#reset()} is running on the pool;
 * <li>"SHUT_DOWN": the server has been shut down.
 * </ul>
 * An invocation of an INITIALIZING or RESETTING service waits until it is
 * READY; an invocation or wait on a FAILED service throws
 * {@link KwServiceException} "Service s is not available: FAILED" whose source
 * is what the service threw. A FAILED service whose initialisation had
 * succeeded may be reset again; one whose initialisation failed stays FAILED.
 *
 * <h2>Time limits</h2>
 * Time limits are in milliseconds. A limit of 0 or less does not wait; a huge
 * limit (up to {@link Long#MAX_VALUE}) waits practically forever. When it
 * runs out the call throws {@link KwServiceException} "Timed out after n ms
 * waiting for the initialization of service s." or "... for the reset of
 * service s." (n is the limit, 0 for a negative one); a reset that timed out
 * goes on in the background. An interrupted wait throws
 * {@link KwServiceException} "Interrupted while waiting for the ... of
 * service s."; like every call, it returns with the thread's interrupt status
 * cleared (see {@link KwInvocationServer}).
 *
 * <h2>Exception queue</h2>
 * Every throwable a service raises is queued: from an invocation, the very
 * throwable the invoker receives; from an initialisation,
 * {@link KwServiceException} "Service s of configuration c failed to
 * initialize: message"; from a reset, {@link KwServiceException} "Service s
 * failed to reset: message"; the latter two with the service's throwable as
 * source (whoever waits for that initialisation or reset receives "Service s
 * is not available: FAILED" with the same source). A failure is queued before
 * its waiters are released. The queue holds at most 100 throwables; when it
 * is full the oldest is dropped to make room. {@link #getNextException()}
 * takes the oldest. Failures of initialisations or resets that end only after
 * the server was shut down are not queued.
 *
 * <h2>Shutdown</h2>
 * {@link #shutdown()} marks every service SHUT_DOWN, releases waiting callers
 * with {@link KwServerException} "Server c has been shut down.", interrupts
 * and stops the pool (waiting up to 5 seconds for its threads to end), then
 * shuts down, in reverse name order, every service whose initialisation
 * succeeded (one still initialising is shut down when it finishes).
 * Afterwards invocations, resets and waits throw that exception; the
 * identifier, the names, the states and the queue stay readable.
 *
 * <p>All methods are thread-safe. Pool threads are daemon threads named
 * "kwserver-c-N".
 */
public class KwMonitoredInvocationServer extends KwInvocationServer {
    private static final int EXCEPTION_QUEUE_CAPACITY = 100;
    private static final long POOL_TERMINATION_SECONDS = 5;

    private enum State { INITIALIZING, READY, FAILED, RESETTING, SHUT_DOWN }

    /** One service and its state; its monitor guards the fields and signals every change. */
    private static final class Slot {
        final ServiceEntry entry;
        final String configurationName;
        // Volatile so that an invocation of a READY service needs no lock.
        volatile State state = State.INITIALIZING;
        boolean initialized;
        boolean serviceShutDown;
        Throwable failure;

        Slot(ServiceEntry entry, String configurationName) {
            this.entry = entry;
            this.configurationName = configurationName;
        }
    }

    /** One reset; guarded by the monitor of its slot. */
    private static final class ResetRequest {
        boolean done;
        Throwable failure;
    }

    /** The bounded queue of failures, oldest first. */
    private static final class ExceptionQueue {
        // Room for every entry from the start: adding a failure allocates
        // nothing, so that one thrown on a full heap is queued as itself
        // instead of being replaced by the OutOfMemoryError of a growing queue.
        private final Deque<Throwable> throwables = new ArrayDeque<>(EXCEPTION_QUEUE_CAPACITY);

        synchronized void add(Throwable throwable) {
            if (throwables.size() >= EXCEPTION_QUEUE_CAPACITY) {
                throwables.removeFirst();
            }
            throwables.addLast(throwable);
        }

        synchronized Throwable poll() {
            return throwables.pollFirst();
        }
    }

    /** When a wait ends, computed without overflow for any limit. */
    private static final class Deadline {
        static final Deadline NONE = new Deadline(false, 0);

        final boolean bounded;
        final long limitMillis;
        private final long limitNanos;
        private final long start = System.nanoTime();

        private Deadline(boolean bounded, long limitMillis) {
            this.bounded = bounded;
            this.limitMillis = Math.max(0, limitMillis);
            // toNanos saturates at Long.MAX_VALUE instead of overflowing.
            this.limitNanos = TimeUnit.MILLISECONDS.toNanos(this.limitMillis);
        }

        static Deadline after(long limitMillis) {
            return new Deadline(true, limitMillis);
        }

        /** Waits on the monitor, which the caller holds; false when the time is up. */
        boolean await(Object monitor) throws InterruptedException {
            if (!bounded) {
                monitor.wait();
                return true;
            }
            // The elapsed time is small and non-negative, so this cannot overflow.
            long remaining = limitNanos - (System.nanoTime() - start);
            if (remaining <= 0) {
                return false;
            }
            TimeUnit.NANOSECONDS.timedWait(monitor, remaining);
            return true;
        }
    }

    /** The slots in name order; never changed after construction. */
    private final Map<String, Slot> slots;
    private final String[] serviceNames;
    private final ExceptionQueue exceptions;
    private final ThreadPoolExecutor pool;
    private final PoolThreads poolThreads;

    /**
     * Reads the configuration, instantiates its services and starts their
     * initialisation in the background.
     *
     * @throws KwServerException as {@link KwInvocationServer} lists, except
     *         that initialisation failures make the service FAILED instead
     */
    protected KwMonitoredInvocationServer(String configurationName) throws KwServerException {
        this(configurationName, null);
    }

    /** A server of a configuration read already, such as a deployment's. */
    KwMonitoredInvocationServer(KwServerConfiguration configuration) throws KwServerException {
        this(configuration.name, configuration);
    }

    /** A null {@code configuration} is read from the class path. */
    private KwMonitoredInvocationServer(String configurationName, KwServerConfiguration configuration)
            throws KwServerException {
        super(configurationName, configuration, false);
        Map<String, Slot> map = new LinkedHashMap<>();
        for (ServiceEntry entry : services.values()) {
            map.put(entry.name, new Slot(entry, configurationName));
        }
        slots = Collections.unmodifiableMap(map);
        serviceNames = map.keySet().toArray(new String[0]);
        // The tasks get only what they need, never the half-built server.
        ExceptionQueue queue = new ExceptionQueue();
        exceptions = queue;
        PoolThreads threads = new PoolThreads(configurationName, contextLoader);
        poolThreads = threads;
        ThreadPoolExecutor executor = newPool(threads);
        pool = executor;
        for (Slot slot : map.values()) {
            executor.execute(() -> initialize(slot, queue));
        }
    }

    /**
     * A new server for the configuration; the services initialise in the
     * background.
     *
     * @throws KwServerException as {@link KwInvocationServer} lists, except
     *         for initialisation failures
     */
    public static KwMonitoredInvocationServer createMonitoredInvocationServer(String configurationName)
            throws KwServerException {
        return new KwMonitoredInvocationServer(configurationName);
    }

    /** As in {@link KwInvocationServer}, after waiting until the service is READY. */
    @Override
    public Object invokeService(String serviceName, String clientContextId, Object[] arguments)
            throws KwServerException {
        try {
            checkRunning();
            Slot slot = slot(serviceName);
            awaitReady(slot);
            try {
                return callService(slot.entry, clientContextId, arguments);
            } catch (KwServerException | RuntimeException | Error e) {
                exceptions.add(e);
                throw e;
            }
        } finally {
            endCall();
        }
    }

    /** The same as {@link #resetServiceAndWaitForReset(String)}. */
    @Override
    public void resetService(String serviceName) throws KwServerException {
        resetServiceAndWaitForReset(serviceName);
    }

    /** Waits without limit until the service is no longer INITIALIZING; throws if it is FAILED. */
    public void waitForServiceInitialization(String serviceName) throws KwServerException {
        try {
            awaitInitialization(serviceName, Deadline.NONE);
        } finally {
            endCall();
        }
    }

    /**
     * Waits at most {@code timeLimit} milliseconds until the service is no
     * longer INITIALIZING; throws if it is FAILED or the time runs out.
     */
    public void waitForServiceInitialization(String serviceName, long timeLimit) throws KwServerException {
        try {
            awaitInitialization(serviceName, Deadline.after(timeLimit));
        } finally {
            endCall();
        }
    }

    /**
     * Resets the service on the pool and waits without limit for the reset;
     * throws if the reset failed. A service still INITIALIZING or RESETTING is
     * waited for first.
     */
    public void resetServiceAndWaitForReset(String serviceName) throws KwServerException {
        try {
            reset(serviceName, Deadline.NONE);
        } finally {
            endCall();
        }
    }

    /**
     * As {@link #resetServiceAndWaitForReset(String)}, waiting at most
     * {@code timeLimit} milliseconds in all.
     */
    public void resetServiceAndWaitForReset(String serviceName, long timeLimit) throws KwServerException {
        try {
            reset(serviceName, Deadline.after(timeLimit));
        } finally {
            endCall();
        }
    }

    /** Removes and returns the oldest queued throwable, or null when there is none. */
    public Throwable getNextException() {
        return exceptions.poll();
    }

    /** The names of the configuration's services, sorted. */
    public String[] getServiceNames() {
        return serviceNames.clone();
    }

    /** The state text of the service, or null for an unknown (or null) name. */
    public String getServiceState(String serviceName) {
        Slot slot = serviceName == null ? null : slots.get(serviceName);
        return slot == null ? null : slot.state.name();
    }

    /** See the class documentation; only the first call has an effect. */
    @Override
    public void shutdown() {
        if (!beginShutdown()) {
            return;
        }
        for (Slot slot : slots.values()) {
            synchronized (slot) {
                slot.state = State.SHUT_DOWN;
                slot.notifyAll();
            }
        }
        pool.shutdownNow();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(POOL_TERMINATION_SECONDS);
        boolean interrupted = false;
        try {
            pool.awaitTermination(POOL_TERMINATION_SECONDS, TimeUnit.SECONDS);
            // A terminated pool's last thread may still be on its way out.
            poolThreads.join(deadline);
        } catch (InterruptedException e) {
            interrupted = true;
        }
        List<Slot> reversed = new ArrayList<>(slots.values());
        Collections.reverse(reversed);
        for (Slot slot : reversed) {
            if (claimServiceShutdown(slot)) {
                shutdownQuietly(slot.entry);
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    // --- internals -------------------------------------------------------------

    /**
     * Makes the pool's threads and keeps them, so that a shutdown can wait
     * until they have ended and no thread of the server is left holding its
     * services' class loader.
     */
    private static final class PoolThreads implements ThreadFactory {
        private final String prefix;
        private final ClassLoader loader;
        private final AtomicInteger number = new AtomicInteger();
        // Guarded by this; those that ended go as new ones come (an idle
        // thread ends after 10 s), so it holds the live ones and few more.
        private final List<Thread> threads = new ArrayList<>();

        PoolThreads(String configurationName, ClassLoader loader) {
            this.prefix = "kwserver-" + configurationName + "-";
            this.loader = loader;
        }

        @Override
        public Thread newThread(Runnable task) {
            Thread thread = new Thread(task, prefix + number.incrementAndGet());
            // Pool threads must never keep the host's VM alive.
            thread.setDaemon(true);
            // The services' loader, not the context loader of whichever
            // thread made the pool grow, which may be another server's: the
            // calls then need no switch, and the pool holds no loader but
            // its own server's.
            thread.setContextClassLoader(loader);
            synchronized (this) {
                // Not alive is not enough: a thread not started yet is not alive either.
                threads.removeIf(t -> t.getState() == Thread.State.TERMINATED);
                threads.add(thread);
            }
            return thread;
        }

        /**
         * Waits until every thread but the calling one has ended, or until
         * the deadline (of {@link System#nanoTime()}) has passed.
         */
        void join(long deadline) throws InterruptedException {
            List<Thread> made;
            synchronized (this) {
                made = new ArrayList<>(threads);
            }
            for (Thread thread : made) {
                long remaining = deadline - System.nanoTime();
                if (remaining <= 0) {
                    return;
                }
                if (thread != Thread.currentThread()) {
                    TimeUnit.NANOSECONDS.timedJoin(thread, remaining);
                }
            }
        }
    }

    private static ThreadPoolExecutor newPool(ThreadFactory factory) {
        // A thread per concurrent task: at most one initialisation or reset
        // runs per service, so the number of threads is bounded by the services.
        return new ThreadPoolExecutor(0, Integer.MAX_VALUE, 10, TimeUnit.SECONDS, new SynchronousQueue<>(), factory);
    }

    private Slot slot(String serviceName) throws KwServiceException {
        ServiceEntry entry = entry(serviceName);
        return slots.get(entry.name);
    }

    /** Initialises one service on a pool thread. */
    private static void initialize(Slot slot, ExceptionQueue queue) {
        Throwable failure = initializeService(slot.entry);
        boolean shutDownLate = false;
        synchronized (slot) {
            slot.initialized = failure == null;
            if (slot.state == State.SHUT_DOWN) {
                // The server went down meanwhile and skipped this service.
                shutDownLate = claimServiceShutdown(slot);
            } else {
                if (failure != null) {
                    // Queued before the waiters wake, so they find it there.
                    queue.add(new KwServiceException(slot.entry.id, "Service " + slot.entry.name
                            + " of configuration " + slot.configurationName + " failed to initialize: "
                            + describe(failure), failure));
                }
                slot.failure = failure;
                slot.state = failure == null ? State.READY : State.FAILED;
            }
            slot.notifyAll();
        }
        if (shutDownLate) {
            shutdownQuietly(slot.entry);
        }
    }

    /** Resets one service on a pool thread. */
    private static void runReset(Slot slot, ResetRequest request, ExceptionQueue queue) {
        Throwable failure = null;
        Thread thread = Thread.currentThread();
        ClassLoader previous = enter(thread, slot.entry);
        try {
            slot.entry.service.reset();
        } catch (Throwable e) {
            failure = e;
        } finally {
            thread.setContextClassLoader(previous);
        }
        synchronized (slot) {
            request.done = true;
            request.failure = failure;
            if (slot.state == State.RESETTING) {
                if (failure != null) {
                    queue.add(new KwServiceException(slot.entry.id, "Service " + slot.entry.name
                            + " failed to reset: " + describe(failure), failure));
                }
                slot.failure = failure;
                slot.state = failure == null ? State.READY : State.FAILED;
            }
            slot.notifyAll();
        }
    }

    /** True once per initialised service: whoever gets true shuts it down. */
    private static boolean claimServiceShutdown(Slot slot) {
        synchronized (slot) {
            if (!slot.initialized || slot.serviceShutDown) {
                return false;
            }
            slot.serviceShutDown = true;
            return true;
        }
    }

    private void awaitReady(Slot slot) throws KwServerException {
        if (slot.state == State.READY) {
            return;
        }
        synchronized (slot) {
            while (true) {
                switch (slot.state) {
                    case READY:
                        return;
                    case FAILED:
                        throw notAvailable(slot, slot.failure);
                    case SHUT_DOWN:
                        throw shutDownException();
                    default:
                        await(slot, Deadline.NONE, "readiness");
                }
            }
        }
    }

    private void awaitInitialization(String serviceName, Deadline deadline) throws KwServerException {
        checkRunning();
        Slot slot = slot(serviceName);
        synchronized (slot) {
            while (slot.state == State.INITIALIZING) {
                await(slot, deadline, "initialization");
            }
            if (slot.state == State.FAILED) {
                throw notAvailable(slot, slot.failure);
            }
            if (slot.state == State.SHUT_DOWN) {
                throw shutDownException();
            }
        }
    }

    private void reset(String serviceName, Deadline deadline) throws KwServerException {
        checkRunning();
        Slot slot = slot(serviceName);
        ExceptionQueue queue = exceptions;
        synchronized (slot) {
            // One reset at a time per service, and none before initialisation ends.
            while (slot.state == State.INITIALIZING || slot.state == State.RESETTING) {
                await(slot, deadline, "reset");
            }
            if (slot.state == State.SHUT_DOWN) {
                throw shutDownException();
            }
            if (slot.state == State.FAILED && !slot.initialized) {
                throw notAvailable(slot, slot.failure);
            }
            State before = slot.state;
            ResetRequest request = new ResetRequest();
            slot.state = State.RESETTING;
            try {
                pool.execute(() -> runReset(slot, request, queue));
            } catch (RejectedExecutionException e) {
                // Only a pool that is being stopped refuses work.
                slot.state = before;
                throw shutDownException();
            }
            while (!request.done) {
                if (slot.state == State.SHUT_DOWN) {
                    throw shutDownException();
                }
                await(slot, deadline, "reset");
            }
            if (request.failure != null) {
                throw notAvailable(slot, request.failure);
            }
        }
    }

    /** One wait on the slot's monitor, which the caller holds. */
    private static void await(Slot slot, Deadline deadline, String what) throws KwServiceException {
        boolean inTime;
        try {
            inTime = deadline.await(slot);
        } catch (InterruptedException e) {
            throw new KwServiceException(slot.entry.id,
                    "Interrupted while waiting for the " + what + " of service " + slot.entry.name + ".", e);
        }
        if (!inTime) {
            throw new KwServiceException(slot.entry.id, "Timed out after " + deadline.limitMillis
                    + " ms waiting for the " + what + " of service " + slot.entry.name + ".");
        }
    }

    private static KwServiceException notAvailable(Slot slot, Throwable failure) {
        return new KwServiceException(slot.entry.id, "Service " + slot.entry.name + " is not available: "
                + State.FAILED.name(), failure);
    }
}
