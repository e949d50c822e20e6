#ifndef KW_INVOCATION_JNI_SERVER_H
#define KW_INVOCATION_JNI_SERVER_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"
#include "KwJvm.h"
#include "KwServerId.h"

#include <jni.h>

#include <memory>

class KwStringTransport;

// The JNI-level handle on one Java invocation server. Construction creates
// the Java server object through a static factory of the server class;
// destruction shuts it down. Names and arguments are Java objects and results
// local references; the environment passed in is the calling thread's, which
// must be attached. One server may serve several threads at once: the calls
// reach the Java server object concurrently.
//
// No call leaves an interrupt status on the calling thread: an interrupt
// raised during a call belongs to it. The bundled server classes clear the
// status themselves as each call ends; for any other server class the
// library clears it after each call.
class KW_API KwInvocationJniServer {
public:
    static constexpr const char* _defaultServerJavaClassName =
        "com/corvellan/server/deploy/KwInvocationServer";
    static constexpr const char* _defaultInstantiationMethodName = "createInvocationServer";

    KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName);
    // A null class or method name selects the default. The class name is
    // also the factory's declared return type, so it is written with '/'.
    KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, _jstring* configurationName,
                          const char* serverClassName,
                          const char* instantiationMethodName = nullptr);

    // A server object made elsewhere (a deployment's), of the class named
    // `className` or a subclass of it, whose methods are called.
    struct Adopted {
        _jobject* server;
        const char* className;
    };
    // Takes a global reference of its own to the server, which it shuts down
    // as it goes, as for a server it made.
    KwInvocationJniServer(KwJvm& jvm, JNIEnv_* env, Adopted adopted);

    KwInvocationJniServer(const KwInvocationJniServer&) = delete;
    KwInvocationJniServer& operator=(const KwInvocationJniServer&) = delete;

    // The result is a local reference the caller deletes (or null).
    virtual _jobject* invokeService(JNIEnv_* env, _jstring* serviceName, int argCount,
                                    _jobject** args);
    virtual _jobject* invokeService(JNIEnv_* env, _jstring* serviceName, _jstring* clientContextId,
                                    int argCount, _jobject** args);
    // Shuts the Java server down; nothing escapes.
    virtual ~KwInvocationJniServer();
    virtual KwServerId getServerId() const;
    virtual KwServerId getServerId(JNIEnv_* env) const;
    virtual void resetService(JNIEnv_* env, _jstring* serviceName);

    // The invocation of invokeService without its exception check, for a
    // caller that releases references of its own before it throws: a
    // throwable the call raised is left pending, and `failureText` names the
    // step that raised it, as invokeService's message would. The string-data
    // server calls this form.
    virtual _jobject* _invokeUnchecked(JNIEnv_* env, bool withClientContext, _jstring* serviceName,
                                       _jstring* clientContextId, int argCount, _jobject** args,
                                       const char** failureText);

    // How the string-data servers call this one (KwStringTransport.h).
    KwStringTransport& _getStringTransport() const { return *_stringTransport; }

    KwJvm getJvm() const { return _jvm; }
    // The server's own handle, for callers that need no handle of their own.
    const KwJvm& _getJvm() const { return _jvm; }
    // The server's own global references: not to be deleted, nor used once
    // the server is gone.
    _jobject* getServerObject() const { return _serverObject.get(); }
    _jclass* getServerClass() const { return _serverClass.get(); }

    static void setDefaultVMClassPath(const char* classPath);
    static void setDefaultVMInitArgs(void* initArgs);

protected:
    void _init(JNIEnv_* env, _jstring* configurationName, const char* serverClassName,
               const char* instantiationMethodName);
    // The server class's methods, and the shared empty argument array.
    void _lookUpMethods(JNIEnv_* env, const char* serverClassName);
    void _adopt(JNIEnv_* env, _jobject* server);
    void _shutdown(JNIEnv_* env);
    // After each call into the Java server: clears the calling thread's
    // interrupt status unless the server class does, leaving a pending
    // throwable pending.
    void _endJavaCall(JNIEnv_* env) const {
        if (!_serverEndsCalls) {
            _clearInterrupt(env);
        }
    }

private:
    friend class KwStringTransport;

    _jobject* _invoke(JNIEnv_* env, bool withClientContext, _jstring* serviceName,
                      _jstring* clientContextId, int argCount, _jobject** args);
    void _releaseReferences(JNIEnv_* env) noexcept;
    static void _clearInterrupt(JNIEnv_* env) noexcept;
    // True for the bundled server classes, which end each call with the
    // thread's interrupt status cleared.
    static bool _isBundledServer(JNIEnv_* env, _jobject* server);

    KwJvm _jvm;
    KwGlobalRef<_jobject*> _serverObject;
    KwGlobalRef<_jclass*> _serverClass;
    // The argument array of every call without arguments: an empty array
    // has nothing in it to change, so one serves them all.
    KwGlobalRef<_jobjectArray*> _noArguments;
    _jmethodID* _invokeServiceMID = nullptr;
    _jmethodID* _invokeServiceClientContextMID = nullptr;
    _jmethodID* _getServerIdMID = nullptr;
    _jmethodID* _resetServiceMID = nullptr;
    _jmethodID* _shutdownMID = nullptr;
    bool _serverEndsCalls = false;
    // Made with the server, and empty until a string-data call uses it.
    std::unique_ptr<KwStringTransport> _stringTransport;
};

#endif
