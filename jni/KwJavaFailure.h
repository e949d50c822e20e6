#ifndef KW_JAVA_FAILURE_H
#define KW_JAVA_FAILURE_H

#include "KwJniServerDefs.h"
#include "KwJavaException.h"
#include "KwJavaExceptionTable.h"
// Every class of KW_JAVA_EXCEPTION_TABLE, complete for the throw by kind.
#include "KwLocalServerJavaException.h"
#include "KwLocalServerJavaRuntimeException.h"
#include "KwServerJavaException.h"
#include "KwServerJavaRuntimeException.h"
#include "KwServiceJavaException.h"
#include "KwServiceJavaRuntimeException.h"
#include "KwServiceSessionJavaException.h"
#include "KwServiceSessionJavaRuntimeException.h"

#include <jni.h>

#include <memory>
#include <type_traits>

class KwMessagePieces;

// A Java failure taken from the VM and not yet a native exception: its
// throwable, wrapped, its context message and the native class that the
// throwable maps to. The one owner makes the exception on the heap, throws
// it, or hands its parts over to be thrown; dropped, it lets go of the
// throwable.
//
// Public for its parts and their throw alone, which the string-data server's
// entry points inline into the host's code; hosts use neither.
class KW_API KwJavaFailure {
public:
    // The native class that a throwable maps to: a class of
    // KW_JAVA_EXCEPTION_TABLE, or OTHER for KwJavaException itself.
    using Kind = KwJavaExceptionTable::Kind;

    // A failure's parts, handed over to be thrown. Nothing in them has a
    // destructor, so a frame that holds them has nothing to clean up.
    struct Parts {
        Kind kind;
        KwWrappedThrowable* wrappedThrowable;
        char* contextMessage;
        explicit operator bool() const noexcept { return wrappedThrowable != nullptr; }
    };

    KwJavaFailure() noexcept : _kind(Kind::OTHER) {}
    // Takes released parts back over (empty ones make an empty owner).
    explicit KwJavaFailure(Parts parts) noexcept
        : _kind(parts.kind),
          _wrappedThrowable(parts.wrappedThrowable),
          _contextMessage(parts.contextMessage) {}
    // The failure of a throwable that is not pending; the caller keeps its
    // reference. `contextMessage` is in the global array storage of
    // exception texts (null for none).
    KwJavaFailure(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                  std::unique_ptr<char[]> contextMessage);

    // The one way to take a pending Java exception: clears it and returns
    // its failure with the message joined from `message`; empty when no
    // exception is pending. The check is inline; the taking is not, so that
    // a call that did not fail stays small.
    static KwJavaFailure take(const KwJvm& jvm, JNIEnv_* env, const KwMessagePieces& message) {
        if (!env->ExceptionCheck()) {
            return KwJavaFailure();
        }
        return _takePending(jvm, env, message);
    }

    explicit operator bool() const noexcept { return _wrappedThrowable != nullptr; }

    // A new heap exception of the failure's class, owned by the caller; this
    // owner is left empty.
    KwJavaException* create();
    // Hands the parts over, for throwParts; this owner is left empty.
    Parts release() noexcept {
        return {_kind, _wrappedThrowable.release(), _contextMessage.release()};
    }

    // Calls `visit` with a null pointer of the native class of `kind`.
    template <typename Visit>
    __attribute__((always_inline)) static decltype(auto) _visitClass(Kind kind, Visit&& visit) {
        switch (kind) {
#define KW_JAVA_FAILURE_VISIT(kind, Class, ...) \
    case Kind::kind:                            \
        return visit(static_cast<Class*>(nullptr));
            KW_JAVA_EXCEPTION_TABLE(KW_JAVA_FAILURE_VISIT)
#undef KW_JAVA_FAILURE_VISIT
            case Kind::OTHER:
                break;
        }
        return visit(static_cast<KwJavaException*>(nullptr));
    }

    // Throws the exception made of non-empty parts as its class. Always
    // inlined, in Debug builds too, so that the throw is made from the
    // caller's own frame: the string-data server's entry points throw with
    // no other frame of the library between the throw and the host's
    // handler.
    [[noreturn]] __attribute__((always_inline)) static void throwParts(Parts parts) {
        if (parts.kind != Kind::OTHER) {
            _visitClass(
                parts.kind, [&parts](auto* type) __attribute__((always_inline)) {
                    using Exception = std::remove_pointer_t<decltype(type)>;
                    throw Exception(parts.wrappedThrowable, parts.contextMessage);
                });
        }
        throw KwJavaException(parts.wrappedThrowable, parts.contextMessage);
    }

    // Takes `exception` over and throws a copy of it as its own class, or as
    // the closest class of the table for a class outside it.
    [[noreturn]] static void throwCopy(std::unique_ptr<KwJavaException> exception);

    // The kind of an exception's own class, or of the closest class of the
    // table for a class outside it (a host's subclass). Asks no Java.
    static Kind kindOf(const KwJavaException& exception) noexcept;

private:
    // Exported: take() is inline.
    static KwJavaFailure _takePending(const KwJvm& jvm, JNIEnv_* env,
                                      const KwMessagePieces& message);

    Kind _kind;
    std::unique_ptr<KwWrappedThrowable> _wrappedThrowable;
    std::unique_ptr<char[]> _contextMessage;
};

#endif
