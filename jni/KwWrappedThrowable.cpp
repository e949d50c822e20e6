#include "KwWrappedThrowable.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwKeptString.h"
#include "KwLocalRef.h"
#include "KwObjectCellPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringUtil.h"
#include "KwWrappedExceptionSupport.h"

#include <utility>

_jclass* KwWrappedThrowable::_throwableClass = nullptr;
_jmethodID* KwWrappedThrowable::_throwableToStringMID = nullptr;
_jmethodID* KwWrappedThrowable::_throwableGetMessageMID = nullptr;

KwWrappedThrowable::KwWrappedThrowable(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable)
    : _jvm(jvm), _cell(nullptr), _throwable(nullptr) {
    if (throwable == nullptr) {
        throw KwServerIllegalArgumentException("KwWrappedThrowable needs a throwable, not NULL.");
    }
    _init(env, throwable, nullptr, nullptr, nullptr, nullptr, nullptr);
}

KwWrappedThrowable::KwWrappedThrowable(const KwWrappedThrowable& other)
    : _jvm(other._jvm), _cell(nullptr), _throwable(nullptr) {
    JNIEnv_* attached = nullptr;
    try {
        KwEnv env(_jvm);
        attached = env;
        _init(env, other._localThrowable(env).get(), other._originalSourceThrowable.get(),
              other._className.get(), other._toString.get(), other._message.get(),
              other._stackTrace.get());
    } catch (...) {
        // Once the cell or the reference is taken only the detach can fail;
        // the thread is then still attached, so its environment can give
        // either back before the half-made copy disappears.
        if (_cell != nullptr) {
            KwObjectCellPool::giveBack(attached, _cell);
        }
        KwJniUtil::deleteGlobalRef(attached, _throwable);
        throw;
    }
}

KwWrappedThrowable& KwWrappedThrowable::operator=(const KwWrappedThrowable& other) {
    if (this != &other) {
        KwWrappedThrowable copy(other);
        _swap(copy);
    }
    return *this;
}

KwWrappedThrowable::~KwWrappedThrowable() {
    try {
        KwEnv env(_jvm);
        _originalSourceThrowable.reset();
        if (_throwable != nullptr) {
            static_cast<JNIEnv_*>(env)->DeleteGlobalRef(_throwable);
        }
        if (_cell != nullptr) {
            KwObjectCellPool::giveBack(env, _cell);
        }
    } catch (...) {
        // Nothing may leave a destructor; without an attachment neither the
        // cell nor a global reference can be given back.
    }
}

void KwWrappedThrowable::_init(JNIEnv_* env, _jthrowable* throwable,
                               const KwWrappedThrowable* originalSource, const char* className,
                               const char* toString, const char* message, const char* stackTrace) {
    _className = KwPoolArray(KwStringUtil::copy(className));
    _toString = KwPoolArray(KwStringUtil::copy(toString));
    _message = KwPoolArray(KwStringUtil::copy(message));
    _stackTrace = KwPoolArray(KwStringUtil::copy(stackTrace));
    if (originalSource != nullptr) {
        _originalSourceThrowable.reset(originalSource->clone());
    }
    // Last: the one step that takes a Java reference cannot be left half done.
    _cell = KwObjectCellPool::take(env, throwable);
    if (_cell == nullptr) {
        // No room for a cell on the Java heap: the wrapper's own reference
        // keeps the throwable, most likely the OutOfMemoryError that says so.
        _throwable = KwJniUtil::newGlobalRef(env, throwable);
    }
}

void KwWrappedThrowable::_swap(KwWrappedThrowable& other) noexcept {
    std::swap(_cell, other._cell);
    std::swap(_throwable, other._throwable);
    _originalSourceThrowable.swap(other._originalSourceThrowable);
    _className.swap(other._className);
    _toString.swap(other._toString);
    _message.swap(other._message);
    _stackTrace.swap(other._stackTrace);
}

KwWrappedThrowable* KwWrappedThrowable::clone() const {
    return new KwWrappedThrowable(*this);
}

