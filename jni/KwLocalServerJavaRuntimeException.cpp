#include "KwLocalServerJavaRuntimeException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"

_jclass* KwLocalServerJavaRuntimeException::_localServerJavaRuntimeExceptionClass = nullptr;
_jmethodID* KwLocalServerJavaRuntimeException::_getServerIdMID = nullptr;

KwLocalServerJavaRuntimeException::KwLocalServerJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env,
                                                                     _jthrowable* throwable,
                                                                     const char* message)
    : KwServerJavaRuntimeException(jvm, env, throwable, message) {}

KwLocalServerJavaRuntimeException::~KwLocalServerJavaRuntimeException() = default;

KwLocalServerJavaRuntimeException* KwLocalServerJavaRuntimeException::clone() const {
    return new KwLocalServerJavaRuntimeException(*this);
}

KwServerId KwLocalServerJavaRuntimeException::getServerId() const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    return getServerId(env);
}

KwServerId KwLocalServerJavaRuntimeException::getServerId(JNIEnv_* env) const {
    const KwJvm& jvm = _getJvm();
    KwLocalRef<_jobject*> id(
        env, KwJniUtil::callObjectMethod(jvm, env, _localThrowable(env).get(), _getServerIdMID));
    return KwServerId(jvm, env, id.get());
}

void KwLocalServerJavaRuntimeException::loadClass(KwJvm& jvm) {
    _localServerJavaRuntimeExceptionClass =
        KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getServerIdMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _localServerJavaRuntimeExceptionClass, "getServerId",
                               "()Lcom/corvellan/server/base/KwServerId;");
}

void KwLocalServerJavaRuntimeException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _localServerJavaRuntimeExceptionClass);
}
