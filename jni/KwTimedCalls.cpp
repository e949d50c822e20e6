#include "KwTimedCalls.h"

#include "KwEnv.h"
#include "KwGlobalRef.h"
#include "KwInvocationJniServer.h"
#include "KwJavaThread.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwServerTimeoutException.h"

#include <chrono>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The Java name of every worker thread, as thread dumps show it.
char WORKER_THREAD_NAME[] = "KwJniServer timed calls";

// `limitMillis` from now, or the clock's end for a limit beyond it.
Clock::time_point deadlineAfter(long long limitMillis) {
    const Clock::time_point now = Clock::now();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (limitMillis >= left.count()) {
        return Clock::time_point::max();
    }
    return now + std::chrono::milliseconds(limitMillis);
}

// Attaches the calling thread as a daemon thread, so that it never holds up
// DestroyJavaVM; the KwEnv made next finds it attached and detaches it last.
void attachAsDaemon(const KwJvm& jvm) {
    JavaVMAttachArgs args{JNI_VERSION_1_2, WORKER_THREAD_NAME, nullptr};
    void* env = nullptr;
    JavaVM_* vm = jvm.getVM();
    if (vm == nullptr || vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK) {
        throw KwServerJniSupportException("Cannot attach a worker thread of timed calls to JVM.");
    }
}

}  // namespace

class KwTimedCalls::Worker {
public:
    std::mutex lock;
    std::condition_variable changed;
    Phase phase = Phase::IDLE;
    // The caller, past its deadline, waits for the arguments to be made:
    // only then does the call's start need to wake it.
    bool callerWaitsForStart = false;
    // The worker is to end once its call, if any, is over.
    bool ending = false;
    Task task = nullptr;
    void* context = nullptr;
    std::exception_ptr failure;
    // The worker's own Thread object, given back by the worker thread as it
    // ends; set before the worker takes its first call.
    KwGlobalRef<_jobject*> javaThread;
};

void KwTimedCalls::Gate::begin() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(_worker.lock);
        _worker.phase = Phase::RUNNING;
        wake = _worker.callerWaitsForStart;
    }
    // Otherwise the caller sleeps on until the call is done or its deadline:
    // waking it for nothing would cost a switch there and back.
    if (wake) {
        _worker.changed.notify_all();
    }
}

bool KwTimedCalls::Gate::end() {
    std::lock_guard<std::mutex> guard(_worker.lock);
    if (_worker.phase == Phase::ABANDONED) {
        return false;
    }
    _worker.phase = Phase::DELIVERING;
    return true;
}

KwTimedCalls::KwTimedCalls(KwInvocationJniServer* server, int lateLimit)
    : _server(server), _lateLimit(lateLimit) {}

KwTimedCalls::~KwTimedCalls() = default;

void KwTimedCalls::setLateLimit(int limit) {
    if (limit < 1) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer::setLateCallLimit the limit is below 1.");
    }
    _lateLimit.store(limit);
}

void KwTimedCalls::_throwTimeout(const std::string& message) {
    throw KwServerTimeoutException(message.c_str());
}

bool KwTimedCalls::_run(long long limitMillis, Task task, void* context) {
    const Clock::time_point deadline = deadlineAfter(limitMillis);
    const std::shared_ptr<Worker> worker = _acquire();
    // Made only when the call runs out of time in Java, to interrupt it;
    // it outlives the lock.
    std::optional<KwEnv> env;
    bool attachTried = false;
    std::unique_lock<std::mutex> lock(worker->lock);
    worker->task = task;
    worker->context = context;
    worker->failure = nullptr;
    worker->callerWaitsForStart = false;
    worker->phase = Phase::QUEUED;
    // Notified with the lock released, so that the worker does not wake only
    // to wait for it.
    lock.unlock();
    worker->changed.notify_all();
    lock.lock();
    for (;;) {
        const Phase phase = worker->phase;
        if (phase == Phase::DONE) {
            break;
        }
        const bool callerMayLeave = phase == Phase::QUEUED || phase == Phase::RUNNING;
        if (!callerMayLeave) {
            // The worker is reading or writing the caller's memory: that
            // ends soon, whatever the service does. The end of writing wakes
            // the caller in any case; the end of reading only when asked.
            if (Clock::now() >= deadline) {
                worker->callerWaitsForStart = true;
                worker->changed.wait(lock);
            } else {
                worker->changed.wait_until(lock, deadline);
            }
            continue;
        }
        if (Clock::now() < deadline) {
            worker->changed.wait_until(lock, deadline);
            continue;
        }
        if (phase == Phase::RUNNING && !attachTried) {
            // Attaching may take a while: not under the worker's lock.
            attachTried = true;
            lock.unlock();
            try {
                env.emplace(_server->_getJvm());
            } catch (...) {
                // Not attached: the call is left running, uninterrupted.
            }
            lock.lock();
            continue;
        }
        // Under the worker's lock: the worker's next look at its phase comes
        // after the interrupt, so that it clears the interrupt before any
        // later call can see it.
        worker->phase = Phase::ABANDONED;
        _late.fetch_add(1);
        if (phase == Phase::RUNNING && env) {
            KwJavaThread::interrupt(*env, worker->javaThread.get());
        }
        lock.unlock();
        try {
            env.reset();
        } catch (...) {
            // A refused detach: the timeout is what the caller must hear.
        }
        return false;
    }
    std::exception_ptr failure = std::move(worker->failure);
    worker->failure = nullptr;
    worker->phase = Phase::IDLE;
    const bool ending = worker->ending;
    lock.unlock();
    try {
        env.reset();
    } catch (...) {
        // A refused detach of the caller: the call's own outcome counts.
    }
    if (!ending) {
        _putBack(worker);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return true;
}

std::shared_ptr<KwTimedCalls::Worker> KwTimedCalls::_acquire() {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_idle.empty()) {
            std::shared_ptr<Worker> worker = std::move(_idle.back());
            _idle.pop_back();
            return worker;
        }
        ++_workers;
    }
    std::shared_ptr<Worker> worker = std::make_shared<Worker>();
    try {
        std::thread(&KwTimedCalls::_work, shared_from_this(), worker).detach();
    } catch (...) {
        _workerEnded();
        throw KwServerJniSupportException("Cannot start a worker thread for a timed call.");
    }
    return worker;
}

