#ifndef KW_INVOCATION_STRING_DATA_SERVER_H
#define KW_INVOCATION_STRING_DATA_SERVER_H

#include "KwJniServerDefs.h"
#include "KwInvocationJniServer.h"
#include "KwJavaFailure.h"
#include "KwServerJniClassCastException.h"
#include "KwTimeLimit.h"

#include <jni.h>

#include <functional>
#include <memory>

class KwJavaException;
class KwDeployment;
class KwTimedCalls;

// Runs services of a Java invocation server with C strings alone. Every call
// attaches the calling thread for its length, so any host thread may call,
// and several at once; a thread that makes many calls holds a KwEnv of its
// own around them to save an attach and a detach per call.
//
// Services must return a java.lang.String array. The results come back as a
// result string array (KwPool strings the caller releases, with the array,
// through KwPool::deleteArray) or copied into the caller's buffer of
// maxCount slots of strSize bytes each; a result too long for its slot keeps
// the whole characters that fit.
//
// Every string in and out is UTF-8: names, arguments and the client context
// identifier that are not are refused with a
// KwServerIllegalArgumentException before the service runs. A C string
// cannot hold U+0000, which goes both ways as the two bytes C0 80.
//
// The configuration, service and property names must not be null: a null
// one is a KwServerIllegalArgumentException "<operation> the service name
// is NULL." (or "the configuration name", "the property name") before any
// Java runs. The client context identifier, the server class and factory
// names, and the arguments may be null.
//
// Timed calls: each invokeService form and resetService also comes with a
// trailing KwTimeLimit. Such a call runs on a worker thread of the server
// and returns by its limit whatever the service does: when the limit runs
// out it throws KwServerTimeoutException and interrupts the Java thread
// running the service. A call still running then is a late call: its result
// or failure is released when it ends and handed to nobody. The late calls
// are capped per server (getLateCallLimit); past the cap a timed call fails
// at once with KwServerTimeoutException and never starts. The untimed forms
// are untouched by any of this and cost what they cost.
//
// Destroying the server never waits for a late call: the Java server is shut
// down when its last late call ends.
//
// Deployed servers: a server made from `paths` (jars or class folders that
// are not on the VM's class path) finds its configuration among them and
// loads its services in a class loader of its own, whose parent sees the
// bundled server classes. redeploy() loads a new version from new paths in a
// new loader while the old one serves; once the new one has started, new
// calls go to it, the calls in flight finish on the old one, and the old one
// is then shut down and its loader closed. A failed redeploy changes nothing.
// Every call runs wholly on one version.
class KW_API KwInvocationStringDataServer {
public:
    explicit KwInvocationStringDataServer(const char* configurationName);
    // A null class or method name selects the default server.
    KwInvocationStringDataServer(const char* configurationName, const char* serverClassName,
                                 const char* instantiationMethodName = nullptr);
    // Adopts a server made with new; it is deleted with this object.
    explicit KwInvocationStringDataServer(KwInvocationJniServer* implementation);
    // A server deployed from `pathCount` paths (at least one, each of them
    // existing); the configuration is looked for among them alone.
    KwInvocationStringDataServer(const char* configurationName, int pathCount,
                                 const char* const* paths);

    KwInvocationStringDataServer(const KwInvocationStringDataServer&) = delete;
    KwInvocationStringDataServer& operator=(const KwInvocationStringDataServer&) = delete;

    virtual ~KwInvocationStringDataServer();

    // What an untimed invocation gives its entry point: the result, or the
    // parts of the failure of the service. Nothing in it has a destructor.
    template <typename Result>
    struct Outcome {
        Result value;
        KwJavaFailure::Parts failure;
    };

    virtual char** invokeService(const char* serviceName, int argCount, const char** args,
                                 int* count);
    virtual char** invokeService(const char* serviceName, const char* clientContextId, int argCount,
                                 const char** args, int* count);
    // 1 when every result string was copied whole, 0 when one was cut or left out.
    // maxStrSize gets the slot size the longest copied result needs, or
    // INT_MAX for a result of INT_MAX bytes or more.
    virtual int invokeService(const char* serviceName, int argCount, const char** args,
                              int maxCount, int strSize, char* buffer, int* count, int* maxStrSize);
    virtual int invokeService(const char* serviceName, const char* clientContextId, int argCount,
                              const char** args, int maxCount, int strSize, char* buffer,
                              int* count, int* maxStrSize);
    virtual void resetService(const char* serviceName);

    // The work of the untimed invocations, a failure of the service handed
    // back in the outcome instead of thrown: the entry points above throw
    // it from their own frame, the C interface makes its error object of it
    // without a throw.
    // `withClientContext` tells the forms apart (the identifier may be null
    // in the client-context forms).
    Outcome<char**> _invokeOrFail(const char* serviceName, bool withClientContext,
                                  const char* clientContextId, int argCount, const char** args,
                                  int* count);
    Outcome<int> _invokeOrFail(const char* serviceName, bool withClientContext,
                               const char* clientContextId, int argCount, const char** args,
                               int maxCount, int strSize, char* buffer, int* count,
                               int* maxStrSize);

    // The timed forms of the five calls above: the same arguments, the same
    // results and failures, and a KwServerTimeoutException when `limit`
    // runs out. A limit below 1 ms is a KwServerIllegalArgumentException.
    char** invokeService(const char* serviceName, int argCount, const char** args, int* count,
                         KwTimeLimit limit);
    char** invokeService(const char* serviceName, const char* clientContextId, int argCount,
                         const char** args, int* count, KwTimeLimit limit);
    int invokeService(const char* serviceName, int argCount, const char** args, int maxCount,
                      int strSize, char* buffer, int* count, int* maxStrSize, KwTimeLimit limit);
    int invokeService(const char* serviceName, const char* clientContextId, int argCount,
                      const char** args, int maxCount, int strSize, char* buffer, int* count,
                      int* maxStrSize, KwTimeLimit limit);
    void resetService(const char* serviceName, KwTimeLimit limit);

