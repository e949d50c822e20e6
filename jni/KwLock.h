#ifndef KW_LOCK_H
#define KW_LOCK_H

#include "KwJniServerDefs.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

// The thread identifier that names no thread: zero, which no POSIX thread of
// the platform ever has.
extern const pthread_t KwLock_NO_THREAD;

// A class lock: a recursive lock whose state is three static members of the
// class that owns it (the mutex, its owner and the owner's hold count).
// Constructing a KwLock acquires the lock and destroying it releases it, so a
// region left by an exception releases exactly once. Each class takes its
// lock through one helper of its own (KwJvm::_lockDefaultVM,
// KwEnv::_lockEnvTable).
//
// The order of the library's two class locks: where both are held (the
// teardown of the last VM handle), the default VM lock of KwJvm is taken
// first and the attachment lock of KwEnv inside it. No lock is taken while
// the attachment lock is held: a KwEnv takes or gives back its VM handle (and
// with it the default VM lock) only outside the attachment lock.
class KwLock {
public:
    typedef std::atomic<pthread_t> Owner;

    KwLock(pthread_mutex_t& mutex, Owner& owner, int32_t& ownerRefCount)
        : _mutex(mutex), _owner(owner), _ownerRefCount(ownerRefCount) {
        acquire(mutex, owner, ownerRefCount);
    }
    ~KwLock() { release(_mutex, _owner, _ownerRefCount); }

    KwLock(const KwLock&) = delete;
    KwLock& operator=(const KwLock&) = delete;

    // Waits for `condition`, giving the lock up completely meanwhile (whatever
    // the hold count) and taking it back with the same hold count afterwards.
    void wait(pthread_cond_t& condition);

    static void create(pthread_mutex_t& mutex, Owner& owner, int32_t& ownerRefCount);
    static void destroy(pthread_mutex_t& mutex);

    static void acquire(pthread_mutex_t& mutex, Owner& owner, int32_t& ownerRefCount) {
        const pthread_t self = pthread_self();
        // Only the owner ever writes its own identifier here, so a thread
        // reads its own identifier exactly when it holds the lock.
        const pthread_t current = owner.load(std::memory_order_relaxed);
        if (current == KwLock_NO_THREAD || !pthread_equal(self, current)) {
            pthread_mutex_lock(&mutex);
            owner.store(self, std::memory_order_relaxed);
        }
        ++ownerRefCount;
    }

    static void release(pthread_mutex_t& mutex, Owner& owner, int32_t& ownerRefCount) {
        if (--ownerRefCount == 0) {
            owner.store(KwLock_NO_THREAD, std::memory_order_relaxed);
            pthread_mutex_unlock(&mutex);
        }
    }

private:
    pthread_mutex_t& _mutex;
    Owner& _owner;
    int32_t& _ownerRefCount;
};

#endif
