#include "KwServiceSessionJavaRuntimeException.h"

#include "KwJniUtil.h"

#include <utility>

_jclass* KwServiceSessionJavaRuntimeException::_serviceSessionJavaRuntimeExceptionClass = nullptr;
_jmethodID* KwServiceSessionJavaRuntimeException::_getClientContextIdMID = nullptr;

KwServiceSessionJavaRuntimeException::KwServiceSessionJavaRuntimeException(const KwJvm& jvm,
                                                                           JNIEnv_* env,
                                                                           _jthrowable* throwable,
                                                                           const char* message)
    : KwServiceJavaRuntimeException(jvm, env, throwable, message) {}

KwServiceSessionJavaRuntimeException::KwServiceSessionJavaRuntimeException(
    const KwServiceSessionJavaRuntimeException& other)
    : KwServiceJavaRuntimeException(other), _clientContextId(other._clientContextId) {}

KwServiceSessionJavaRuntimeException::KwServiceSessionJavaRuntimeException(
    KwServiceSessionJavaRuntimeException&& other) noexcept
    : KwServiceJavaRuntimeException(std::move(other)),
      _clientContextId(std::move(other._clientContextId)) {}

KwServiceSessionJavaRuntimeException& KwServiceSessionJavaRuntimeException::operator=(
    const KwServiceSessionJavaRuntimeException& other) {
    if (this != &other) {
        KwKeptString clientContextId(other._clientContextId);
        KwServiceJavaRuntimeException::operator=(other);
        _clientContextId = std::move(clientContextId);
    }
    return *this;
}

KwServiceSessionJavaRuntimeException::~KwServiceSessionJavaRuntimeException() = default;

KwServiceSessionJavaRuntimeException* KwServiceSessionJavaRuntimeException::clone() const {
    return new KwServiceSessionJavaRuntimeException(*this);
}

const char* KwServiceSessionJavaRuntimeException::getClientContextId() const {
    return _clientContextId.ask(getJvm(), [this](JNIEnv_* env) { return getClientContextId(env); });
}

_jstring* KwServiceSessionJavaRuntimeException::getClientContextId(JNIEnv_* env) const {
    return static_cast<_jstring*>(KwJniUtil::callObjectMethod(
        getJvm(), env, _localThrowable(env).get(), _getClientContextIdMID));
}

void KwServiceSessionJavaRuntimeException::loadClass(KwJvm& jvm) {
    _serviceSessionJavaRuntimeExceptionClass =
        KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getClientContextIdMID =
        KwJniUtil::getMethodID(jvm.getEnv(), _serviceSessionJavaRuntimeExceptionClass,
                               "getClientContextId", "()Ljava/lang/String;");
}

void KwServiceSessionJavaRuntimeException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serviceSessionJavaRuntimeExceptionClass);
}