void KwTimedCalls::_putBack(const std::shared_ptr<Worker>& worker) {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_closed && _idle.size() < static_cast<size_t>(IDLE_WORKER_LIMIT)) {
            _idle.push_back(worker);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(worker->lock);
        worker->ending = true;
    }
    worker->changed.notify_all();
}

bool KwTimedCalls::_lateEnded(const std::shared_ptr<Worker>& worker, bool reusable) {
    std::unique_ptr<KwInvocationJniServer> last;
    bool keep = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        const int late = _late.fetch_sub(1) - 1;
        if (_closed) {
            if (late == 0) {
                last = std::move(_orphan);
            }
        } else if (reusable && _idle.size() < static_cast<size_t>(IDLE_WORKER_LIMIT)) {
            _idle.push_back(worker);
            keep = true;
        }
    }
    // The last late call of a closed server shuts the Java server down, here
    // on its worker, which is attached; the destructor lets nothing escape.
    last.reset();
    return keep;
}

void KwTimedCalls::_workerEnded() {
    {
        std::lock_guard<std::mutex> guard(_lock);
        --_workers;
    }
    _workersChanged.notify_all();
}

void KwTimedCalls::_work(std::shared_ptr<KwTimedCalls> calls, std::shared_ptr<Worker> worker) {
    Worker& w = *worker;
    std::optional<KwEnv> env;
    try {
        // No VM handle outlives the worker's KwEnv: this object may be freed
        // last, on this thread, after the server's close has returned, and
        // the VM must then be gone with the server, on the closing thread.
        attachAsDaemon(calls->_server->_getJvm());
        env.emplace(calls->_server->_getJvm());
        w.javaThread = KwJavaThread::newGlobalCurrent(*env);
    } catch (...) {
        // The call handed over fails with the reason; the worker ends.
        const std::exception_ptr failure = std::current_exception();
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            w.ending = true;
            abandoned = w.phase == Phase::ABANDONED;
            if (w.phase == Phase::QUEUED) {
                w.failure = failure;
                w.phase = Phase::DONE;
            }
        }
        w.changed.notify_all();
        if (abandoned) {
            calls->_lateEnded(worker, false);
        }
        try {
            env.reset();
        } catch (...) {
            // Nobody is left to tell of a refused detach.
        }
        calls->_workerEnded();
        return;
    }
    JNIEnv_* const jni = *env;
    for (;;) {
        Task task = nullptr;
        void* context = nullptr;
        {
            std::unique_lock<std::mutex> lock(w.lock);
            w.changed.wait(lock, [&w] {
                return w.phase == Phase::QUEUED || w.phase == Phase::ABANDONED || w.ending;
            });
            if (w.phase == Phase::ABANDONED) {
                // Given up before this worker took it: it never started.
                w.phase = Phase::IDLE;
                lock.unlock();
                if (calls->_lateEnded(worker, true)) {
                    continue;
                }
                break;
            }
            if (w.phase != Phase::QUEUED) {
                break;
            }
            w.phase = Phase::PREPARING;
            task = w.task;
            context = w.context;
        }
        std::exception_ptr failure;
        Gate gate(w);
        try {
            task(context, *calls->_server, jni, gate);
        } catch (...) {
            failure = std::current_exception();
        }
        bool late = false;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            late = w.phase == Phase::ABANDONED;
            if (late) {
                w.phase = Phase::IDLE;
            } else {
                w.failure = std::move(failure);
                w.phase = Phase::DONE;
            }
        }
        if (!late) {
            w.changed.notify_all();
        }
        // A late failure is released here, on the worker, and told to nobody.
        failure = nullptr;
        if (jni->ExceptionCheck()) {
            jni->ExceptionClear();
        }
        // Whoever set it (the service, its server, the deadline), an
        // interrupt belongs to the call that just ended.
        KwJavaThread::clearInterrupt(jni);
        if (late && !calls->_lateEnded(worker, true)) {
            break;
        }
    }
    w.javaThread.reset(jni);
    try {
        env.reset();
    } catch (...) {
        // Nobody is left to tell of a refused detach.
    }
    calls->_workerEnded();
}

std::unique_ptr<KwInvocationJniServer> KwTimedCalls::close(
    std::unique_ptr<KwInvocationJniServer> server) {
    std::vector<std::shared_ptr<Worker>> idle;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _closed = true;
        idle.swap(_idle);
        if (_late.load() > 0) {
            _orphan = std::move(server);
        }
    }
    for (const std::shared_ptr<Worker>& worker : idle) {
        {
            std::lock_guard<std::mutex> guard(worker->lock);
            worker->ending = true;
        }
        worker->changed.notify_all();
    }
    // The idle workers end at once; waiting for them lets each give its VM
    // handle back before the server's goes. Late workers are not waited for.
    std::unique_lock<std::mutex> lock(_lock);
    _workersChanged.wait_for(lock, std::chrono::milliseconds(CLOSE_WAIT_MILLISECONDS),
                             [this] { return _workers <= _late.load(); });
    return server;
}
