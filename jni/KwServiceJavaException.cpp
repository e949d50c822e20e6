#include "KwServiceJavaException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"

_jclass* KwServiceJavaException::_serviceJavaExceptionClass = nullptr;
_jmethodID* KwServiceJavaException::_getServiceIdMID = nullptr;

KwServiceJavaException::KwServiceJavaException(const KwJvm& jvm, JNIEnv_* env,
                                               _jthrowable* throwable, const char* message)
    : KwServerJavaException(jvm, env, throwable, message) {}

KwServiceJavaException::~KwServiceJavaException() = default;

KwServiceJavaException* KwServiceJavaException::clone() const {
    return new KwServiceJavaException(*this);
}

KwServiceId KwServiceJavaException::getServiceId() const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    return getServiceId(env);
}

KwServiceId KwServiceJavaException::getServiceId(JNIEnv_* env) const {
    const KwJvm& jvm = _getJvm();
    KwLocalRef<_jobject*> id(
        env, KwJniUtil::callObjectMethod(jvm, env, _localThrowable(env).get(), _getServiceIdMID));
    return KwServiceId(jvm, env, id.get());
}

void KwServiceJavaException::loadClass(KwJvm& jvm) {
    _serviceJavaExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getServiceIdMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serviceJavaExceptionClass, "getServiceId",
                               "()Lcom/corvellan/server/base/KwServiceId;");
}

void KwServiceJavaException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serviceJavaExceptionClass);
}
