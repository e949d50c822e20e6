#ifndef KW_LOCAL_REF_H
#define KW_LOCAL_REF_H

#include "KwJniServerDefs.h"

#include <jni.h>

// Owns one JNI local reference of the calling thread and deletes it when it
// goes out of scope, so that no exception path leaks a local reference.
template <typename T>
class KwLocalRef {
public:
    KwLocalRef(JNIEnv_* env, T ref) noexcept : _env(env), _ref(ref) {}
    ~KwLocalRef() { reset(); }

    KwLocalRef(const KwLocalRef&) = delete;
    KwLocalRef& operator=(const KwLocalRef&) = delete;

    T get() const noexcept { return _ref; }
    explicit operator bool() const noexcept { return _ref != nullptr; }

    // Deletes the reference held and holds `ref` instead.
    void reset(T ref = nullptr) noexcept {
        if (_ref != nullptr) {
            _env->DeleteLocalRef(_ref);
        }
        _ref = ref;
    }

    // Hands the reference over to the caller, who deletes it.
    T release() noexcept {
        T ref = _ref;
        _ref = nullptr;
        return ref;
    }

private:
    JNIEnv_* _env;
    T _ref;
};

#endif
