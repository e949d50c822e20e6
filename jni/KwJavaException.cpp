#include "KwJavaException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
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

// Makes the native exception of class T for a throwable, without a context
// message.
template <class T>
KwJavaException* create(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable) {
    return new T(jvm, env, throwable);
}

// The same, in storage of sizeof(T) bytes at `place`.
template <class T>
KwJavaException* createAt(void* place, const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable) {
    return new (place) T(jvm, env, throwable);
}

template <class T>
void moveInto(void* place, KwJavaException* exception) noexcept {
    // Moves cannot fail: every exception class moves with noexcept.
    static_assert(std::is_nothrow_move_constructible<T>::value, "exceptions move without failing");
    T* typed = static_cast<T*>(exception);
    new (place) T(std::move(*typed));
    delete typed;
}

template <class T>
bool isOf(const KwJavaException& exception) {
    return dynamic_cast<const T*>(&exception) != nullptr;
}

template <class T>
constexpr KwJavaException::Thrower THROWER = {&typeid(T), sizeof(T), &moveInto<T>};

// How the exceptions of one native class are made and thrown.
struct Maker {
    KwJavaException* (*create)(const KwJvm&, JNIEnv_*, _jthrowable*);
    KwJavaException* (*createAt)(void*, const KwJvm&, JNIEnv_*, _jthrowable*);
    const KwJavaException::Thrower& thrower;
};

template <class T>
constexpr Maker MAKER = {&create<T>, &createAt<T>, THROWER<T>};

// One native class for the server's own Java exceptions.
struct TypedException {
    _jclass* (*javaClass)();
    bool (*isOf)(const KwJavaException&);
    const Maker& maker;
};

template <class T>
constexpr TypedException TYPED = {&T::getJavaClass, &isOf<T>, MAKER<T>};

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

// The maker of the native class that matches the throwable's Java class.
const Maker& makerOfClass(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable) {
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
                return typed->maker;
            }
        }
        return root.maker;
    }
    return MAKER<KwJavaException>;
}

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
    const KwJvm& jvm = _getJvm();
    return KwKeptString::askOnce(jvm, _className, [&](JNIEnv_* env) {
        return jvm.getClassName(env, _localThrowable(env).get());
    });
}

KwPoolArray KwJavaException::_askThrowable(ThrowableText text) const {
    // Two words of capture, which the function object holds without an
    // allocation of its own.
    return KwKeptString::askString(_getJvm(), [this, text](JNIEnv_* env) {
        return text(_getJvm(), env, _localThrowable(env).get());
    });
}

std::unique_ptr<char[]> KwJavaException::_askWithContext(ThrowableText text) const {
    std::unique_ptr<char[]> joined;
    // Two words of capture each: neither function object needs an
    // allocation of its own.
    const char* context = _contextMessage.get();
    KwKeptString::askAndUse(
        _getJvm(),
        [this, text](JNIEnv_* env) { return text(_getJvm(), env, _localThrowable(env).get()); },
        [&joined, context](JNIEnv_* env, _jstring* answer) {
            joined = KwJniUtil::createUTFStringAfter(env, context, answer);
        });
    return joined;
}

const char* KwJavaException::getMessage() {
    if (KwServerException::getMessage() == nullptr) {
        std::unique_ptr<char[]> message = _askWithContext(&KwWrappedExceptionSupport::getMessage);
        if (!message) {
            const char* context = _contextMessage.get();
            message = _copyText(context != nullptr ? context : "");
        }
        _adoptMessage(std::move(message));
    }
    return KwServerException::getMessage();
}

const char* KwJavaException::toString() {
    if (!_toStringFetched) {
        std::unique_ptr<char[]> text = _askWithContext(&KwWrappedExceptionSupport::toString);
        if (text) {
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
    return _createJavaException(jvm, env, throwable, _copyText(message));
}

KwJavaException* KwJavaException::_createJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                       _jthrowable* throwable,
                                                       std::unique_ptr<char[]> contextMessage) {
    KwJavaException* exception = makerOfClass(jvm, env, throwable).create(jvm, env, throwable);
    exception->_contextMessage = std::move(contextMessage);
    return exception;
}

KwPreparedThrow KwJavaException::_prepareThrow(const KwJvm& jvm, JNIEnv_* env,
                                               _jthrowable* throwable,
                                               std::unique_ptr<char[]> contextMessage) {
    const Maker& maker = makerOfClass(jvm, env, throwable);
    void* place = __cxxabiv1::__cxa_allocate_exception(maker.thrower.size);
    KwJavaException* exception;
    try {
        exception = maker.createAt(place, jvm, env, throwable);
    } catch (...) {
        __cxxabiv1::__cxa_free_exception(place);
        throw;
    }
    exception->_contextMessage = std::move(contextMessage);
    return KwPreparedThrow(exception);
}

const KwJavaException::Thrower& KwJavaException::_throwerOf(
    const KwJavaException& exception) noexcept {
    // The object's own class is the one its throwable maps to: it was made
    // by createJavaException. Finding it needs no call into the VM.
    const std::type_info& type = typeid(exception);
    for (const TypedException& typed : TYPED_EXCEPTIONS) {
        if (type == *typed.maker.thrower.type) {
            return typed.maker.thrower;
        }
    }
    if (type != typeid(KwJavaException)) {
        // Of some other class: the closest of the table's.
        for (const TypedException& typed : TYPED_EXCEPTIONS) {
            if (typed.isOf(exception)) {
                return typed.maker.thrower;
            }
        }
    }
    return THROWER<KwJavaException>;
}

void KwJavaException::throwJavaException(const KwJvm&, JNIEnv_*, KwJavaException* exception) {
    const Thrower& thrower = _throwerOf(*exception);
    void* thrown = __cxxabiv1::__cxa_allocate_exception(thrower.size);
    thrower.moveInto(thrown, exception);
    __cxxabiv1::__cxa_throw(thrown, const_cast<std::type_info*>(thrower.type),
                            &KwPreparedThrow::destroyThrown);
}

void KwJavaException::_callVoidMethod(_jmethodID* method) const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    static_cast<JNIEnv_*>(env)->CallVoidMethod(_localThrowable(env).get(), method);
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
}

bool KwJavaException::_callBooleanMethod(_jmethodID* method) const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    const jboolean result =
        static_cast<JNIEnv_*>(env)->CallBooleanMethod(_localThrowable(env).get(), method);
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return result == JNI_TRUE;
}
