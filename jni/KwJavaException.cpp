#include "KwJavaException.h"

#include "KwEnv.h"
#include "KwKeptString.h"
#include "KwLocalServerJavaException.h"
#include "KwLocalServerJavaRuntimeException.h"
#include "KwServiceSessionJavaException.h"
#include "KwServiceSessionJavaRuntimeException.h"
#include "KwStringUtil.h"
#include "KwWrappedExceptionSupport.h"

#include <cxxabi.h>

#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace {

// Makes the native exception of class T for a throwable.
template <class T>
KwJavaException* create(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                        const char* message) {
    return new T(jvm, env, throwable, message);
}

template <class T>
void destroyThrown(void* thrown) {
    static_cast<T*>(thrown)->~T();
}

// Throws the heap exception by value as T, having deleted it. This is what
// `throw T(std::move(*typed))` does, but a throw must not leave a cleanup
// behind in its own frame (such as an owner of the heap object): the
// unwinder's stop at every cleanup on the way out costs about as much as the
// throw itself.
template <class T>
[[noreturn]] void throwAs(T* typed) {
    void* thrown = __cxxabiv1::__cxa_allocate_exception(sizeof(T));
    // Moves cannot fail: every exception class moves with noexcept.
    static_assert(std::is_nothrow_move_constructible<T>::value, "exceptions move without failing");
    new (thrown) T(std::move(*typed));
    delete typed;
    __cxxabiv1::__cxa_throw(thrown, const_cast<std::type_info*>(&typeid(T)), &destroyThrown<T>);
}

// Throws `exception` by value as T when that is its class.
template <class T>
void throwIfOf(KwJavaException* exception) {
    if (T* typed = dynamic_cast<T*>(exception)) {
        throwAs(typed);
    }
}

// The same for an exception of exactly class T, as createJavaException makes
// them: one comparison instead of a walk of the class hierarchy.
template <class T>
void throwIfExactly(KwJavaException* exception) {
    const KwJavaException& object = *exception;
    if (typeid(object) == typeid(T)) {
        throwAs(static_cast<T*>(exception));
    }
}

// One native class for the server's own Java exceptions.
struct TypedException {
    _jclass* (*javaClass)();
    KwJavaException* (*create)(const KwJvm&, JNIEnv_*, _jthrowable*, const char*);
    void (*throwIfOf)(KwJavaException*);
    void (*throwIfExactly)(KwJavaException*);
};

template <class T>
constexpr TypedException TYPED = {&T::getJavaClass, &create<T>, &throwIfOf<T>, &throwIfExactly<T>};

// Most specific first within each tree and the checked tree before the
// runtime one: the first class that a throwable is an instance of decides
// its native class, and the first class that a native exception is of
// decides the class it is thrown as. Each tree ends in its root, the class
// that every other class of the tree extends.
// clang-format off
const TypedException TYPED_EXCEPTIONS[] = {
    TYPED<KwServiceSessionJavaException>,
    TYPED<KwServiceJavaException>,
    TYPED<KwLocalServerJavaException>,
    TYPED<KwServerJavaException>,
    TYPED<KwServiceSessionJavaRuntimeException>,
    TYPED<KwServiceJavaRuntimeException>,
    TYPED<KwLocalServerJavaRuntimeException>,
    TYPED<KwServerJavaRuntimeException>,
};
// clang-format on
// Two trees of four, each ending in its root.
const size_t TREE_SIZE = 4;
static_assert(std::size(TYPED_EXCEPTIONS) == 2 * TREE_SIZE, "two trees of four classes");

}  // namespace

KwJavaException::KwJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                 const char* message)
    : _toStringFetched(0) {
    _init(message, nullptr, 0);
    _wrappedThrowable.reset(new KwWrappedThrowable(jvm, env, throwable));
}

KwJavaException::KwJavaException(const KwJavaException& other)
    : KwServerException(other), _toStringFetched(0) {
    _init(other._contextMessage.get(), other._className.get(), other._toStringFetched);
    _wrappedThrowable.reset(other._wrappedThrowable->clone());
}

KwJavaException::KwJavaException(KwJavaException&& other) noexcept
    : KwServerException(std::move(other)),
      _wrappedThrowable(std::move(other._wrappedThrowable)),
      _contextMessage(std::move(other._contextMessage)),
      _className(std::move(other._className)),
      _toStringFetched(other._toStringFetched) {}

KwJavaException& KwJavaException::operator=(const KwJavaException& other) {
    if (this != &other) {
        // Everything that can fail first, so a failure leaves this object as it was.
        std::unique_ptr<KwWrappedThrowable> wrapped(other._wrappedThrowable->clone());
        std::unique_ptr<char[]> contextMessage = _copyText(other._contextMessage.get());
        KwPoolArray className(KwStringUtil::copy(other._className.get()));
        KwServerException::operator=(other);
        _wrappedThrowable = std::move(wrapped);
        _contextMessage = std::move(contextMessage);
        _className = std::move(className);
        _toStringFetched = other._toStringFetched;
    }
    return *this;
}

KwJavaException::~KwJavaException() = default;

