#include "KwJavaObject.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwStringUtil.h"

_jmethodID* KwJavaObject::_toStringMID = nullptr;
_jmethodID* KwJavaObject::_equalsMID = nullptr;
_jmethodID* KwJavaObject::_hashCodeMID = nullptr;

KwJavaObject::KwJavaObject(const KwJvm& jvm, JNIEnv_* env, _jobject* object)
    : _javaObject(nullptr), _jvm(jvm), _className(nullptr) {
    _init(env, object, nullptr);
}

KwJavaObject::KwJavaObject(const KwJavaObject& other)
    : _javaObject(nullptr), _jvm(other._jvm), _className(nullptr) {
    JNIEnv_* attached = nullptr;
    try {
        _withEnvFor(other, [&](JNIEnv_* env) {
            attached = env;
            _init(env, other._javaObject, other._className);
        });
    } catch (...) {
        // Once the reference is taken only the detach can fail; the thread is
        // then still attached, so its environment can give the reference back
        // before the half-made copy disappears.
        if (_javaObject != nullptr) {
            attached->DeleteGlobalRef(_javaObject);
        }
        KwPool::deleteArray(_className);
        throw;
    }
}

KwJavaObject& KwJavaObject::operator=(const KwJavaObject& other) {
    if (this != &other) {
        _withEnvFor(other, [&](JNIEnv_* env) { _assign(env, other); });
    }
    return *this;
}

KwJavaObject::~KwJavaObject() {
    if (_javaObject != nullptr) {
        try {
            KwEnv env(_jvm);
            static_cast<JNIEnv_*>(env)->DeleteGlobalRef(_javaObject);
        } catch (...) {
            // Nothing may leave a destructor. A thread that cannot be attached
            // leaves the reference behind; a failed detach comes after the
            // reference is gone.
        }
        _javaObject = nullptr;
    }
    KwPool::deleteArray(_className);
    _className = nullptr;
}

void KwJavaObject::_init(JNIEnv_* env, _jobject* object, const char* className) {
    // The copy first: once the global reference exists nothing may fail.
    KwPoolArray name(KwStringUtil::copy(className));
    _javaObject = KwJniUtil::newGlobalRef(env, object);
    _className = name.release();
}

void KwJavaObject::_assign(JNIEnv_* env, const KwJavaObject& other) {
    // The new state is complete before the old one is given up, so a failure
    // leaves the wrapper as it was.
    KwPoolArray name(KwStringUtil::copy(other._className));
    _jobject* object = KwJniUtil::newGlobalRef(env, other._javaObject);
    if (_javaObject != nullptr) {
        env->DeleteGlobalRef(_javaObject);
    }
    KwPool::deleteArray(_className);
    _javaObject = object;
    _className = name.release();
}

void KwJavaObject::_withEnvFor(const KwJavaObject& other,
                               const std::function<void(JNIEnv_*)>& work) {
    // Null wrappers have no reference to take or give back: no attachment.
    if (_javaObject == nullptr && other._javaObject == nullptr) {
        work(nullptr);
        return;
    }
    KwEnv env(_jvm);
    work(env);
}

void KwJavaObject::_requireJavaObject(const char* operation) const {
    if (_javaObject == nullptr) {
        KwPoolArray message(
            KwStringUtil::concatStrings(operation, " wraps a null Java object.", nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
}

void KwJavaObject::_requireInstanceOf(JNIEnv_* env, _jclass* clazz, const char* javaClassName,
                                      const char* wrapper) const {
    if (_javaObject == nullptr || clazz == nullptr || _jvm.isInstance(env, _javaObject, clazz)) {
        return;
    }
    // Calling the wrapper's methods on an object of another class would be
    // undefined behaviour in the VM; refuse it here instead.
    KwPoolArray actual;
    {
        KwLocalRef<_jstring*> name(env, _jvm.getClassName(env, _javaObject));
        actual.reset(KwJniUtil::createUTFString(env, name.get()));
    }
    KwPoolArray needed(KwStringUtil::replace(javaClassName, '/', '.'));
    KwPoolArray message(KwStringUtil::concatStrings(wrapper, " cannot wrap a ", actual.get(),
                                                    ": it needs a ", needed.get(), ".", nullptr));
    throw KwServerJniClassCastException(message.get());
}

// --- Java operations ---------------------------------------------------------------

bool KwJavaObject::equals(const KwJavaObject& other) const {
    KwEnv env(_jvm);
    return equals(env, other._javaObject);
}

bool KwJavaObject::equals(JNIEnv_* env, _jobject* object) const {
    _requireJavaObject("KwJavaObject::equals");
    const jboolean result = env->CallBooleanMethod(_javaObject, _equalsMID, object);
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return result == JNI_TRUE;
}

bool KwJavaObject::operator==(const KwJavaObject& other) const {
    return this == &other || equals(other);
}

int KwJavaObject::hashCode() const {
    KwEnv env(_jvm);
    return hashCode(env);
}

int KwJavaObject::hashCode(JNIEnv_* env) const {
    _requireJavaObject("KwJavaObject::hashCode");
    const jint hash = env->CallIntMethod(_javaObject, _hashCodeMID);
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return hash;
}

char* KwJavaObject::toString() {
    // Owned until returned, so that a failing detach cannot leak it.
    KwPoolArray text;
    {
        KwEnv env(_jvm);
        KwLocalRef<_jstring*> string(env, toString(env));
        text.reset(KwJniUtil::createUTFString(env, string.get()));
    }
    return text.release();
}

_jstring* KwJavaObject::toString(JNIEnv_* env) {
    _requireJavaObject("KwJavaObject::toString");
    _jstring* string = static_cast<_jstring*>(env->CallObjectMethod(_javaObject, _toStringMID));
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return string;
}

const char* KwJavaObject::getClassName() const {
    // A Java object never changes its class, so the name is asked for once.
    if (_className != nullptr) {
        return _className;
    }
    _requireJavaObject("KwJavaObject::getClassName");
    KwEnv env(_jvm);
    KwLocalRef<_jstring*> name(env, _jvm.getClassName(env, _javaObject));
    _className = KwJniUtil::createUTFString(env, name.get());
    return _className;
}

bool KwJavaObject::isInstance(const char* className) const {
    KwEnv env(_jvm);
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
    return isInstance(env, clazz.get());
}

bool KwJavaObject::isInstance(JNIEnv_* env, _jclass* clazz) const {
    // A null object is an instance of nothing, as in Java.
    return _jvm.isInstance(env, _javaObject, clazz);
}

// --- Support-class registry -----------------------------------------------------

void KwJavaObject::loadClass(KwJvm& jvm) {
    // Looked up on java.lang.Object: virtual dispatch reaches every override.
    JNIEnv_* env = jvm.getEnv();
    _jclass* objectClass = jvm.getObjectClass();
    _toStringMID = KwJniUtil::getMethodID(env, objectClass, "toString", "()Ljava/lang/String;");
    _equalsMID = KwJniUtil::getMethodID(env, objectClass, "equals", "(Ljava/lang/Object;)Z");
    _hashCodeMID = KwJniUtil::getMethodID(env, objectClass, "hashCode", "()I");
}

void KwJavaObject::unloadClass(KwJvm&) {
    // Method identifiers need no release.
}
