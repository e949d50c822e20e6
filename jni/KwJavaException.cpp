#include "KwJavaException.h"

#include "KwEnv.h"
#include "KwJavaFailure.h"
#include "KwJniUtil.h"
#include "KwKeptString.h"
#include "KwStringUtil.h"
#include "KwWrappedExceptionSupport.h"

#include <utility>

KwJavaException::KwJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                 const char* message)
    : _toStringFetched(0) {
    _init(message, nullptr, 0);
    _wrappedThrowable.reset(new KwWrappedThrowable(jvm, env, throwable));
}

// Both pointers become owned here, so contextMessage must come from new char[]: it is freed with
// delete[].
KwJavaException::KwJavaException(KwWrappedThrowable* wrappedThrowable,
                                 char* contextMessage) noexcept
    : _wrappedThrowable(wrappedThrowable), _contextMessage(contextMessage), _toStringFetched(0) {}

KwJavaException::KwJavaException(const KwJavaException& other)
    : KwServerException(other), _toStringFetched(0) {
    _init(other._contextMessage.get(), other._className.get(), other._toStringFetched);
    _wrappedThrowable.reset(other._wrappedThrowable->clone());
}

// Moving the base part first leaves the members declared in this class untouched, so they can
// still be read from other. Afterwards other has no wrapped throwable, and methods that need one
// must not be called on it.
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
        std::unique_ptr<char[]> contextMessage =
            KwStringUtil::copyText(other._contextMessage.get());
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
    _contextMessage = KwStringUtil::copyText(contextMessage);
    _className.reset(KwStringUtil::copy(className));
}

// Copies as KwJavaException, so a subclass must override this to keep its own type.
KwJavaException* KwJavaException::clone() const {
    return new KwJavaException(*this);
}

KwJvm KwJavaException::getJvm() const {
    return _wrappedThrowable->getJvm();
}

// The text belongs to this exception and lasts until the exception is assigned to or destroyed.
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
    // The answer is a Java reference, so the second function turns it into native text at once.
    // With the context "Java Exception." and the Java message "boom", joined becomes "Java
    // Exception.", a line feed and "boom".
    KwKeptString::askAndUse(
        _getJvm(),
        [this, text](JNIEnv_* env) { return text(_getJvm(), env, _localThrowable(env).get()); },
        [&joined, context](JNIEnv_* env, _jstring* answer) {
            joined = KwJniUtil::createUTFStringAfter(env, context, answer);
        });
    return joined;
}

std::unique_ptr<char[]> KwJavaException::_messageOf(JNIEnv_* env, _jstring* javaMessage) const {
    const char* context = _contextMessage.get();
    std::unique_ptr<char[]> message = KwJniUtil::createUTFStringAfter(env, context, javaMessage);
    return message ? std::move(message) : KwStringUtil::copyText(context != nullptr ? context : "");
}

const char* KwJavaException::getMessage() {
    if (KwServerException::getMessage() == nullptr) {
        std::unique_ptr<char[]> message;
        KwKeptString::askAndUse(
            _getJvm(),
            [this](JNIEnv_* env) {
                return KwWrappedExceptionSupport::getMessage(_getJvm(), env,
                                                             _localThrowable(env).get());
            },
            [this, &message](JNIEnv_* env, _jstring* answer) {
                message = _messageOf(env, answer);
            });
        _adoptMessage(std::move(message));
    }
    return KwServerException::getMessage();
}

const char* KwJavaException::toString() {
    // The flag, not a null text, records that Java was asked, so a throwable without a text is
    // asked just once. An exception on the way leaves the flag at 0, and the next call tries
    // again.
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
    // There is no flag as in toString: for as long as the base's trace is null, a call asks Java
    // again.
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
    return KwJavaFailure(jvm, env, throwable, KwStringUtil::copyText(message)).create();
}

void KwJavaException::throwJavaException(const KwJvm&, JNIEnv_*, KwJavaException* exception) {
    // Owned at once, so the heap object is deleted when throwCopy leaves by its throw.
    KwJavaFailure::throwCopy(std::unique_ptr<KwJavaException>(exception));
}

void KwJavaException::_callVoidMethod(_jmethodID* method) const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    static_cast<JNIEnv_*>(env)->CallVoidMethod(_localThrowable(env).get(), method);
    // Has to follow the call directly, since few JNI functions may run while an exception is
    // pending.
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
}

bool KwJavaException::_callBooleanMethod(_jmethodID* method) const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    const jboolean result =
        static_cast<JNIEnv_*>(env)->CallBooleanMethod(_localThrowable(env).get(), method);
    // result means nothing if the method threw, so it is used only after this check.
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return result == JNI_TRUE;
}

// Works with the caller's env rather than a KwEnv of its own: a local reference would die with an
// attachment that ended here.
_jobject* KwJavaException::_callObjectMethod(JNIEnv_* env, _jmethodID* method) const {
    return KwJniUtil::callObjectMethod(_getJvm(), env, _localThrowable(env).get(), method);
}
