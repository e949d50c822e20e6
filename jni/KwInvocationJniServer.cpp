#include "KwInvocationJniServer.h"

#include "KwEnv.h"
#include "KwJavaThread.h"
#include "KwJniUtil.h"
#include "KwMonitoredInvocationJniServer.h"
#include "KwLocalRef.h"
#include "KwServerJniSupportException.h"
#include "KwStringTransport.h"
#include "KwStringUtil.h"

// The two nulls make _init choose the default class and factory names.
KwInvocationJniServer::KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName)
    : KwInvocationJniServer(jvm, env, configurationName, nullptr, nullptr) {}

KwInvocationJniServer::KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName,
                                             const char* serverClassName,
                                             const char* instantiationMethodName)
    : _jvm(jvm), _stringTransport(new KwStringTransport(*this)) {
    try {
        _init(env, configurationName, serverClassName, instantiationMethodName);
    } catch (...) {
        // No server was made, so no shutdown is owed; only the references go.
        _releaseReferences(env);
        throw;
    }
}

KwInvocationJniServer::KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, Adopted adopted)
    : _jvm(jvm), _stringTransport(new KwStringTransport(*this)) {
    try {
        KwJvm::_refuseInChildOfFork();
        _lookUpMethods(env, adopted.className);
        _adopt(env, adopted.server);
    } catch (...) {
        // The server is its maker's to shut down until adopted.
        _releaseReferences(env);
        throw;
    }
}

void KwInvocationJniServer::_init(JNIEnv_* env, _jstring* configurationName,
                                  const char* serverClassName,
                                  const char* instantiationMethodName) {
    KwJvm::_refuseInChildOfFork();
    if (serverClassName == nullptr) {
        serverClassName = _defaultServerJavaClassName;
    }
    if (instantiationMethodName == nullptr) {
        instantiationMethodName = _defaultInstantiationMethodName;
    }
    _lookUpMethods(env, serverClassName);

    _jmethodID* factory;
    {
        KwPoolArray signature(
            KwStringUtil::concatStrings("(Ljava/lang/String;)L", serverClassName, ";", nullptr));
        factory = KwJniUtil::getStaticMethodID(env, _serverClass.get(), instantiationMethodName,
                                               signature.get());
    }
    jvalue args[1];
    args[0].l = configurationName;
    KwLocalRef<_jobject*> server(env,
                                 env->CallStaticObjectMethodA(_serverClass.get(), factory, args));
    // Services start in the factory, on this thread: an interrupt they raise
    // is theirs. Creating a server is rare enough to pay a call for it.
    KwJavaThread::clearInterruptKeepingPending(env);
    _jvm.checkForException(env, "Exception while constructing an instance of the server class ",
                           serverClassName, ".", "\nwith the configuration ", configurationName,
                           nullptr);
    // A factory that gives nothing without throwing leaves nothing to serve.
    if (!server) {
        KwPoolArray message(KwStringUtil::concatStrings("The factory ", instantiationMethodName,
                                                        " of the server class ", serverClassName,
                                                        " returned no server.", nullptr));
        throw KwServerJniSupportException(message.get());
    }
    _adopt(env, server.get());
}

void KwInvocationJniServer::_adopt(JNIEnv_* env, _jobject* server) {
    _serverObject = KwGlobalRef<_jobject*>(env, server);
    _serverEndsCalls = _isBundledServer(env, server);
}

void KwInvocationJniServer::_lookUpMethods(JNIEnv_* env, const char* serverClassName) {
    _serverClass = KwJniUtil::newGlobalClassRef(env, serverClassName);
    _invokeServiceMID =
        KwJniUtil::getMethodID(env, _serverClass.get(), "invokeService",
                               "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;");
    _invokeServiceClientContextMID = KwJniUtil::getMethodID(
        env, _serverClass.get(), "invokeService",
        "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;");
    _getServerIdMID = KwJniUtil::getMethodID(env, _serverClass.get(), "getServerId",
                                             "()Lcom/corvellan/server/base/KwServerId;");
    _resetServiceMID =
        KwJniUtil::getMethodID(env, _serverClass.get(), "resetService", "(Ljava/lang/String;)V");
    _shutdownMID = KwJniUtil::getMethodID(env, _serverClass.get(), "shutdown", "()V");
    {
        KwLocalRef<_jobjectArray*> empty(env,
                                         env->NewObjectArray(0, _jvm.getObjectClass(), nullptr));
        _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        _noArguments = KwGlobalRef<_jobjectArray*>(env, empty.get());
    }
}

bool KwInvocationJniServer::_isBundledServer(JNIEnv_* env, _jobject* server) {
    KwLocalRef<_jclass*> serverClass(env, env->GetObjectClass(server));
    for (const char* name : {_defaultServerJavaClassName,
                             KwMonitoredInvocationJniServer::_defaultServerJavaClassName}) {
        KwLocalRef<_jclass*> bundled(env, env->FindClass(name));
        // Not on the class path: then the server's class is not it.
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            continue;
        }
        if (env->IsSameObject(serverClass.get(), bundled.get())) {
            return true;
        }
    }
    return false;
}

