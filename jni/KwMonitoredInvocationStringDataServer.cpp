#include "KwMonitoredInvocationStringDataServer.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"

KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    const char* configurationName)
    : KwInvocationStringDataServer(_createImplementation(configurationName, nullptr, nullptr)) {}

KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    const char* configurationName, const char* serverClassName, const char* instantiationMethodName)
    : KwInvocationStringDataServer(
          _createImplementation(configurationName, serverClassName, instantiationMethodName)) {}

KwMonitoredInvocationStringDataServer::~KwMonitoredInvocationStringDataServer() = default;

KwMonitoredInvocationJniServer* KwMonitoredInvocationStringDataServer::_createImplementation(
    const char* configurationName, const char* serverClassName, const char* instantiationMethodName) {
    KwJvm vm = KwJvm::getDefaultVM();
    KwEnv env(vm);
    KwLocalRef<_jstring*> configuration(env, KwJniUtil::createMethodStringObjectArg(
                                                 env, configurationName, "the configuration name"));
    return new KwMonitoredInvocationJniServer(vm, env, configuration.get(), serverClassName,
                                              instantiationMethodName);
}

KwMonitoredInvocationJniServer* KwMonitoredInvocationStringDataServer::_monitored() const {
    // Every constructor of this class puts a monitored server there.
    return static_cast<KwMonitoredInvocationJniServer*>(getImplementation());
}

template <typename Call>
void KwMonitoredInvocationStringDataServer::_withServiceName(const char* serviceName, Call call) {
    KwEnv env(_monitored()->_getJvm());
    KwLocalRef<_jstring*> name(
        env, KwJniUtil::createMethodStringObjectArg(env, serviceName, "the service name"));
    call(static_cast<JNIEnv_*>(env), name.get());
}

void KwMonitoredInvocationStringDataServer::waitForServiceInitialization(const char* serviceName,
                                                                         long long timeLimit) {
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->waitForServiceInitialization(env, name, timeLimit);
    });
}

void KwMonitoredInvocationStringDataServer::waitForServiceInitialization(const char* serviceName) {
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->waitForServiceInitialization(env, name);
    });
}

void KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset(const char* serviceName,
                                                                        long long timeLimit) {
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->resetServiceAndWaitForReset(env, name, timeLimit);
    });
}

void KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset(const char* serviceName) {
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->resetServiceAndWaitForReset(env, name);
    });
}

KwJavaException* KwMonitoredInvocationStringDataServer::getNextException() {
    KwEnv env(_monitored()->_getJvm());
    return _monitored()->getNextException(env);
}

char** KwMonitoredInvocationStringDataServer::getServiceNames(int* count) {
    if (count == nullptr) {
        throw KwServerIllegalArgumentException(
            "KwMonitoredInvocationStringDataServer::getServiceNames count is NULL.");
    }
    const KwJvm& vm = _monitored()->_getJvm();
    KwEnv env(vm);
    KwLocalRef<_jobjectArray*> names(env, _monitored()->getServiceNames(env));
    if (!names) {
        // No array from Java: no names.
        *count = 0;
        return static_cast<char**>(KwPool::newArray(0));
    }
    return KwJniUtil::createResultStrs(vm, env, names.get(), count);
}

char* KwMonitoredInvocationStringDataServer::getServiceState(const char* serviceName) {
    char* state = nullptr;
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        KwLocalRef<_jstring*> javaState(env, _monitored()->getServiceState(env, name));
        state = KwJniUtil::createUTFString(env, javaState.get());
    });
    return state;
}
