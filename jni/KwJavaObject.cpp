#include "KwJavaObject.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwStringUtil.h"

#include <utility>

_jmethodID* KwJavaObject::_toStringMID = nullptr;
_jmethodID* KwJavaObject::_equalsMID = nullptr;
_jmethodID* KwJavaObject::_hashCodeMID = nullptr;

KwJavaObject::KwJavaObject(const KwJvm& jvm, JNIEnv_* env, _jobject* object)
    : _jvm(jvm), _className(nullptr) {
    _init(env, object, nullptr);
}

KwJavaObject::KwJavaObject(const KwJavaObject& other) : KwJavaObject(other._jvm, nullptr, nullptr) {
    _withEnvFor(other,
                [&](JNIEnv_* env) { _init(env, other._javaObject.get(), other._className); });
}

KwJavaObject& KwJavaObject::operator=(const KwJavaObject& other) {
    if (this != &other) {
        _withEnvFor(other, [&](JNIEnv_* env) { _assign(env, other); });
    }
    return *this;
}

KwJavaObject::~KwJavaObject() {
    // A thread that cannot be attached leaves the reference behind.
    if (_javaObject) {
        KwEnv::_release(_jvm, [this](JNIEnv_* env) { _javaObject.reset(env); });
    }
    KwPool::deleteArray(_className);
    _className = nullptr;
}

void KwJavaObject::_init(JNIEnv_* env, _jobject* object, const char* className) {
    // The copy first: once the global reference exists nothing may fail.
    KwPoolArray name(KwStringUtil::copy(className));
    _javaObject = KwGlobalRef<_jobject*>(env, object);
    _className = name.release();
}

void KwJavaObject::_assign(JNIEnv_* env, const KwJavaObject& other) {
    // The new state is complete before the old one is given up, so a failure
    // leaves the wrapper as it was.
    KwPoolArray name(KwStringUtil::copy(other._className));
    KwGlobalRef<_jobject*> object(env, other._javaObject.get());
    _javaObject.reset(env);
    KwPool::deleteArray(_className);
    _javaObject = std::move(object);
    _className = name.release();
}

void KwJavaObject::_withEnvFor(const KwJavaObject& other,
                               const std::function<void(JNIEnv_*)>& work) {
    // Null wrappers have no reference to take or give back: no attachment.
    if (!_javaObject && !other._javaObject) {
        work(nullptr);
        return;
    }
    KwEnv env(_jvm);
    work(env);
}

void KwJavaObject::_requireJavaObject(const char* operation) const {
    if (!_javaObject) {
        KwPoolArray message(
            KwStringUtil::concatStrings(operation, " wraps a null Java object.", nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
}

void KwJavaObject::_requireInstanceOf(JNIEnv_* env, _jclass* clazz, const char* javaClassName,
                                      const char* wrapper) const {
    if (!_javaObject || clazz == nullptr || _jvm.isInstance(env, _javaObject.get(), clazz)) {
        return;
    }
    // Calling the wrapper's methods on an object of another class would be
    // undefined behaviour in the VM; refuse it here instead.
    KwPoolArray actual;
    {
        KwLocalRef<_jstring*> name(env, _jvm.getClassName(env, _javaObject.get()));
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
    return equals(env, other._javaObject.get());
}

bool KwJavaObject::equals(JNIEnv_* env, _jobject* object) const {
    _requireJavaObject("KwJavaObject::equals");
    const jboolean result = env->CallBooleanMethod(_javaObject.get(), _equalsMID, object);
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
    const jint hash = env->CallIntMethod(_javaObject.get(), _hashCodeMID);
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
    _jstring* string =
        static_cast<_jstring*>(env->CallObjectMethod(_javaObject.get(), _toStringMID));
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
    KwLocalRef<_jstring*> name(env, _jvm.getClassName(env, _javaObject.get()));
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
    return _jvm.isInstance(env, _javaObject.get(), clazz);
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
