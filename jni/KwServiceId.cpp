#include "KwServiceId.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwKeptString.h"
#include "KwLocalRef.h"

#include <utility>

KwGlobalRef<_jclass*> KwServiceId::_serviceIdClass;
_jmethodID* KwServiceId::_getServiceNameMID = nullptr;
_jmethodID* KwServiceId::_getServerIdMID = nullptr;
_jmethodID* KwServiceId::_getDescriptionMID = nullptr;

KwServiceId::KwServiceId(const KwJvm& jvm, JNIEnv_* env, _jobject* object)
    : KwUID(jvm, env, object) {
    _requireInstanceOf(env, _serviceIdClass.get(), JAVA_CLASS_NAME, "KwServiceId");
}

KwServiceId::KwServiceId(const KwServiceId& other)
    : KwUID(other),
      _serviceName(KwKeptString::copyOf(other._serviceName)),
      _description(KwKeptString::copyOf(other._description)) {}

KwServiceId& KwServiceId::operator=(const KwServiceId& other) {
    if (this != &other) {
        // _withEnvFor supplies the environment that _assign hands on to KwUID::_assign; the
        // strings themselves are copied without one.
        _withEnvFor(other, [&](JNIEnv_* env) { _assign(env, other); });
    }
    return *this;
}

KwServiceId::~KwServiceId() = default;

void KwServiceId::_init(const char* serviceName, const char* description) {
    // Both copies made before either is stored, so a failure stores none.
    KwKeptString::Strings name = KwKeptString::of(serviceName);
    KwKeptString::Strings text = KwKeptString::of(description);
    // Both moves free the strings held until now, which ends the pointers that the getters
    // returned before the assignment.
    _serviceName = std::move(name);
    _description = std::move(text);
}

void KwServiceId::_assign(JNIEnv_* env, const KwServiceId& other) {
    KwUID::_assign(env, other);
    // No server identifier is copied here because none is stored; after the assignment getServerId
    // asks Java again.
    _init(KwKeptString::current(other._serviceName), KwKeptString::current(other._description));
}

const char* KwServiceId::getServiceName() const {
    // Inside the lambda the call with env goes to the virtual overload below, not back to this
    // one.
    return KwKeptString::ask(_serviceName, _getJvm(),
                             [this](JNIEnv_* env) { return getServiceName(env); });
}

_jstring* KwServiceId::getServiceName(JNIEnv_* env) const {
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getServiceNameMID, "KwServiceId::getServiceName"));
}

KwServerId KwServiceId::getServerId() const {
    // The environment holder converts to the pointer the other overload takes, and lives until the
    // returned wrapper has been built.
    KwEnv env(_getJvm());
    return getServerId(env);
}

KwServerId KwServiceId::getServerId(JNIEnv_* env) const {
    // The local reference is needed only until the wrapper has its own global one. The holder
    // releases it on return, and also when the constructor throws.
    KwLocalRef<_jobject*> serverId(
        env, _callObjectMethod(env, _getServerIdMID, "KwServiceId::getServerId"));
    // The type check in this constructor uses the class reference of KwServerId, so
    // KwServerId::loadClass must have run as well.
    return KwServerId(_getJvm(), env, serverId.get());
}

const char* KwServiceId::getDescription() const {
    return KwKeptString::ask(_description, _getJvm(),
                             [this](JNIEnv_* env) { return getDescription(env); });
}

_jstring* KwServiceId::getDescription(JNIEnv_* env) const {
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getDescriptionMID, "KwServiceId::getDescription"));
}

void KwServiceId::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _serviceIdClass = KwJniUtil::newGlobalClassRef(env, JAVA_CLASS_NAME);
    _getServiceNameMID = KwJniUtil::getMethodID(env, _serviceIdClass.get(), "getServiceName",
                                                "()Ljava/lang/String;");
    _getServerIdMID = KwJniUtil::getMethodID(env, _serviceIdClass.get(), "getServerId",
                                             "()Lcom/corvellan/server/base/KwServerId;");
    _getDescriptionMID = KwJniUtil::getMethodID(env, _serviceIdClass.get(), "getDescription",
                                                "()Ljava/lang/String;");
}

void KwServiceId::unloadClass(KwJvm& jvm) {
    _serviceIdClass.reset(jvm.getEnv());
}