void KwJavaException::_init(const char* contextMessage, const char* className,
                            boolean_t toStringFetched) {
    _toStringFetched = toStringFetched;
    _contextMessage = _copyText(contextMessage);
    _className.reset(KwStringUtil::copy(className));
}

KwJavaException* KwJavaException::clone() const {
    return new KwJavaException(*this);
}

KwJvm KwJavaException::getJvm() const {
    return _wrappedThrowable->getJvm();
}

const char* KwJavaException::getClassName() {
    const KwJvm jvm = getJvm();
    return KwKeptString::askOnce(
        jvm, _className, [&](JNIEnv_* env) { return jvm.getClassName(env, getThrowable()); });
}

KwPoolArray KwJavaException::_askThrowable(ThrowableText text) const {
    const KwJvm jvm = getJvm();
    return KwKeptString::askString(jvm,
                                   [&](JNIEnv_* env) { return text(jvm, env, getThrowable()); });
}

char* KwJavaException::_withContext(const char* javaText) const {
    if (_contextMessage && javaText != nullptr) {
        return KwStringUtil::concatStrings(_contextMessage.get(), "\n", javaText, nullptr);
    }
    const char* text = javaText != nullptr ? javaText : _contextMessage.get();
    return KwStringUtil::concatStrings(text != nullptr ? text : "", nullptr);
}

const char* KwJavaException::getMessage() {
    if (KwServerException::getMessage() == nullptr) {
        KwPoolArray chars = _askThrowable(&KwWrappedExceptionSupport::getMessage);
        KwPoolArray message(_withContext(chars.get()));
        setMessage(message.get());
    }
    return KwServerException::getMessage();
}

const char* KwJavaException::toString() {
    if (!_toStringFetched) {
        KwPoolArray chars = _askThrowable(&KwWrappedExceptionSupport::toString);
        if (chars) {
            KwPoolArray text(_withContext(chars.get()));
            setToString(text.get());
        }
        _toStringFetched = 1;
    }
    // Without a text from Java, composed from the class name and the message.
    return KwServerException::toString();
}

const char* KwJavaException::getStackTrace() {
    if (KwServerException::getStackTrace() == nullptr) {
        KwPoolArray chars = _askThrowable(&KwWrappedExceptionSupport::getStackTrace);
        setStackTrace(chars.get());
    }
    return KwServerException::getStackTrace();
}

_jthrowable* KwJavaException::getThrowable() const {
    return _wrappedThrowable->getThrowable();
}

KwWrappedThrowable* KwJavaException::getKwWrappedThrowable() const {
    return _wrappedThrowable.get();
}

const KwWrappedThrowable* KwJavaException::getOriginalSourceThrowable() const {
    return _wrappedThrowable->getOriginalSourceThrowable();
}

KwWrappedThrowable* KwJavaException::getNextSourceThrowable() const {
    return _wrappedThrowable->getNextSourceThrowable();
}

boolean_t KwJavaException::isInstance(const char* className) const {
    return _wrappedThrowable->isInstance(className);
}

KwJavaException* KwJavaException::createJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                      _jthrowable* throwable, const char* message) {
    // Each tree's root first: a throwable outside both, the common case
    // among failures that are not the server's own, costs two instance
    // tests instead of eight. A class that is not loaded (yet) matches nothing.
    for (const TypedException* tree = TYPED_EXCEPTIONS; tree != std::end(TYPED_EXCEPTIONS);
         tree += TREE_SIZE) {
        const TypedException& root = tree[TREE_SIZE - 1];
        _jclass* rootClass = root.javaClass();
        if (rootClass == nullptr || !jvm.isInstance(env, throwable, rootClass)) {
            continue;
        }
        for (const TypedException* typed = tree; typed != &root; ++typed) {
            _jclass* javaClass = typed->javaClass();
            if (javaClass != nullptr && jvm.isInstance(env, throwable, javaClass)) {
                return typed->create(jvm, env, throwable, message);
            }
        }
        return root.create(jvm, env, throwable, message);
    }
    return new KwJavaException(jvm, env, throwable, message);
}

void KwJavaException::throwJavaException(const KwJvm&, JNIEnv_*, KwJavaException* exception) {
    // The object's own class is the one its throwable maps to: it was made
    // by createJavaException. Dispatching on it needs no call into the VM.
    for (const TypedException& typed : TYPED_EXCEPTIONS) {
        typed.throwIfExactly(exception);
    }
    const KwJavaException& object = *exception;
    if (typeid(object) != typeid(KwJavaException)) {
        // Of some other class: the closest of the table's.
        for (const TypedException& typed : TYPED_EXCEPTIONS) {
            typed.throwIfOf(exception);
        }
    }
    throwAs(exception);
}

void KwJavaException::_callVoidMethod(_jmethodID* method) const {
    KwJvm jvm = getJvm();
    KwEnv env(jvm);
    static_cast<JNIEnv_*>(env)->CallVoidMethod(getThrowable(), method);
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
}

bool KwJavaException::_callBooleanMethod(_jmethodID* method) const {
    KwJvm jvm = getJvm();
    KwEnv env(jvm);
    const jboolean result = static_cast<JNIEnv_*>(env)->CallBooleanMethod(getThrowable(), method);
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return result == JNI_TRUE;
}