void KwInvocationJniServer::_clearInterrupt(JNIEnv_* env) noexcept {
    KwJavaThread::clearInterruptKeepingPending(env);
}

KwInvocationJniServer::~KwInvocationJniServer() {
    // Without an attachment the global references cannot be deleted.
    KwEnv::_release(_jvm, [this](JNIEnv_* env) {
        if (_serverObject) {
            try {
                _shutdown(env);
            } catch (...) {
                // The Java server failed to shut down; there is nobody to tell
                // from a destructor, and its references go all the same.
            }
        }
        _releaseReferences(env);
    });
}

void KwInvocationJniServer::_releaseReferences(JNIEnv_* env) noexcept {
    // First: its adapter holds the server object.
    _stringTransport->release(env);
    _serverObject.reset(env);
    _noArguments.reset(env);
    _serverClass.reset(env);
}

_jobject* KwInvocationJniServer::_invokeUnchecked(JNIEnv_* env, bool withClientContext,
                                                  _jstring* serviceName, _jstring* clientContextId,
                                                  int argCount, _jobject** args,
                                                  const char** failureText) {
    const jsize length = argCount > 0 ? argCount : 0;
    KwLocalRef<_jobjectArray*> made(
        env, length > 0 ? env->NewObjectArray(length, _jvm.getObjectClass(), nullptr) : nullptr);
    _jobjectArray* const array = length > 0 ? made.get() : _noArguments.get();
    // Null exactly when the VM raised a throwable, which is left pending.
    if (array == nullptr) {
        *failureText = "Exception while creating the arugument array while to invoke the service ";
        return nullptr;
    }
    for (jsize i = 0; i < length; ++i) {
        env->SetObjectArrayElement(array, i, args[i]);
    }
    *failureText = "Exception while invoking the service ";
    _jobject* result =
        withClientContext
            ? env->CallObjectMethod(_serverObject.get(), _invokeServiceClientContextMID,
                                    serviceName, clientContextId, array)
            : env->CallObjectMethod(_serverObject.get(), _invokeServiceMID, serviceName, array);
    _endJavaCall(env);
    return result;
}

_jobject* KwInvocationJniServer::_invoke(JNIEnv_* env, bool withClientContext,
                                         _jstring* serviceName, _jstring* clientContextId,
                                         int argCount, _jobject** args) {
    KwJvm::_refuseInChildOfFork();
    const char* failureText = nullptr;
    _jobject* result = _invokeUnchecked(env, withClientContext, serviceName, clientContextId,
                                        argCount, args, &failureText);
    // Owns the result while the check may throw; on success release hands the local reference to
    // the caller.
    KwLocalRef<_jobject*> owned(env, result);
    // The text was set by whichever step ran last, so a failed array creation and a failed call
    // give different messages.
    _jvm.checkForException(env, failureText, serviceName, ".", nullptr);
    return owned.release();
}

_jobject* KwInvocationJniServer::invokeService(JNIEnv_* env, _jstring* serviceName, int argCount,
                                               _jobject** args) {
    // The null context is not passed to Java, since `false` selects the overload without one.
    return _invoke(env, false, serviceName, nullptr, argCount, args);
}

_jobject* KwInvocationJniServer::invokeService(JNIEnv_* env, _jstring* serviceName,
                                               _jstring* clientContextId, int argCount,
                                               _jobject** args) {
    // A null clientContextId still selects the overload with a context, and Java receives the
    // null.
    return _invoke(env, true, serviceName, clientContextId, argCount, args);
}

KwServerId KwInvocationJniServer::getServerId(JNIEnv_* env) const {
    KwJvm::_refuseInChildOfFork();
    KwLocalRef<_jobject*> id(env, env->CallObjectMethod(_serverObject.get(), _getServerIdMID));
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return KwServerId(_jvm, env, id.get());
}

KwServerId KwInvocationJniServer::getServerId() const {
    KwEnv env(_jvm);
    return getServerId(env);
}

void KwInvocationJniServer::resetService(JNIEnv_* env, _jstring* serviceName) {
    KwJvm::_refuseInChildOfFork();
    env->CallVoidMethod(_serverObject.get(), _resetServiceMID, serviceName);
    _endJavaCall(env);
    _jvm.checkForException(env, "Exception while resetting service ", serviceName, ".", nullptr);
}

void KwInvocationJniServer::_shutdown(JNIEnv_* env) {
    env->CallVoidMethod(_serverObject.get(), _shutdownMID);
    // Services stop here, on this thread: an interrupt they raise is theirs.
    KwJavaThread::clearInterruptKeepingPending(env);
    _jvm.checkForException(env, "Exception while shutting down the server.", nullptr);
}

void KwInvocationJniServer::setDefaultVMClassPath(const char* classPath) {
    // Passed on to KwJvm, so the setting belongs to no single server object.
    KwJvm::setDefaultVMClassPath(classPath);
}

void KwInvocationJniServer::setDefaultVMInitArgs(void* initArgs) {
    KwJvm::setDefaultVMInitArgs(initArgs);
}
