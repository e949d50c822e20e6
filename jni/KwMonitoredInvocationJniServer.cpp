#include "KwMonitoredInvocationJniServer.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"

namespace {
// Both texts end in a space because the service name follows directly, and _wait adds the full
// stop: a service named A gives "Exception while waiting for reset of service A."
const char WAIT_FOR_INITIALIZATION[] = "Exception while waiting for initialization of service ";
const char WAIT_FOR_RESET[] = "Exception while waiting for reset of service ";
}  // namespace

KwMonitoredInvocationJniServer::KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env,
                                                               _jstring* configurationName)
    : KwMonitoredInvocationJniServer(jvm, env, configurationName, nullptr, nullptr) {}

KwMonitoredInvocationJniServer::KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env,
                                                               _jstring* configurationName,
                                                               const char* serverClassName,
                                                               const char* instantiationMethodName)
    : KwInvocationJniServer(
          jvm, env, configurationName,
          serverClassName != nullptr ? serverClassName : _defaultServerJavaClassName,
          instantiationMethodName != nullptr ? instantiationMethodName
                                             : _defaultInstantiationMethodName) {
    // If this throws, the base is destroyed and shuts the new server down.
    _init(env);
}

KwMonitoredInvocationJniServer::KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env,
                                                               _jobject* server)
    : KwInvocationJniServer(jvm, env, Adopted{server, _defaultServerJavaClassName}) {
    _init(env);
}

KwMonitoredInvocationJniServer::~KwMonitoredInvocationJniServer() = default;

// The lookup uses the class of the server actually created, so a class chosen by name must offer
// all of these methods with exactly these signatures. A JNI method identifier stays valid as long
// as its class is loaded, so it needs no release.
void KwMonitoredInvocationJniServer::_init(JNIEnv_* env) {
    _jclass* clazz = getServerClass();
    // The timed and untimed methods share one Java name and only the signature tells them apart:
    // the J after the String is the long time limit. It must agree with the arguments that _wait
    // fills in.
    _waitForServiceInitializationTimeoutMID = KwJniUtil::getMethodID(
        env, clazz, "waitForServiceInitialization", "(Ljava/lang/String;J)V");
    _waitForServiceInitializationMID =
        KwJniUtil::getMethodID(env, clazz, "waitForServiceInitialization", "(Ljava/lang/String;)V");
    _resetServiceAndWaitForResetTimeoutMID =
        KwJniUtil::getMethodID(env, clazz, "resetServiceAndWaitForReset", "(Ljava/lang/String;J)V");
    _resetServiceAndWaitForResetMID =
        KwJniUtil::getMethodID(env, clazz, "resetServiceAndWaitForReset", "(Ljava/lang/String;)V");
    _getNextExceptionMID =
        KwJniUtil::getMethodID(env, clazz, "getNextException", "()Ljava/lang/Throwable;");
    _getServiceNamesMID =
        KwJniUtil::getMethodID(env, clazz, "getServiceNames", "()[Ljava/lang/String;");
    _getServiceStateMID = KwJniUtil::getMethodID(env, clazz, "getServiceState",
                                                 "(Ljava/lang/String;)Ljava/lang/String;");
}

void KwMonitoredInvocationJniServer::_wait(JNIEnv_* env, _jmethodID* method,
                                           const char* failureText, _jstring* serviceName,
                                           const long long* timeLimit) {
    KwJvm::_refuseInChildOfFork();
    // The untimed methods take the name alone and read no further argument.
    jvalue args[2] = {};
    args[0].l = serviceName;
    if (timeLimit != nullptr) {
        args[1].j = static_cast<jlong>(*timeLimit);
    }
    env->CallVoidMethodA(getServerObject(), method, args);
    _endJavaCall(env);
    _getJvm().checkForException(env, failureText, serviceName, ".", nullptr);
}

void KwMonitoredInvocationJniServer::waitForServiceInitialization(JNIEnv_* env,
                                                                  _jstring* serviceName,
                                                                  long long timeLimit) {
    // The address of the parameter is enough, because _wait reads it before this call returns.
    _wait(env, _waitForServiceInitializationTimeoutMID, WAIT_FOR_INITIALIZATION, serviceName,
          &timeLimit);
}

void KwMonitoredInvocationJniServer::waitForServiceInitialization(JNIEnv_* env,
                                                                  _jstring* serviceName) {
    _wait(env, _waitForServiceInitializationMID, WAIT_FOR_INITIALIZATION, serviceName, nullptr);
}

void KwMonitoredInvocationJniServer::resetServiceAndWaitForReset(JNIEnv_* env,
                                                                 _jstring* serviceName,
                                                                 long long timeLimit) {
    _wait(env, _resetServiceAndWaitForResetTimeoutMID, WAIT_FOR_RESET, serviceName, &timeLimit);
}

void KwMonitoredInvocationJniServer::resetServiceAndWaitForReset(JNIEnv_* env,
                                                                 _jstring* serviceName) {
    _wait(env, _resetServiceAndWaitForResetMID, WAIT_FOR_RESET, serviceName, nullptr);
}

// Two kinds of exception meet here: the queued one comes back from Java as an ordinary return
// value and is returned, whereas one raised by the getNextException call itself is pending and
// goes to checkForException.
KwJavaException* KwMonitoredInvocationJniServer::getNextException(JNIEnv_* env) {
    KwJvm::_refuseInChildOfFork();
    KwLocalRef<_jthrowable*> throwable(env, static_cast<_jthrowable*>(env->CallObjectMethod(
                                                getServerObject(), _getNextExceptionMID)));
    // Must come before the test for null: after a call that raised an exception the returned value
    // means nothing, and a failure would pass for an empty queue.
    _getJvm().checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    if (!throwable) {
        return nullptr;
    }
    // The throwable is only lent to createJavaException; its local reference is deleted when this
    // method is left, also by an exception.
    return KwJavaException::createJavaException(_getJvm(), env, throwable.get());
}

_jobjectArray* KwMonitoredInvocationJniServer::getServiceNames(JNIEnv_* env) {
    KwJvm::_refuseInChildOfFork();
    // A plain pointer is enough: if the call raised an exception, there is no result to delete
    // when checkForException throws.
    auto names =
        static_cast<_jobjectArray*>(env->CallObjectMethod(getServerObject(), _getServiceNamesMID));
    _getJvm().checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return names;
}

// The name is passed on as it is, so a null one reaches Java as null.
_jstring* KwMonitoredInvocationJniServer::getServiceState(JNIEnv_* env, _jstring* serviceName) {
    KwJvm::_refuseInChildOfFork();
    auto state = static_cast<_jstring*>(
        env->CallObjectMethod(getServerObject(), _getServiceStateMID, serviceName));
    _getJvm().checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return state;
}