const char* KwWrappedThrowable::getClassName() const {
    return KwKeptString::askOnce(_jvm, _className, [this](JNIEnv_* env) {
        return _jvm.getClassName(env, _localThrowable(env).get());
    });
}

const char* KwWrappedThrowable::toString() const {
    return KwKeptString::askOnce(_jvm, _toString, [this](JNIEnv_* env) {
        auto text = static_cast<_jstring*>(
            env->CallObjectMethod(_localThrowable(env).get(), _throwableToStringMID));
        _jvm.checkForException(env, "Exception while invoking KwWrappedThrowable::toString()",
                               nullptr);
        return text;
    });
}

const char* KwWrappedThrowable::getMessage() const {
    return KwKeptString::askOnce(_jvm, _message, [this](JNIEnv_* env) {
        auto text = static_cast<_jstring*>(
            env->CallObjectMethod(_localThrowable(env).get(), _throwableGetMessageMID));
        _jvm.checkForException(env, "Exception while invoking KwWrappedThrowable:getMessage()",
                               nullptr);
        return text;
    });
}

const char* KwWrappedThrowable::getStackTrace() const {
    return KwKeptString::askOnce(_jvm, _stackTrace, [this](JNIEnv_* env) {
        return KwWrappedExceptionSupport::getStandardStackTrace(_jvm, env,
                                                                _localThrowable(env).get());
    });
}

std::unique_ptr<KwWrappedThrowable> KwWrappedThrowable::_wrapSource(Source source) const {
    // Owned until returned, so that a failing detach cannot leak it.
    std::unique_ptr<KwWrappedThrowable> wrapper;
    {
        KwEnv env(_jvm);
        KwLocalRef<_jthrowable*> throwable(env, source(_jvm, env, _localThrowable(env).get()));
        if (throwable) {
            wrapper.reset(new KwWrappedThrowable(_jvm, env, throwable.get()));
        }
    }
    return wrapper;
}

const KwWrappedThrowable* KwWrappedThrowable::getOriginalSourceThrowable() const {
    // The Java side promises a throwable; if it ever gives none there is
    // nothing to keep, and it is asked again next time.
    if (!_originalSourceThrowable) {
        _originalSourceThrowable =
            _wrapSource(&KwWrappedExceptionSupport::getOriginalSourceThrowable);
    }
    return _originalSourceThrowable.get();
}

KwWrappedThrowable* KwWrappedThrowable::getNextSourceThrowable() const {
    return _wrapSource(&KwWrappedExceptionSupport::getNextSourceThrowable).release();
}

boolean_t KwWrappedThrowable::isInstance(const char* className) const {
    KwEnv env(_jvm);
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
    return _jvm.isInstance(env, _localThrowable(env).get(), clazz.get()) ? 1 : 0;
}

_jthrowable* KwWrappedThrowable::getThrowable() const {
    if (_throwable == nullptr) {
        KwEnv env(_jvm);
        _throwable = cloneThrowableRef(env);
    }
    return _throwable;
}

_jthrowable* KwWrappedThrowable::cloneThrowableRef(JNIEnv_* env) const {
    return KwJniUtil::newGlobalRef(env, _localThrowable(env).get());
}

KwLocalRef<_jthrowable*> KwWrappedThrowable::_localThrowable(JNIEnv_* env) const {
    _jobject* local =
        _cell != nullptr ? KwObjectCellPool::newLocalRef(env, _cell) : env->NewLocalRef(_throwable);
    return KwLocalRef<_jthrowable*>(env, static_cast<_jthrowable*>(local));
}

void KwWrappedThrowable::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _throwableClass = KwJniUtil::newGlobalClassRef(env, "java/lang/Throwable");
    _throwableToStringMID =
        KwJniUtil::getMethodID(env, _throwableClass, "toString", "()Ljava/lang/String;");
    _throwableGetMessageMID =
        KwJniUtil::getMethodID(env, _throwableClass, "getMessage", "()Ljava/lang/String;");
}

void KwWrappedThrowable::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _throwableClass);
}
