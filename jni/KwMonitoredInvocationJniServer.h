#ifndef KW_MONITORED_INVOCATION_JNI_SERVER_H
#define KW_MONITORED_INVOCATION_JNI_SERVER_H

#include "KwJniServerDefs.h"
#include "KwInvocationJniServer.h"
#include "KwJavaException.h"

#include <jni.h>

// A JNI-level server whose Java server also reports on its services: waiting
// for their start-up and resets, their names and states, and a queue of the
// exceptions they raised. The monitoring state lives in the Java server.
class KW_API KwMonitoredInvocationJniServer : public KwInvocationJniServer {
public:
    static constexpr const char* _defaultServerJavaClassName =
        "com/corvellan/server/deploy/KwMonitoredInvocationServer";
    static constexpr const char* _defaultInstantiationMethodName =
        "createMonitoredInvocationServer";

    KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName);
    // A null name selects the monitored default.
    KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName,
                                   const char* serverClassName,
                                   const char* instantiationMethodName = nullptr);
    // Adopts a monitored server object made elsewhere (a deployment's).
    KwMonitoredInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jobject* server);
    ~KwMonitoredInvocationJniServer() override;

    // The time limits reach Java unchanged, as a long (milliseconds for the
    // bundled server).
    virtual void waitForServiceInitialization(JNIEnv_* env, _jstring* serviceName,
                                              long long timeLimit);
    virtual void waitForServiceInitialization(JNIEnv_* env, _jstring* serviceName);
    virtual void resetServiceAndWaitForReset(JNIEnv_* env, _jstring* serviceName,
                                             long long timeLimit);
    virtual void resetServiceAndWaitForReset(JNIEnv_* env, _jstring* serviceName);
    // The next queued exception as a new object the caller deletes, or null.
    virtual KwJavaException* getNextException(JNIEnv_* env);
    // Local references the caller deletes (or null).
    virtual _jobjectArray* getServiceNames(JNIEnv_* env);
    virtual _jstring* getServiceState(JNIEnv_* env, _jstring* serviceName);

protected:
    KW_INTERNAL void _init(JNIEnv_* env);

private:
    // One waiting call: `method` with the service name and, when given, the
    // time limit; a Java failure is thrown with `failureText` and the name.
    KW_INTERNAL void _wait(JNIEnv_* env, _jmethodID* method, const char* failureText,
                           _jstring* serviceName, const long long* timeLimit);

    _jmethodID* _waitForServiceInitializationTimeoutMID = nullptr;
    _jmethodID* _waitForServiceInitializationMID = nullptr;
    _jmethodID* _resetServiceAndWaitForResetTimeoutMID = nullptr;
    _jmethodID* _resetServiceAndWaitForResetMID = nullptr;
    _jmethodID* _getNextExceptionMID = nullptr;
    _jmethodID* _getServiceNamesMID = nullptr;
    _jmethodID* _getServiceStateMID = nullptr;
};

#endif