    // The calls whose caller has gone but which still run in Java.
    int getLateCallCount() const;
    // At least 1; DEFAULT_LATE_CALL_LIMIT until set.
    int getLateCallLimit() const;
    void setLateCallLimit(int limit);
    static constexpr int DEFAULT_LATE_CALL_LIMIT = 16;

    // New KwPool strings, or null.
    virtual char* getSystemProperty(const char* name);
    virtual char* getSystemPropertiesList();

    // A new version of a deployed server from `pathCount` paths, swapped in
    // once ready; the typed failure of its cause, with nothing changed, when
    // it cannot be made. Redeploys of one server are serialised; a server
    // that is not deployed refuses with a KwServerIllegalArgumentException.
    void redeploy(int pathCount, const char* const* paths);
    bool isDeployed() const { return _deployment != nullptr; }
    // The old versions of a deployed server that are not gone yet: still
    // serving a call, or with their class loader still reachable (not yet
    // collected). 0 for a server that is not deployed.
    int getOldVersionCount() const;
    // A new KwPool string: what can be found to still hold the newest old
    // version that is alive ("" when nothing was found), or null when no old
    // version is alive.
    char* describeOldVersionHolders() const;

    // The server of a class-path server; null for a deployed one, whose
    // versions come and go.
    KwInvocationJniServer* getImplementation() const { return _implementation.get(); }

    static void setDefaultVMClassPath(const char* classPath);

protected:
    // A deployed server, of the deployment's versions.
    explicit KwInvocationStringDataServer(std::shared_ptr<KwDeployment> deployment);
    // The first version of a server deployed from `paths`, checked first;
    // `operation` names the refusing operation.
    static std::shared_ptr<KwDeployment> _deploy(const char* operation,
                                                 const char* configurationName, int pathCount,
                                                 const char* const* paths, bool monitored);
    // Runs `call` on the current version of a deployed server. Not inlined:
    // the class-path path pays a test and nothing of this.
    template <typename Call>
    __attribute__((noinline)) static auto _onDeployed(KwDeployment& deployment, Call call)
        -> decltype(call(std::declval<KwInvocationStringDataServer&>()));
    // _onDeployed for a call of `method` on the version, the form of the
    // per-call paths: the arguments stay in registers instead of going
    // through a closure in memory.
    template <auto method, typename... Args>
    __attribute__((noinline)) static auto _callOnDeployed(KwDeployment& deployment, Args... args)
        -> decltype((std::declval<KwInvocationStringDataServer&>().*method)(args...));
    // _callOnDeployed for an entry: the outcome's value returned, or its
    // failure thrown, from this frame.
    template <typename Result, auto form, typename... Args>
    __attribute__((noinline)) static Result _throwOnDeployed(KwDeployment& deployment,
                                                             Args... args);
    KwDeployment* _deploymentOf() const { return _deployment.get(); }
    void _init(const char* configurationName, const char* serverClassName,
               const char* instantiationMethodName);
    // A null or non-UTF-8 configuration name is refused before the VM is
    // taken, with `operation` naming the refusing operation.
    static void _requireConfigurationName(const char* configurationName, const char* operation);
    // A failed open keeps the VM handle it took, so that its failure never
    // destroys the VM (which cannot be created twice in a process); the next
    // successful open, or the end of a server, releases it.
    static void _keepVmAfterFailedOpen(const KwJvm& vm) noexcept;
    static void _releaseVmKeptByFailedOpen() noexcept;
    // Runs `call` with the calling thread attached and the service name as a
    // Java string, deleted again afterwards.
    void _withServiceName(const char* serviceName,
                          const std::function<void(JNIEnv_*, _jstring*)>& call);
    KwServerJniClassCastException _createResultClassCastException(void* env,
                                                                  const char* serviceName,
                                                                  const char* clientContextId,
                                                                  void* result);

private:
    // The two result forms. Never inlined: their frames hold what the call
    // made, released before the outcome is returned.
    __attribute__((noinline)) Outcome<char**> _invokeAllocated(const char* serviceName,
                                                               bool withClientContext,
                                                               const char* clientContextId,
                                                               int argCount, const char** args,
                                                               int* count);
    __attribute__((noinline)) Outcome<int> _invokeBuffer(
        const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
        const char** args, int maxCount, int strSize, char* buffer, int* count, int* maxStrSize);
    // One invocation on `server`: the Java result, checked to be a String
    // array (or packed results, of `resultLimit` strings at most), handed to
    // `convert` while the call's attachment lasts; the
    // outcome holds what `convert` returned. A failure of the service comes
    // back in the outcome once everything the call made is released; other
    // failures throw. `gate` hears when the arguments are made and when the
    // Java call has returned; when it says the caller has gone, nothing more
    // is done. Inlined into the one caller of each result form.
    template <typename Gate, typename Convert>
    __attribute__((always_inline)) static inline Outcome<int> _invoke(
        KwInvocationJniServer& server, Gate& gate, const char* serviceName, bool withClientContext,
        const char* clientContextId, int argCount, const char** args, int resultLimit,
        Convert convert);
    // The timed forms' work (in the source file).
    struct Timed;

    std::unique_ptr<KwInvocationJniServer> _implementation;
    // The worker threads of the timed calls; they start with the first one.
    std::shared_ptr<KwTimedCalls> _timedCalls;
    // The versions of a deployed server, which has neither of the two above;
    // shared with a redeploy in progress, which outlives a close.
    std::shared_ptr<KwDeployment> _deployment;
};

#endif
