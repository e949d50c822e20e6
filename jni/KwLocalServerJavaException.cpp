#include "KwLocalServerJavaException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"

_jclass* KwLocalServerJavaException::_localServerJavaExceptionClass = nullptr;
_jmethodID* KwLocalServerJavaException::_getServerIdMID = nullptr;

KwLocalServerJavaException::KwLocalServerJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                       _jthrowable* throwable, const char* message)
    : KwServerJavaException(jvm, env, throwable, message) {}

KwLocalServerJavaException::~KwLocalServerJavaException() = default;

KwLocalServerJavaException* KwLocalServerJavaException::clone() const {
    return new KwLocalServerJavaException(*this);
}

KwServerId KwLocalServerJavaException::getServerId() const {
    const KwJvm& jvm = _getJvm();
    KwEnv env(jvm);
    return getServerId(env);
}

KwServerId KwLocalServerJavaException::getServerId(JNIEnv_* env) const {
    const KwJvm& jvm = _getJvm();
    KwLocalRef<_jobject*> id(
        env, KwJniUtil::callObjectMethod(jvm, env, _localThrowable(env).get(), _getServerIdMID));
    return KwServerId(jvm, env, id.get());
}

void KwLocalServerJavaException::loadClass(KwJvm& jvm) {
    _localServerJavaExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getServerIdMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _localServerJavaExceptionClass, "getServerId",
                               "()Lcom/corvellan/server/base/KwServerId;");
}

void KwLocalServerJavaException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _localServerJavaExceptionClass);
}
