#include "KwServiceJavaRuntimeException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"

_jclass* KwServiceJavaRuntimeException::_serviceJavaRuntimeExceptionClass = nullptr;
_jmethodID* KwServiceJavaRuntimeException::_getServiceIdMID = nullptr;

KwServiceJavaRuntimeException::KwServiceJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env,
                                                             _jthrowable* throwable,
                                                             const char* message)
    : KwServerJavaRuntimeException(jvm, env, throwable, message) {}

KwServiceJavaRuntimeException::~KwServiceJavaRuntimeException() = default;

KwServiceJavaRuntimeException* KwServiceJavaRuntimeException::clone() const {
    return new KwServiceJavaRuntimeException(*this);
}

KwServiceId KwServiceJavaRuntimeException::getServiceId() const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    return getServiceId(env);
}

KwServiceId KwServiceJavaRuntimeException::getServiceId(JNIEnv_* env) const {
    const KwJvm& jvm = _getJvm();
    KwLocalRef<_jobject*> id(
        env, KwJniUtil::callObjectMethod(jvm, env, _localThrowable(env).get(), _getServiceIdMID));
    return KwServiceId(jvm, env, id.get());
}

void KwServiceJavaRuntimeException::loadClass(KwJvm& jvm) {
    _serviceJavaRuntimeExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getServiceIdMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serviceJavaRuntimeExceptionClass, "getServiceId",
                               "()Lcom/corvellan/server/base/KwServiceId;");
}

void KwServiceJavaRuntimeException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serviceJavaRuntimeExceptionClass);
}
