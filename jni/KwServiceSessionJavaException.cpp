#include "KwServiceSessionJavaException.h"

#include "KwJniUtil.h"

#include <utility>

_jclass* KwServiceSessionJavaException::_serviceSessionJavaExceptionClass = nullptr;
_jmethodID* KwServiceSessionJavaException::_getClientContextIdMID = nullptr;

KwServiceSessionJavaException::KwServiceSessionJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                             _jthrowable* throwable,
                                                             const char* message)
    : KwServiceJavaException(jvm, env, throwable, message) {}

KwServiceSessionJavaException::KwServiceSessionJavaException(
    const KwServiceSessionJavaException& other)
    : KwServiceJavaException(other), _clientContextId(other._clientContextId) {}

KwServiceSessionJavaException::KwServiceSessionJavaException(
    KwServiceSessionJavaException&& other) noexcept
    : KwServiceJavaException(std::move(other)),
      _clientContextId(std::move(other._clientContextId)) {}

KwServiceSessionJavaException& KwServiceSessionJavaException::operator=(
    const KwServiceSessionJavaException& other) {
    if (this != &other) {
        KwKeptString clientContextId(other._clientContextId);
        KwServiceJavaException::operator=(other);
        _clientContextId = std::move(clientContextId);
    }
    return *this;
}

KwServiceSessionJavaException::~KwServiceSessionJavaException() = default;

KwServiceSessionJavaException* KwServiceSessionJavaException::clone() const {
    return new KwServiceSessionJavaException(*this);
}

const char* KwServiceSessionJavaException::getClientContextId() const {
    return _clientContextId.ask(getJvm(), [this](JNIEnv_* env) { return getClientContextId(env); });
}

_jstring* KwServiceSessionJavaException::getClientContextId(JNIEnv_* env) const {
    return static_cast<_jstring*>(KwJniUtil::callObjectMethod(
        getJvm(), env, _localThrowable(env).get(), _getClientContextIdMID));
}

void KwServiceSessionJavaException::loadClass(KwJvm& jvm) {
    _serviceSessionJavaExceptionClass = KwJniUtil::newGlobalClassRef(jvm.getEnv(), JAVA_CLASS_NAME);
    _getClientContextIdMID = KwJniUtil::getMethodID(jvm.getEnv(), _serviceSessionJavaExceptionClass,
                                                    "getClientContextId", "()Ljava/lang/String;");
}

void KwServiceSessionJavaException::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _serviceSessionJavaExceptionClass);
}
