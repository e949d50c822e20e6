#include "KwMonitoredInvocationStringDataServer.h"

#include "KwDeployment.h"
#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"

#include <memory>

namespace {
// The second half of a message; the first half, given at each check, names the method and ends in
// a space.
const char SERVICE_NAME_IS_NULL[] = "the service name is NULL.";
}  // namespace

// The server is created before the base exists and is passed to it, which is why
// _createImplementation is static. The two null names lead to the defaults that the JNI server's
// constructor selects.
KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    const char* configurationName)
    : KwInvocationStringDataServer(_createImplementation(configurationName, nullptr, nullptr)) {}

KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    const char* configurationName, const char* serverClassName, const char* instantiationMethodName)
    : KwInvocationStringDataServer(
          _createImplementation(configurationName, serverClassName, instantiationMethodName)) {}

KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    Adopting, KwMonitoredInvocationJniServer* implementation)
    : KwInvocationStringDataServer(implementation) {}

KwMonitoredInvocationStringDataServer::KwMonitoredInvocationStringDataServer(
    const char* configurationName, int pathCount, const char* const* paths)
    : KwInvocationStringDataServer(_deploy(
          "KwMonitoredInvocationStringDataServer: ", configurationName, pathCount, paths, true)) {}

KwMonitoredInvocationStringDataServer::~KwMonitoredInvocationStringDataServer() = default;

KwMonitoredInvocationJniServer* KwMonitoredInvocationStringDataServer::_createImplementation(
    const char* configurationName, const char* serverClassName,
    const char* instantiationMethodName) {
    _requireConfigurationName(configurationName, "KwMonitoredInvocationStringDataServer ");
    KwJvm vm = KwJvm::getDefaultVM();
    // Owned until returned, so that a failing detach shuts the server down
    // instead of losing it.
    std::unique_ptr<KwMonitoredInvocationJniServer> server;
    try {
        KwEnv env(vm);
        KwLocalRef<_jstring*> configuration(
            env, KwJniUtil::createMethodStringObjectArg(env, configurationName,
                                                        "the configuration name"));
        server.reset(new KwMonitoredInvocationJniServer(vm, env, configuration.get(),
                                                        serverClassName, instantiationMethodName));
    } catch (...) {
        _keepVmAfterFailedOpen(vm);
        throw;
    }
    _releaseVmKeptByFailedOpen();
    return server.release();
}

// The cast has no run-time check. A new constructor must also pass the base a server made by
// _createImplementation, or every monitoring call would use an object of the wrong type.
KwMonitoredInvocationJniServer* KwMonitoredInvocationStringDataServer::_monitored() const {
    // Every constructor of this class puts a monitored server there.
    return static_cast<KwMonitoredInvocationJniServer*>(getImplementation());
}

void KwMonitoredInvocationStringDataServer::waitForServiceInitialization(const char* serviceName,
                                                                         long long timeLimit) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version)
                .waitForServiceInitialization(serviceName, timeLimit);
        });
    }
    KwJniUtil::_requireArgument(
        serviceName, "KwMonitoredInvocationStringDataServer::waitForServiceInitialization ",
        SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->waitForServiceInitialization(env, name, timeLimit);
    });
}

void KwMonitoredInvocationStringDataServer::waitForServiceInitialization(const char* serviceName) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version)
                .waitForServiceInitialization(serviceName);
        });
    }
    KwJniUtil::_requireArgument(
        serviceName, "KwMonitoredInvocationStringDataServer::waitForServiceInitialization ",
        SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->waitForServiceInitialization(env, name);
    });
}

void KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset(const char* serviceName,
                                                                        long long timeLimit) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version)
                .resetServiceAndWaitForReset(serviceName, timeLimit);
        });
    }
    KwJniUtil::_requireArgument(
        serviceName, "KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset ",
        SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->resetServiceAndWaitForReset(env, name, timeLimit);
    });
}

void KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset(const char* serviceName) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version)
                .resetServiceAndWaitForReset(serviceName);
        });
    }
    KwJniUtil::_requireArgument(
        serviceName, "KwMonitoredInvocationStringDataServer::resetServiceAndWaitForReset ",
        SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        _monitored()->resetServiceAndWaitForReset(env, name);
    });
}

KwJavaException* KwMonitoredInvocationStringDataServer::getNextException() {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version).getNextException();
        });
    }
    // Owned until returned, so that a failing detach cannot leak it.
    std::unique_ptr<KwJavaException> exception;
    {
        KwEnv env(_monitored()->_getJvm());
        exception.reset(_monitored()->getNextException(env));
    }
    return exception.release();
}

char** KwMonitoredInvocationStringDataServer::getServiceNames(int* count) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version).getServiceNames(
                count);
        });
    }
    if (count == nullptr) {
        throw KwServerIllegalArgumentException(
            "KwMonitoredInvocationStringDataServer::getServiceNames count is NULL.");
    }
    const KwJvm& vm = _monitored()->_getJvm();
    // Owned until returned, so that a failing detach cannot leak them.
    KwJniUtil::ResultStrs names;
    {
        KwEnv env(vm);
        KwLocalRef<_jobjectArray*> array(env, _monitored()->getServiceNames(env));
        if (array) {
            names.strings = KwJniUtil::createResultStrs(vm, env, array.get(), &names.count);
        } else {
            // No array from Java: no names.
            names.strings = static_cast<char**>(KwPool::newArray(0));
        }
    }
    return names.release(count);
}

char* KwMonitoredInvocationStringDataServer::getServiceState(const char* serviceName) {
    if (isDeployed()) {
        return _onDeployed(*_deploymentOf(), [&](KwInvocationStringDataServer& version) {
            return static_cast<KwMonitoredInvocationStringDataServer&>(version).getServiceState(
                serviceName);
        });
    }
    KwJniUtil::_requireArgument(serviceName,
                                "KwMonitoredInvocationStringDataServer::getServiceState ",
                                SERVICE_NAME_IS_NULL);
    // Owned until returned, so that a failing detach cannot leak it.
    KwPoolArray state;
    _withServiceName(serviceName, [&](JNIEnv_* env, _jstring* name) {
        KwLocalRef<_jstring*> javaState(env, _monitored()->getServiceState(env, name));
        state.reset(KwJniUtil::createUTFString(env, javaState.get()));
    });
    return state.release();
}
