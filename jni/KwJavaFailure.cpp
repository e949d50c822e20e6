#include "KwJavaFailure.h"

#include "KwLocalRef.h"
#include "KwMessagePieces.h"

#include <cstddef>
#include <typeinfo>
#include <utility>

namespace {

using Kind = KwJavaFailure::Kind;
using Table = KwJavaExceptionTable;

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

// The kind of the most derived class of the table whose Java class the
// throwable is an instance of.
Kind kindOfThrowable(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable) {
    // Each tree's root first: a throwable outside every tree, the common
    // case among failures that are not the server's own, costs one instance
    // test a tree (two) instead of one a class (eight). Within the tree, the
    // list backwards: each class before its base.
    for (std::size_t r = 0; r < Table::SIZE; ++r) {
        const Kind root = Table::kindAt(r);
        if (Table::baseOf(root) != Kind::OTHER || !isOf(jvm, env, throwable, root)) {
            continue;
        }
        for (std::size_t i = Table::SIZE; --i > r;) {
            const Kind kind = Table::kindAt(i);
            if (Table::rootOf(kind) == root && isOf(jvm, env, throwable, kind)) {
                return kind;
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

}  // namespace

KwJavaFailure::KwJavaFailure(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                             std::unique_ptr<char[]> contextMessage)
    : _kind(Kind::OTHER), _contextMessage(std::move(contextMessage)) {
    // The wrapper refuses a null throwable before the class is looked for.
    _wrappedThrowable.reset(new KwWrappedThrowable(jvm, env, throwable));
    _kind = kindOfThrowable(jvm, env, throwable);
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

Kind KwJavaFailure::kindOf(const KwJavaException& exception) noexcept {
    const std::type_info& type = typeid(exception);
    for (std::size_t i = 0; i < Table::SIZE; ++i) {
        const Kind kind = Table::kindAt(i);
        if (type == typeOf(kind)) {
            return kind;
        }
    }
    if (type != typeid(KwJavaException)) {
        // The list backwards, each class before its base: the first class
        // the exception is of is the closest.
        for (std::size_t i = Table::SIZE; i-- > 0;) {
            const Kind kind = Table::kindAt(i);
            const bool isA = _visitClass(kind, [&exception](auto* type) {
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
