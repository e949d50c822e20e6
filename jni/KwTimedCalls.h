#ifndef KW_TIMED_CALLS_H
#define KW_TIMED_CALLS_H

#include "KwJniServerDefs.h"

#include <jni.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KwInvocationJniServer;

// The worker threads of one string-data server's timed calls. A timed call
// hands its work to an idle worker (or a new one), and waits for it until
// its deadline; at the deadline it interrupts the worker's Java thread and
// leaves. A call whose caller has left and that still runs in Java is a late
// call: what it returns is released on the worker and handed to nobody.
//
// A worker touches the caller's memory (its arguments, its result buffer)
// only while the caller waits for it: the caller may leave only while its
// call is queued or inside the Java call (see Gate).
//
// Workers are attached to the VM as daemon threads for their whole life, so
// that they never hold up the VM's destruction, and each holds a KwEnv, so
// that the KwEnv of each call nests at the cost of a count.
//
// The object is shared by the server and its workers. At the server's end,
// close() lets the idle workers go and, while late calls still run, takes
// the JNI-level server over: the last late call deletes it (which shuts the
// Java server down), so that nothing is shut down under a running service.
class KwTimedCalls : public std::enable_shared_from_this<KwTimedCalls> {
public:
    // Where a call is, as its worker and its caller see it.
    enum class Phase : unsigned char {
        IDLE,        // no call
        QUEUED,      // handed over, not yet taken: the caller may leave
        PREPARING,   // the worker reads the caller's arguments
        RUNNING,     // inside the Java call: the caller may leave
        DELIVERING,  // the worker writes the caller's results
        DONE,        // ended in time: the caller takes the outcome
        ABANDONED,   // the caller has left: the call is late
    };
    class Worker;

    // What a call's work tells its caller through the worker: begin() once
    // the arguments are made, before the Java call, and end() once it has
    // returned. When end() is false the caller has left: the work releases
    // what it made and touches nothing of the caller's.
    class Gate {
    public:
        explicit Gate(Worker& worker) : _worker(worker) {}
        void begin();
        bool end();

    private:
        Worker& _worker;
    };

    // One call's work, run on a worker with the worker's environment.
    using Task = void (*)(void* context, KwInvocationJniServer& server, JNIEnv_* env, Gate& gate);

    // The idle workers kept for later calls; more end once idle.
    static constexpr int IDLE_WORKER_LIMIT = 32;
    // How long close() waits for the idle workers to end.
    static constexpr int CLOSE_WAIT_MILLISECONDS = 1000;

    // `server` stays its owner's until close().
    KwTimedCalls(KwInvocationJniServer* server, int lateLimit);
    ~KwTimedCalls();
    KwTimedCalls(const KwTimedCalls&) = delete;
    KwTimedCalls& operator=(const KwTimedCalls&) = delete;

    // Runs `task` on a worker and returns once it is done, rethrowing what it
    // threw. When `limitMillis` (1 or more) runs out first, interrupts the
    // Java call and throws KwServerTimeoutException with `describe()`'s
    // text; `describe(true)` is the text of a call that never started
    // because the late calls are at their limit.
    // `describe(neverStarted, limitMillis, lateLimit)` gives the message.
    template <typename Describe>
    void run(long long limitMillis, Task task, void* context, Describe describe) {
        if (_late.load() >= _lateLimit.load()) {
            _throwTimeout(describe(true, limitMillis, _lateLimit.load()));
        }
        if (!_run(limitMillis, task, context)) {
            _throwTimeout(describe(false, limitMillis, _lateLimit.load()));
        }
    }

    int lateCount() const { return _late.load(); }
    int lateLimit() const { return _lateLimit.load(); }
    void setLateLimit(int limit);

    // The end of the server: see the class comment. Waits for the idle
    // workers at most CLOSE_WAIT_MILLISECONDS, and never for a late call.
    // Returns the server when its owner is to delete it, or null when the
    // last late call will.
    std::unique_ptr<KwInvocationJniServer> close(std::unique_ptr<KwInvocationJniServer> server);

private:
    friend class Gate;

    // False when the call timed out; throws the call's own failure.
    bool _run(long long limitMillis, Task task, void* context);
    [[noreturn]] static void _throwTimeout(const std::string& message);
    std::shared_ptr<Worker> _acquire();
    void _putBack(const std::shared_ptr<Worker>& worker);
    // A late call (or one abandoned before it started) has ended on its
    // worker: false when the worker is to end now. A worker that is not
    // `reusable` is never kept.
    bool _lateEnded(const std::shared_ptr<Worker>& worker, bool reusable);
    void _workerEnded();
    static void _work(std::shared_ptr<KwTimedCalls> calls, std::shared_ptr<Worker> worker);

    // Alive while any worker runs: a worker starts for a call whose caller
    // waits, or whose server is kept as the orphan of a late call.
    KwInvocationJniServer* const _server;
    std::atomic<int> _late{0};
    std::atomic<int> _lateLimit;

    // Guards what follows.
    std::mutex _lock;
    std::condition_variable _workersChanged;
    std::vector<std::shared_ptr<Worker>> _idle;
    int _workers = 0;
    bool _closed = false;
    // The server, once closed while late calls ran; deleted by the last.
    std::unique_ptr<KwInvocationJniServer> _orphan;
};

#endif
