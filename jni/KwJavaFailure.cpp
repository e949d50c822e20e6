#include "KwJavaFailure.h"

#include "KwLocalRef.h"
#include "KwMessagePieces.h"

#include <typeinfo>
#include <utility>

namespace {

using Kind = KwJavaFailure::Kind;

const Kind TABLE_KINDS[] = {
    Kind::SERVICE_SESSION,
    Kind::SERVICE,
    Kind::LOCAL_SERVER,
    Kind::SERVER,
    Kind::SERVICE_SESSION_RUNTIME,
    Kind::SERVICE_RUNTIME,
    Kind::LOCAL_SERVER_RUNTIME,
    Kind::SERVER_RUNTIME,
};
// Two trees of four, each ending in its root.
const size_t TREE_SIZE = 4;

// The cached Java class of a kind's native class; null while not loaded.
_jclass* javaClassOf(Kind kind) {
    return KwJavaFailure::_visitClass(kind, [](auto* type) -> _jclass* {
        using Exception = std::remove_pointer_t<decltype(type)>;
        if constexpr (std::is_same_v<Exception, KwJavaException>) {
            return nullptr;
        } else {
            return Exception::getJavaClass();
        }
    });
}

bool isOf(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable, Kind kind) {
    // A class that is not loaded (yet) matches nothing.
    _jclass* javaClass = javaClassOf(kind);
    return javaClass != nullptr && jvm.isInstance(env, throwable, javaClass);
}

// The kind whose Java class the throwable is the first instance of.
Kind kindOf(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable) {
    // Each tree's root first: a throwable outside both, the common case
    // among failures that are not the server's own, costs two instance
    // tests instead of eight.
    for (const Kind* tree = TABLE_KINDS; tree != std::end(TABLE_KINDS); tree += TREE_SIZE) {
        const Kind root = tree[TREE_SIZE - 1];
        if (!isOf(jvm, env, throwable, root)) {
            continue;
        }
        for (const Kind* kind = tree; *kind != root; ++kind) {
            if (isOf(jvm, env, throwable, *kind)) {
                return *kind;
            }
        }
        return root;
    }
    return Kind::OTHER;
}

const std::type_info& typeOf(Kind kind) {
    return KwJavaFailure::_visitClass(kind, [](auto* type) -> const std::type_info& {
        return typeid(std::remove_pointer_t<decltype(type)>);
    });
}

// The kind of an exception's own class, or of the closest class of the
// table for a class outside it. Needs no call into the VM.
Kind kindOf(const KwJavaException& exception) {
    const std::type_info& type = typeid(exception);
    for (Kind kind : TABLE_KINDS) {
        if (type == typeOf(kind)) {
            return kind;
        }
    }
    if (type != typeid(KwJavaException)) {
        for (Kind kind : TABLE_KINDS) {
            const bool isA = KwJavaFailure::_visitClass(kind, [&exception](auto* type) {
                using Exception = std::remove_pointer_t<decltype(type)>;
                return dynamic_cast<const Exception*>(&exception) != nullptr;
            });
            if (isA) {
                return kind;
            }
        }
    }
    return Kind::OTHER;
}

}  // namespace

KwJavaFailure::KwJavaFailure(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                             std::unique_ptr<char[]> contextMessage)
    : _kind(Kind::OTHER), _contextMessage(std::move(contextMessage)) {
    // The wrapper refuses a null throwable before the class is looked for.
    _wrappedThrowable.reset(new KwWrappedThrowable(jvm, env, throwable));
    _kind = kindOf(jvm, env, throwable);
}

__attribute__((noinline)) KwJavaFailure KwJavaFailure::_takePending(
    const KwJvm& jvm, JNIEnv_* env, const KwMessagePieces& message) {
    // Cleared first: no other JNI call may run while it is pending.
    KwLocalRef<_jthrowable*> throwable(env, env->ExceptionOccurred());
    env->ExceptionClear();
    return KwJavaFailure(jvm, env, throwable.get(), message.join(env));
}

KwJavaException* KwJavaFailure::create() {
    return _visitClass(_kind, [this](auto* type) -> KwJavaException* {
        using Exception = std::remove_pointer_t<decltype(type)>;
        // Allocated before the parts are released, so a failed allocation
        // loses nothing.
        return new Exception(_wrappedThrowable.release(), _contextMessage.release());
    });
}

void KwJavaFailure::throwCopy(std::unique_ptr<KwJavaException> exception) {
    const Kind kind = kindOf(*exception);
    if (kind != Kind::OTHER) {
        _visitClass(kind, [&exception](auto* type) {
            using Exception = std::remove_pointer_t<decltype(type)>;
            throw Exception(std::move(static_cast<Exception&>(*exception)));
        });
    }
    throw KwJavaException(std::move(*exception));
}
