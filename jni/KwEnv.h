#ifndef KW_ENV_H
#define KW_ENV_H

#include "KwJniServerDefs.h"
#include "KwHashable.h"
#include "KwJvm.h"

#include <jni.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>

class KwHashtable;
class KwLock;

// Scoped attachment of the calling thread to the default VM. Nested KwEnv
// objects on one thread are counted, and destroying the outermost one
// detaches the thread again (never the VM's own thread). Holding a KwEnv
// around a loop of calls therefore saves an attach and a detach per call.
//
// The outermost KwEnv of a thread holds a VM handle, which keeps the VM alive
// for it and for every KwEnv nested inside it, and makes the thread's entry
// in the attachment table under the attachment lock. A nested one counts no
// handle of its own and takes no lock: it counts in its thread's entry,
// which it finds through a thread-local pointer, because an entry's count is
// read and changed by its own thread alone.
//
// A KwEnv is used on the thread that made it, as a local object (the KwEnv
// objects of a thread go in the reverse order of their making), and cannot be
// copied. One ended on another thread is refused and left counted: its
// thread's attachment, and the VM handle that attachment relies on, stay.
class KW_API KwEnv {
public:
    explicit KwEnv(const KwJvm& jvm);
    // Throws "Cannot detach current thread from JVM." when the VM refuses to
    // detach, and KwServerJniSupportException when it ends on a thread other
    // than its own, unless another exception is already unwinding through it.
    virtual ~KwEnv() noexcept(false);

    KwEnv(const KwEnv&) = delete;
    KwEnv& operator=(const KwEnv&) = delete;

    operator JNIEnv_*() const { return _env; }

    // How a destructor gives Java references back: `release` runs with the
    // calling thread's environment, attached for it if need be. Nothing
    // escapes, and `release` does not run where no environment can be had
    // (a child of fork(), a thread the VM refuses, no VM), which leaves what
    // it would give back; a refused detach comes after it has run.
    template <typename Release>
    static void _release(const KwJvm& jvm, Release release) noexcept {
        try {
            KwEnv env(jvm);
            release(static_cast<JNIEnv_*>(env));
        } catch (...) {
            // Nothing may leave a destructor.
        }
    }

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    static void initStatics();
    static void destroyStatics();

    // One entry of the attachment table, keyed by the thread's environment;
    // the same object serves as key and value.
    // Each entry on a cache line of its own: a thread changes its count on
    // every KwEnv, and must not disturb the entries of other threads.
    class alignas(64) EnvTableEntry final : public KwHashable {
    public:
        explicit EnvTableEntry(JNIEnv_* env) : _count(1), _env(env) {}

        const char* getClassName() const override;
        boolean_t equals(const KwHashable& other) const override;
        int hashCode() const override;

        int32_t getCount() const { return _count.load(std::memory_order_relaxed); }
        JNIEnv_* getEnv() const { return _env; }

    private:
        friend class KwEnv;
        // Written by the entry's own thread alone (see add); atomic so that
        // others may read it.
        void add(int32_t delta) {
            _count.store(_count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
        }
        std::atomic<int32_t> _count;
        JNIEnv_* _env;
        // The VM handle of an outermost KwEnv that ended while others still
        // counted here, so that the VM outlives the attachment; changed under
        // the attachment lock.
        std::optional<KwJvm> _jvm;
    };

protected:
    // The table and its lock share a cache line of their own (see KwEnv.cpp),
    // hence references.
    static KwHashtable*& _envTable;
    static pthread_mutex_t& _envClassLock;
    static std::atomic<pthread_t>& _envClassLock_owner;
    static int32_t& _envClassLock_ownerRefCount;

private:
    // Inline in KwEnv.cpp, its only user: every KwEnv takes the lock twice.
    static KwLock _lockEnvTable();
    // Counts this KwEnv in the attachment table; true for the thread's first.
    bool _count();
    // Uncounts this KwEnv; returns true when it was the thread's last one.
    bool _uncount();
    // The end of a KwEnv on a thread that does not own it.
    void _refuseEndElsewhere();
    // Gives this KwEnv's VM handle, if it holds one, to its entry (under the
    // attachment lock).
    void _keepHandle();

    // Set in the outermost KwEnv of the thread only.
    std::optional<KwJvm> _jvm;
    JNIEnv_* _env;
    // The thread's entry, in which this KwEnv is counted.
    EnvTableEntry* _entry;
    // The thread that made it (its number, never reused).
    uint64_t _thread;
    // Exceptions in flight when this KwEnv was made (kept by the outermost
    // one, which detaches): more at destruction means the destructor runs
    // during unwinding and must not throw.
    int _uncaughtExceptions;
};

#endif
