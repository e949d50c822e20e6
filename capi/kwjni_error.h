#ifndef KW_CAPI_KWJNI_ERROR_H
#define KW_CAPI_KWJNI_ERROR_H

// The error objects of the C interface, and how a C function turns whatever
// it caught into one. Internal to the library.

#include "kwjni_stack.h"

#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJavaFailure.h>
#include <KwJniServer/kwjni.h>

#include <memory>
#include <vector>

class KwJavaException;

struct kw_error {
    struct Source {
        std::unique_ptr<char[]> className;
        std::unique_ptr<char[]> message;
    };

    // The most classes an error object is of: the library's deepest class
    // and its bases, or a standard type and its bases.
    static constexpr int MAX_CLASSES = 5;

    // Literals: the native class first, then each class it derives from.
    const char* classes[MAX_CLASSES] = {};
    int classCount = 0;
    std::unique_ptr<char[]> javaClass;
    std::unique_ptr<char[]> message;
    std::unique_ptr<char[]> stackTrace;
    std::unique_ptr<char[]> serverId;
    std::unique_ptr<char[]> serviceId;
    std::unique_ptr<char[]> serviceName;
    std::unique_ptr<char[]> clientContext;
    std::vector<Source> sources;
    // The chain goes on past the last source kept, or could not be followed.
    bool sourcesCut = false;
};

namespace kwcapi {

// The error object for the exception being handled, with every text it was
// possible to read. Never fails: without memory for a new object it returns
// a shared one, "std::bad_alloc" without texts, which kw_error_free leaves.
// Called only inside a catch block.
kw_error* errorOfCurrentException() noexcept;

// A new error object for a Java exception that was returned, not thrown
// (the monitored servers' queue); the same rules.
kw_error* errorOfJavaException(KwJavaException& exception) noexcept;

// A new error object for the failure of a service that came back as parts
// instead of a throw, which it takes over; the same rules.
kw_error* errorOfFailure(KwJavaFailure::Parts failure) noexcept;

// The value of an untimed invocation's outcome, or, when the service failed,
// `failed` with its error object stored where the caller asked for one (the
// failure dropped when it did not). No throw: a C++ throw, and the rethrow
// that names what was thrown, would cost more than the call.
template <typename Result>
Result valueOrError(const KwInvocationStringDataServer::Outcome<Result>& outcome, Result failed,
                    kw_error** error) noexcept {
    if (!outcome.failure) {
        return outcome.value;
    }
    if (error != nullptr) {
        *error = errorOfFailure(outcome.failure);
    } else {
        KwJavaFailure dropped(outcome.failure);
    }
    return failed;
}

// Stores the error object for the exception being handled where the caller
// asked for one; nothing is made when it did not. Called only inside a catch
// block.
inline void storeCurrentException(kw_error** error) noexcept {
    if (error != nullptr) {
        *error = errorOfCurrentException();
    }
}

// Refuses an argument of the C function `function` with a
// KwServerIllegalArgumentException "<function>: <problem>" unless `ok`.
void require(bool ok, const char* function, const char* problem);

// Runs `body` and returns what it returns; when it throws, stores the error
// object and returns `failed` instead. Nothing leaves it.
template <typename Result, typename Body>
inline Result caught(kw_error** error, Result failed, Body& body) noexcept {
    try {
        return body();
    } catch (...) {
        storeCurrentException(error);
        return failed;
    }
}

// guarded() on a stack that is not the thread's own: `body` is a copy, made
// on this path alone.
template <typename Result, typename Body>
inline Result handedOver(kw_error** error, Result failed, Body body) noexcept {
    auto handOver = [&] {
        Result result = failed;
        auto call = [&]() noexcept { result = caught(error, failed, body); };
        runOnStandIn(call);
        return result;
    };
    return caught(error, failed, handOver);
}

// The edge of the C functions: caught(), run where JNI may be called. On a
// stack that is not the thread's own, all of it runs on the thread's
// stand-in (kwjni_stack.h), the making of the error object too, since that
// reads Java's texts; only a stand-in that cannot be started is reported
// here, by an error object that needs no VM.
// A body captures by value (the C function's arguments: pointers and
// numbers). The hand-over takes the address of its copy of the body; were
// the arguments captured by reference, that would keep them in memory in
// every call, on the thread's own stack too.
template <typename Result, typename Body>
inline Result guarded(kw_error** error, Result failed, Body body) noexcept {
    if (onOwnStack()) {
        return caught(error, failed, body);
    }
    return handedOver(error, failed, body);
}

// What the C functions whose meaning is the calling thread itself, its enters,
// say on a stack that is not the thread's own: no other thread can stand in.
extern const char* const NOT_ON_OWN_STACK;

// The edge of such a function: refused on a stack that is not the thread's
// own, with a KwServerIllegalArgumentException "<function>: ...".
template <typename Result, typename Body>
inline Result guardedOnThisThread(const char* function, kw_error** error, Result failed,
                                  Body body) noexcept {
    const bool own = onOwnStack();
    auto checked = [&] {
        require(own, function, NOT_ON_OWN_STACK);
        return body();
    };
    return caught(error, failed, checked);
}

// Refuses a text that is not standard UTF-8, naming it as `what` (and its
// number from 1 when it is one of several).
void checkText(const char* text, const char* what, int number = 0);

}  // namespace kwcapi

#endif
