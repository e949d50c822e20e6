#include "kwjni_stack.h"

#include <KwJniServer/KwServerJniSupportException.h>

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One thread's stand-in: it waits for a task, runs it, says so, and waits
// for the next, until it is told to end. Only its owner hands it tasks, one
// at a time, and waits for each, so a task is never queued behind another
// thread's, and the calls of one host thread keep one thread for the VM
// (the VM they created is destroyed by their last close, as on the host
// thread's own stack).
class StandIn {
public:
    StandIn() : _thread([this] { serve(); }) {}
    ~StandIn() {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _ending = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // False in a child of fork(): the stand-in's thread stayed in the parent.
    bool ofThisProcess() const { return _process == getpid(); }

    void run(void (*task)(void*) noexcept, void* context) {
        std::unique_lock<std::mutex> lock(_lock);
        _task = task;
        _context = context;
        // Notified with the lock released, so that the stand-in does not wake
        // only to wait for it.
        lock.unlock();
        _changed.notify_all();
        lock.lock();
        _changed.wait(lock, [this] { return _task == nullptr; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(_lock);
        for (;;) {
            _changed.wait(lock, [this] { return _ending || _task != nullptr; });
            if (_task == nullptr) {
                return;
            }
            void (*const task)(void*) noexcept = _task;
            lock.unlock();
            task(_context);
            lock.lock();
            _task = nullptr;
            lock.unlock();
            _changed.notify_all();
            lock.lock();
        }
    }

    const pid_t _process = getpid();
    std::mutex _lock;
    std::condition_variable _changed;
    void (*_task)(void*) noexcept = nullptr;
    void* _context = nullptr;
    bool _ending = false;
    // Last: it starts once the rest is made.
    std::thread _thread;
};

// The calling thread's stand-in, ended with the thread. A child of fork()
// has a copy of the forking thread's slot but not the stand-in's thread: it
// leaves the parent's stand-in alone, and makes one of its own if it needs one.
class StandInSlot {
public:
    StandInSlot() = default;
    StandInSlot(const StandInSlot&) = delete;
    StandInSlot& operator=(const StandInSlot&) = delete;
    ~StandInSlot() { leaveParents(); }

    StandIn& get() {
        leaveParents();
        if (!_standIn) {
            try {
                _standIn.reset(new StandIn);
            } catch (...) {
                throw KwServerJniSupportException(
                    "Cannot start a thread for a call made on a stack that is not the thread's "
                    "own.");
            }
        }
        return *_standIn;
    }

private:
    // Ending it would wait for a thread that is not in this process.
    void leaveParents() {
        if (_standIn && !_standIn->ofThisProcess()) {
            (void)_standIn.release();
        }
    }

    std::unique_ptr<StandIn> _standIn;
};

thread_local StandInSlot standIn;

}  // namespace

namespace kwcapi {

bool learnOwnStack(std::uintptr_t frame) noexcept {
    StackBounds bounds = {0, UINTPTR_MAX};
    // glibc reads the main thread's stack from the process's mappings and
    // its stack limit, and every other thread's from the thread itself.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0 && size > 0) {
            bounds.low = reinterpret_cast<std::uintptr_t>(low);
            bounds.high = bounds.low + size;
        }
        pthread_attr_destroy(&attributes);
    }
    ownStack = bounds;
    return frame - bounds.low < bounds.high - bounds.low;
}

void runOnStandIn(void (*task)(void* context) noexcept, void* context) {
    standIn.get().run(task, context);
}

}  // namespace kwcapi
