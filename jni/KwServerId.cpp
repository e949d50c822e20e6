#include "KwServerId.h"

#include "KwJniUtil.h"
#include "KwKeptString.h"

#include <utility>

KwGlobalRef<_jclass*> KwServerId::_serverIdClass;
_jmethodID* KwServerId::_getConfigurationNameMID = nullptr;
_jmethodID* KwServerId::_getHostNameMID = nullptr;
_jmethodID* KwServerId::_getDescriptionMID = nullptr;

KwServerId::KwServerId(const KwJvm& jvm, JNIEnv_* env, _jobject* object) : KwUID(jvm, env, object) {
    _requireInstanceOf(env, _serverIdClass.get(), JAVA_CLASS_NAME, "KwServerId");
}

KwServerId::KwServerId(const KwServerId& other)
    : KwUID(other),
      _configurationName(KwKeptString::copyOf(other._configurationName)),
      _hostName(KwKeptString::copyOf(other._hostName)),
      _description(KwKeptString::copyOf(other._description)) {}

KwServerId& KwServerId::operator=(const KwServerId& other) {
    if (this != &other) {
        // Assigning an object to itself is skipped because it would replace the string lists and
        // end the strings already handed out.
        _withEnvFor(other, [&](JNIEnv_* env) { _assign(env, other); });
    }
    return *this;
}

KwServerId::~KwServerId() = default;

void KwServerId::_init(const char* configurationName, const char* hostName,
                       const char* description) {
    // All copies made before any is stored, so a failure stores none.
    KwKeptString::Strings configuration = KwKeptString::of(configurationName);
    KwKeptString::Strings host = KwKeptString::of(hostName);
    KwKeptString::Strings text = KwKeptString::of(description);
    // From here on nothing is allocated. Replacing a list frees the strings it held, so pointers
    // handed out earlier end here.
    _configurationName = std::move(configuration);
    _hostName = std::move(host);
    _description = std::move(text);
}

void KwServerId::_assign(JNIEnv_* env, const KwServerId& other) {
    KwUID::_assign(env, other);
    // One string per list is carried over, the current one; older strings kept by other stay with
    // it alone.
    _init(KwKeptString::current(other._configurationName), KwKeptString::current(other._hostName),
          KwKeptString::current(other._description));
}

const char* KwServerId::getConfigurationName() const {
    // The env argument in the lambda selects the other overload. That call is virtual, so a
    // subclass's override supplies the string here too.
    return KwKeptString::ask(_configurationName, _getJvm(),
                             [this](JNIEnv_* env) { return getConfigurationName(env); });
}

_jstring* KwServerId::getConfigurationName(JNIEnv_* env) const {
    // The cast needs no check: the signature looked up in loadClass fixes the return type as
    // String.
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getConfigurationNameMID, "KwServerId::getConfigurationName"));
}

const char* KwServerId::getHostName() const {
    return KwKeptString::ask(_hostName, _getJvm(),
                             [this](JNIEnv_* env) { return getHostName(env); });
}

_jstring* KwServerId::getHostName(JNIEnv_* env) const {
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getHostNameMID, "KwServerId::getHostName"));
}

const char* KwServerId::getDescription() const {
    return KwKeptString::ask(_description, _getJvm(),
                             [this](JNIEnv_* env) { return getDescription(env); });
}

_jstring* KwServerId::getDescription(JNIEnv_* env) const {
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getDescriptionMID, "KwServerId::getDescription"));
}

void KwServerId::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _serverIdClass = KwJniUtil::newGlobalClassRef(env, JAVA_CLASS_NAME);
    _getConfigurationNameMID = KwJniUtil::getMethodID(
        env, _serverIdClass.get(), "getConfigurationName", "()Ljava/lang/String;");
    _getHostNameMID =
        KwJniUtil::getMethodID(env, _serverIdClass.get(), "getHostName", "()Ljava/lang/String;");
    _getDescriptionMID =
        KwJniUtil::getMethodID(env, _serverIdClass.get(), "getDescription", "()Ljava/lang/String;");
}

void KwServerId::unloadClass(KwJvm& jvm) {
    _serverIdClass.reset(jvm.getEnv());
}
