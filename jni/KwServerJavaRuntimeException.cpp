#include "KwServerJavaRuntimeException.h"

#include "KwJniUtil.h"

_jclass* KwServerJavaRuntimeException::_serverJavaRuntimeExceptionClass = nullptr;
_jmethodID* KwServerJavaRuntimeException::_consumeMID = nullptr;
_jmethodID* KwServerJavaRuntimeException::_isConsumedMID = nullptr;

KwServerJavaRuntimeException::KwServerJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env,
                                                           _jthrowable* throwable,
                                                           const char* message)
    : KwJavaException(jvm, env, throwable, message) {}

KwServerJavaRuntimeException::~KwServerJavaRuntimeException() = default;

KwServerJavaRuntimeException* KwServerJavaRuntimeException::clone() const {
    return new KwServerJavaRuntimeException(*this);
}

void KwServerJavaRuntimeException::consume() {
    _callVoidMethod(_consumeMID);
}

boolean_t KwServerJavaRuntimeException::isConsumed() const {
    return _callBooleanMethod(_isConsumedMID) ? 1 : 0;
}

void KwServerJavaRuntimeException::loadClass(KwJvm& jvm) {
    _serverJavaRuntimeExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _consumeMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serverJavaRuntimeExceptionClass, "consume", "()V");
    _isConsumedMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serverJavaRuntimeExceptionClass, "isConsumed", "()Z");
}

void KwServerJavaRuntimeException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serverJavaRuntimeExceptionClass);
}
