#include "KwLock.h"

const pthread_t KwLock_NO_THREAD = pthread_t();

void KwLock::create(pthread_mutex_t& mutex, Owner& owner, int32_t& ownerRefCount) {
    owner.store(KwLock_NO_THREAD, std::memory_order_relaxed);
    ownerRefCount = 0;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    // The locked regions are a few instructions long and every service call
    // passes through them: when threads meet there, spinning for a moment is
    // far cheaper than sleeping in the kernel and being woken.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void KwLock::destroy(pthread_mutex_t& mutex) {
    pthread_mutex_destroy(&mutex);
}

void KwLock::wait(pthread_cond_t& condition) {
    const int32_t held = _ownerRefCount;
    _ownerRefCount = 0;
    _owner.store(KwLock_NO_THREAD, std::memory_order_relaxed);
    pthread_cond_wait(&condition, &_mutex);
    _owner.store(pthread_self(), std::memory_order_relaxed);
    _ownerRefCount = held;
}
