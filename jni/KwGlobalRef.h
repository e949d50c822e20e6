#ifndef KW_GLOBAL_REF_H
#define KW_GLOBAL_REF_H

#include "KwJniServerDefs.h"
#include "KwServerJniSupportException.h"

#include <jni.h>

#include <type_traits>
#include <utility>

// Owns one JNI global reference (a weak global one when `Weak`): the one
// owner of a Java object that the library keeps beyond a call. It moves and
// never copies; a second reference to the same object is a new owner made
// from get().
//
// The owner is given the environment it releases with, because which one
// may be used is its holder's to know: the calling thread's for an object
// (attached for the release through KwEnv), the VM's own for what the
// support classes keep, none at all in a child of fork() or once the VM is
// gone. Its destructor therefore makes no JNI call: an owner still holding
// a reference as it goes leaves it, which is what the holder decided when
// it had no environment to give it back with (and what the support classes'
// references do when the process ends with the VM running, where no call
// into the VM may be made any more). A holder whose constructor can fail
// after taking a reference delegates to a constructor that completes first,
// so that its own destructor gives the reference back.
template <typename T, bool Weak = false>
class KwGlobalRef {
public:
    constexpr KwGlobalRef() noexcept = default;
    // A new reference of the calling thread's `env` to `object`; an empty
    // owner for a null object. A reference the VM cannot make (out of
    // memory) is a KwServerJniSupportException, with nothing left pending.
    KwGlobalRef(JNIEnv_* env, T object)
        : _ref(object == nullptr ? nullptr : static_cast<T>(_make(env, object))) {}
    // Takes over a reference made elsewhere, which nobody else deletes.
    static KwGlobalRef adopt(T ref) noexcept {
        KwGlobalRef owner;
        owner._ref = ref;
        return owner;
    }

    KwGlobalRef(KwGlobalRef&& other) noexcept : _ref(other._ref) { other._ref = nullptr; }
    // Takes over other's reference; the one this owner held, if any, goes
    // to other (whose holder gives it back), so that none is ever lost: an
    // owner is assigned to while it is empty.
    KwGlobalRef& operator=(KwGlobalRef&& other) noexcept {
        std::swap(_ref, other._ref);
        return *this;
    }
    KwGlobalRef(const KwGlobalRef&) = delete;
    KwGlobalRef& operator=(const KwGlobalRef&) = delete;
    // No JNI call (see above): trivial, so that the support classes' static
    // owners are never destroyed with code at all.
    ~KwGlobalRef() = default;

    // A load: what every call reads (the server's object and class).
    T get() const noexcept { return _ref; }
    explicit operator bool() const noexcept { return _ref != nullptr; }

    // Deletes the reference, if any, with `env`, an environment of the
    // calling thread; the owner is empty afterwards, so a second reset gives
    // nothing back twice. Safe with a Java exception pending.
    void reset(JNIEnv_* env) noexcept {
        if (_ref != nullptr) {
            if (Weak) {
                env->DeleteWeakGlobalRef(static_cast<jweak>(_ref));
            } else {
                env->DeleteGlobalRef(_ref);
            }
            _ref = nullptr;
        }
    }
    // Hands the reference over to the caller, who deletes it.
    T release() noexcept {
        T ref = _ref;
        _ref = nullptr;
        return ref;
    }
    // Gives the reference up without a call, for a holder that must not
    // reach the VM (a child of fork(), a VM that is not this one).
    void leave() noexcept { _ref = nullptr; }

private:
    static _jobject* _make(JNIEnv_* env, _jobject* object) {
        _jobject* ref = Weak ? env->NewWeakGlobalRef(object) : env->NewGlobalRef(object);
        if (ref == nullptr) {
            env->ExceptionClear();
            throw KwServerJniSupportException("Cannot create a global reference. Out of memory.");
        }
        return ref;
    }

    T _ref = nullptr;
};

template <typename T>
using KwWeakGlobalRef = KwGlobalRef<T, true>;

// What the statics rely on: nothing runs when the process ends, and reading
// one costs what reading the raw reference did.
static_assert(std::is_trivially_destructible<KwGlobalRef<_jobject*>>::value &&
                  sizeof(KwGlobalRef<_jobject*>) == sizeof(_jobject*),
              "an owner is the reference alone");

#endif
