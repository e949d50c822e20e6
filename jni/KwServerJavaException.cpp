#include "KwServerJavaException.h"

#include "KwJniUtil.h"

_jclass* KwServerJavaException::_serverJavaExceptionClass = nullptr;
_jmethodID* KwServerJavaException::_consumeMID = nullptr;
_jmethodID* KwServerJavaException::_isConsumedMID = nullptr;

KwServerJavaException::KwServerJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                             const char* message)
    : KwJavaException(jvm, env, throwable, message) {}

KwServerJavaException::~KwServerJavaException() = default;

KwServerJavaException* KwServerJavaException::clone() const {
    return new KwServerJavaException(*this);
}

void KwServerJavaException::consume() {
    _callVoidMethod(_consumeMID);
}

boolean_t KwServerJavaException::isConsumed() const {
    return _callBooleanMethod(_isConsumedMID) ? 1 : 0;
}

void KwServerJavaException::loadClass(KwJvm& jvm) {
    _serverJavaExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _consumeMID = KwJniUtil::getMethodID(jvm.getEnv(), _serverJavaExceptionClass, "consume", "()V");
    _isConsumedMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serverJavaExceptionClass, "isConsumed", "()Z");
}

void KwServerJavaException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serverJavaExceptionClass);
}
