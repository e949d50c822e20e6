#include "KwWrappedThrowable.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwKeptString.h"
#include "KwLocalRef.h"
#include "KwObjectCellPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringUtil.h"
#include "KwWrappedExceptionSupport.h"

#include <atomic>
#include <utility>

_jclass* KwWrappedThrowable::_throwableClass = nullptr;
_jmethodID* KwWrappedThrowable::_throwableToStringMID = nullptr;
_jmethodID* KwWrappedThrowable::_throwableGetMessageMID = nullptr;
_jclass* KwWrappedThrowable::_systemClass = nullptr;
_jmethodID* KwWrappedThrowable::_systemIdentityHashCodeMID = nullptr;

// One throwable met on a walk of sources, after those met before it: a list
// that is never changed once made, so the wrappers of a walk share it, each
// knowing exactly what the walk met up to itself. The identity hash spares
// the JNI comparison for all but the throwables that share it. Counted,
// because the wrappers of a walk may go on different threads; released one
// node after the other, so that a long walk cannot exhaust the stack.
struct KwWrappedThrowable::_Met {
    jint hash;
    _jobject* throwable;  // a global reference of the node's own
    _Met* earlier;
    std::atomic<int> owners;
};

KwWrappedThrowable::KwWrappedThrowable(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable)
    : _jvm(jvm), _cell(nullptr), _throwable(nullptr), _met(nullptr) {
    if (throwable == nullptr) {
        throw KwServerIllegalArgumentException("KwWrappedThrowable needs a throwable, not NULL.");
    }
    _init(env, throwable, nullptr, nullptr, nullptr, nullptr, nullptr);
}

KwWrappedThrowable::KwWrappedThrowable(const KwWrappedThrowable& other)
    : _jvm(other._jvm), _cell(nullptr), _throwable(nullptr), _met(nullptr) {
    JNIEnv_* attached = nullptr;
    try {
        KwEnv env(_jvm);
        attached = env;
        _init(env, other._localThrowable(env).get(), other._originalSourceThrowable.get(),
              other._className.get(), other._toString.get(), other._message.get(),
              other._stackTrace.get());
        // A copy goes on with the same walk.
        _met = _shareMet(other._met);
    } catch (...) {
        // Once the cell or the reference is taken only the detach can fail;
        // the thread is then still attached, so its environment can give
        // either back before the half-made copy disappears.
        if (_cell != nullptr) {
            KwObjectCellPool::giveBack(attached, _cell);
        }
        KwJniUtil::deleteGlobalRef(attached, _throwable);
        _releaseMet(attached, _met);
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
        _releaseMet(env, _met);
        _met = nullptr;
    } catch (...) {
        // Nothing may leave a destructor; without an attachment neither the
        // cell nor a global reference can be given back.
        _releaseMet(nullptr, _met);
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
    std::swap(_met, other._met);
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
    // Owned until returned, so that a failing detach cannot leak it.
    std::unique_ptr<KwWrappedThrowable> wrapper;
    {
        KwEnv env(_jvm);
        KwLocalRef<_jthrowable*> self = _localThrowable(env);
        if (_met == nullptr) {
            _met = _newMet(env, self.get(), _identityHash(env, self.get()), nullptr);
        }
        KwLocalRef<_jthrowable*> next(
            env, KwWrappedExceptionSupport::getNextSourceThrowable(_jvm, env, self.get()));
        if (next) {
            const jint hash = _identityHash(env, next.get());
            if (!_hasMet(env, next.get(), hash)) {
                wrapper.reset(new KwWrappedThrowable(_jvm, env, next.get()));
                wrapper->_met = _newMet(env, next.get(), hash, _met);
            }
        }
    }
    return wrapper.release();
}

KwWrappedThrowable::_Met* KwWrappedThrowable::_newMet(JNIEnv_* env, _jthrowable* throwable,
                                                      jint hash, _Met* earlier) {
    std::unique_ptr<_Met> met(new _Met{hash, nullptr, nullptr, {1}});
    met->throwable = KwJniUtil::newGlobalRef(env, throwable);
    met->earlier = _shareMet(earlier);
    return met.release();
}

KwWrappedThrowable::_Met* KwWrappedThrowable::_shareMet(_Met* met) noexcept {
    if (met != nullptr) {
        met->owners.fetch_add(1, std::memory_order_relaxed);
    }
    return met;
}

void KwWrappedThrowable::_releaseMet(JNIEnv_* env, _Met* met) noexcept {
    while (met != nullptr && met->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (env != nullptr) {
            env->DeleteGlobalRef(met->throwable);
        }
        _Met* earlier = met->earlier;
        delete met;
        met = earlier;
    }
}

bool KwWrappedThrowable::_hasMet(JNIEnv_* env, _jthrowable* throwable, jint hash) const {
    for (const _Met* met = _met; met != nullptr; met = met->earlier) {
        if (met->hash == hash && env->IsSameObject(met->throwable, throwable)) {
            return true;
        }
    }
    return false;
}

jint KwWrappedThrowable::_identityHash(JNIEnv_* env, _jthrowable* throwable) const {
    const jint hash = env->CallStaticIntMethod(_systemClass, _systemIdentityHashCodeMID, throwable);
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return hash;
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
    _systemClass = KwJniUtil::newGlobalClassRef(env, "java/lang/System");
    _systemIdentityHashCodeMID = KwJniUtil::getStaticMethodID(env, _systemClass, "identityHashCode",
                                                              "(Ljava/lang/Object;)I");
}

void KwWrappedThrowable::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _systemClass);
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _throwableClass);
}
