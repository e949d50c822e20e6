#include "KwInvocationStringDataServer.h"

#include "KwEnv.h"
#include "KwJavaFailure.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMessagePieces.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringTransport.h"
#include "KwStringUtil.h"
#include "KwDeployment.h"
#include "KwTimedCalls.h"
#include "KwUtf8.h"

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

const char INVOKE_SERVICE[] = "KwInvocationStringDataServer::invokeService ";
const char SERVICE_NAME_IS_NULL[] = "the service name is NULL.";

// The Java strings of one call's arguments; most calls have few, which live
// on the stack.
class StringArgs {
public:
    // A negative count is taken as zero. With no arguments the values are not read, so the pointer
    // may be null then.
    StringArgs(JNIEnv_* env, int argCount, const char** values)
        : _env(env), _count(argCount > 0 ? argCount : 0), _slots(_small) {
        if (_count == 0) {
            return;
        }
        // _slots starts at the stack array: 16 arguments still fit there, while 17 get a heap
        // array of 17 slots.
        if (_count > SMALL) {
            _large.reset(new _jobject*[_count]);
            _slots = _large.get();
        }
        KwJniUtil::_fillMethodStringObjectArgs(env, _count, values, _slots);
    }
    ~StringArgs() { release(); }

    // A copy would hold a _slots pointer into the other object's _small, and both would delete the
    // same references.
    StringArgs(const StringArgs&) = delete;
    StringArgs& operator=(const StringArgs&) = delete;

    _jobject** get() { return _count > 0 ? _slots : nullptr; }
    int count() const { return _count; }
    // Zeroing the count keeps the destructor from deleting the same references again after an
    // early release.
    void release() noexcept {
        KwJniUtil::deleteLocalRefs(_env, _count, _slots);
        _count = 0;
    }

private:
    static constexpr int SMALL = 16;
    JNIEnv_* _env;
    int _count;
    _jobject** _slots;
    _jobject* _small[SMALL];
    std::unique_ptr<_jobject*[]> _large;
};

// The failure of a result that is not a String array (or null).
KwServerJniClassCastException resultClassCastException(const KwJvm& vm, JNIEnv_* env,
                                                       const char* serviceName,
                                                       const char* clientContextId,
                                                       _jobject* result);

// What the allocated form cannot do without, checked inline (the refusals
// are not).
__attribute__((always_inline)) inline void requireAllocatedArguments(const char* serviceName,
                                                                     const int* count) {
    KwJniUtil::_requireArgument(serviceName, INVOKE_SERVICE, SERVICE_NAME_IS_NULL);
    if (count == nullptr) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer::invokeService count is NULL.");
    }
}

// The gate of an untimed call: its caller is always there.
struct UntimedGate {
    void begin() {}
    bool end() { return true; }
};

// The two result forms, from a String[] (the direct route, and a crossing
// call's results too long to pack) or from packed results.
struct AllocatedForm {
    KwJniUtil::ResultStrs& results;

    static constexpr int LIMIT = INT_MAX;
    int operator()(const KwJvm& vm, JNIEnv_* env, _jobjectArray* array) const {
        results.strings = KwJniUtil::createResultStrs(vm, env, array, &results.count);
        return 0;
    }
    int operator()(const KwStringTransport::Results& packed) const {
        results.strings = packed.createResultStrs(&results.count);
        return 0;
    }
};

// Packed results read and handed to `convert`. Never inlined: the results'
// buffer on the stack would otherwise sit in the frame of every call, the
// direct route's too, which measured 5% slower on long mixed text with it.
template <typename Convert>
__attribute__((noinline)) int convertPacked(JNIEnv_* env, _jobject* packed, Convert& convert) {
    const KwStringTransport::Results results(env, packed);
    return convert(results);
}

struct BufferForm {
    int maxCount;
    int strSize;
    char* buffer;
    int* count;
    int* maxStrSize;

    int operator()(const KwJvm& vm, JNIEnv_* env, _jobjectArray* array) const {
        return KwJniUtil::fillResultStrs(vm, env, array, maxCount, strSize, buffer, count,
                                         maxStrSize);
    }
    int operator()(const KwStringTransport::Results& packed) const {
        return packed.fillResultStrs(maxCount, strSize, buffer, count, maxStrSize);
    }
};

}  // namespace

KwInvocationStringDataServer::KwInvocationStringDataServer(const char* configurationName) {
    _init(configurationName, nullptr, nullptr);
}

KwInvocationStringDataServer::KwInvocationStringDataServer(const char* configurationName,
                                                           const char* serverClassName,
                                                           const char* instantiationMethodName) {
    _init(configurationName, serverClassName, instantiationMethodName);
}

KwInvocationStringDataServer::KwInvocationStringDataServer(KwInvocationJniServer* implementation)
    : _implementation(implementation) {
    if (!_implementation) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer needs a server to adopt, not NULL.");
    }
    _timedCalls = std::make_shared<KwTimedCalls>(_implementation.get(), DEFAULT_LATE_CALL_LIMIT);
}

KwInvocationStringDataServer::KwInvocationStringDataServer(const char* configurationName,
                                                           int pathCount, const char* const* paths)
    : KwInvocationStringDataServer(
          _deploy("KwInvocationStringDataServer: ", configurationName, pathCount, paths, false)) {}

KwInvocationStringDataServer::KwInvocationStringDataServer(std::shared_ptr<KwDeployment> deployment)
    : _deployment(std::move(deployment)) {}

std::shared_ptr<KwDeployment> KwInvocationStringDataServer::_deploy(const char* operation,
                                                                    const char* configurationName,
                                                                    int pathCount,
                                                                    const char* const* paths,
                                                                    bool monitored) {
    _requireConfigurationName(configurationName, operation);
    const std::vector<std::string> checked =
        KwDeployment::requirePaths(operation, pathCount, paths);
    KwJvm vm = KwJvm::getDefaultVM();
    std::shared_ptr<KwDeployment> deployment;
    try {
        deployment = std::make_shared<KwDeployment>(configurationName, checked, monitored);
    } catch (...) {
        _keepVmAfterFailedOpen(vm);
        throw;
    }
    _releaseVmKeptByFailedOpen();
    return deployment;
}

void KwInvocationStringDataServer::redeploy(int pathCount, const char* const* paths) {
    const char operation[] = "KwInvocationStringDataServer::redeploy: ";
    if (!_deployment) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer::redeploy: the server was not deployed from paths of "
            "its own.");
    }
    const std::vector<std::string> checked =
        KwDeployment::requirePaths(operation, pathCount, paths);
    // Held here, so that a close meanwhile leaves the versions to this call.
    const std::shared_ptr<KwDeployment> deployment = _deployment;
    deployment->redeploy(checked);
}

int KwInvocationStringDataServer::getOldVersionCount() const {
    return _deployment ? _deployment->getOldVersionCount() : 0;
}

char* KwInvocationStringDataServer::describeOldVersionHolders() const {
    if (!_deployment || _deployment->getOldVersionCount() == 0) {
        return nullptr;
    }
    return KwStringUtil::copy(_deployment->describeOldVersionHolders().c_str());
}

KwInvocationStringDataServer::~KwInvocationStringDataServer() {
    // A handle kept by a failed open goes before this server's own: the VM
    // then goes with the last handle, as it does without failed opens.
    _releaseVmKeptByFailedOpen();
    if (_deployment) {
        // A redeploy in progress finishes first; any later one is refused.
        try {
            _deployment->close();
        } catch (...) {
            // Closing cannot fail short of a broken mutex; the versions go all the same.
        }
        return;
    }
    // With late calls still running the Java server is theirs, and the last
    // one shuts it down; otherwise it goes with this object.
    try {
        _implementation = _timedCalls->close(std::move(_implementation));
    } catch (...) {
        // Closing cannot fail short of a broken mutex; the server then stays.
    }
}

void KwInvocationStringDataServer::_init(const char* configurationName, const char* serverClassName,
                                         const char* instantiationMethodName) {
    _requireConfigurationName(configurationName, "KwInvocationStringDataServer ");
    KwJvm vm = KwJvm::getDefaultVM();
    try {
        KwEnv env(vm);
        KwLocalRef<_jstring*> configuration(
            env, KwJniUtil::createMethodStringObjectArg(env, configurationName,
                                                        "the configuration name"));
        _implementation.reset(new KwInvocationJniServer(vm, env, configuration.get(),
                                                        serverClassName, instantiationMethodName));
    } catch (...) {
        _keepVmAfterFailedOpen(vm);
        throw;
    }
    _releaseVmKeptByFailedOpen();
    _timedCalls = std::make_shared<KwTimedCalls>(_implementation.get(), DEFAULT_LATE_CALL_LIMIT);
}

namespace {

// The VM handle of a failed open, kept so that the failure is not what
// destroys the VM: a VM cannot be created twice in a process. The next open
// that succeeds lets it go, its own server's handle then keeping the VM, and
// so does the end of any server.
std::mutex keptVmLock;
KwJvm* keptVm = nullptr;

}  // namespace

void KwInvocationStringDataServer::_requireConfigurationName(const char* configurationName,
                                                             const char* operation) {
    KwJniUtil::_requireArgument(configurationName, operation, "the configuration name is NULL.");
    // Refused before the VM is taken, as the VM would refuse it.
    KwUtf8::Utf16 checked(configurationName, "the configuration name");
}

void KwInvocationStringDataServer::_keepVmAfterFailedOpen(const KwJvm& vm) noexcept {
    try {
        std::lock_guard<std::mutex> guard(keptVmLock);
        if (keptVm == nullptr) {
            keptVm = new KwJvm(vm);
        }
    } catch (...) {
        // Without memory the handle goes, and with it perhaps the VM.
    }
}

void KwInvocationStringDataServer::_releaseVmKeptByFailedOpen() noexcept {
    KwJvm* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(keptVmLock);
        std::swap(kept, keptVm);
    }
    delete kept;
}

template <typename Gate, typename Convert>
inline KwInvocationStringDataServer::Outcome<int> KwInvocationStringDataServer::_invoke(
    KwInvocationJniServer& server, Gate& gate, const char* serviceName, bool withClientContext,
    const char* clientContextId, int argCount, const char** args, int resultLimit,
    Convert convert) {
    // The server's own handle serves the call: the server outlives the call,
    // so the handle does, and no further handle is counted.
    const KwJvm& vm = server._getJvm();
    KwStringTransport& transport = server._getStringTransport();
    // Owned until the attachment has ended, so that a refused detach loses
    // nothing; then handed to the caller, which throws it.
    KwJavaFailure javaFailure;
    try {
        KwEnv env(vm);
        KwLocalRef<_jobject*> result(env, nullptr);
        bool crossed;
        {
            const KwStringTransport::Name name(transport, env, serviceName);
            // The route (KwStringTransport.h): the texts in one char[], or a
            // Java string each.
            KwStringTransport::Texts texts(transport, env, withClientContext, clientContextId,
                                           argCount, args);
            crossed = texts.crosses();
            const char* failureText = nullptr;
            if (crossed) {
                gate.begin();
                result.reset(texts.invoke(name.get(), resultLimit, &failureText));
            } else {
                KwLocalRef<_jstring*> context(
                    env, withClientContext
                             ? KwJniUtil::createMethodStringObjectArg(
                                   env, clientContextId, "the client context identifier")
                             : nullptr);
                StringArgs javaArgs(env, argCount, args);
                gate.begin();
                result.reset(server._invokeUnchecked(env, withClientContext, name.get(),
                                                     context.get(), javaArgs.count(),
                                                     javaArgs.get(), &failureText));
            }
            if (!gate.end()) {
                // Late: what the service gave goes with this frame.
                JNIEnv_* jni = env;
                if (jni->ExceptionCheck()) {
                    jni->ExceptionClear();
                }
                return {0, {}};
            }
            // The service name in the message is the caller's own text.
            javaFailure =
                KwJavaFailure::take(vm, env, KwMessagePieces(failureText, serviceName, "."));
        }
        if (!javaFailure) {
            if (crossed) {
                if (transport.isPacked(env, result.get())) {
                    return {convertPacked(env, result.get(), convert), {}};
                }
                // Not a String[], or too long to pack: checked and converted
                // below as the direct route would.
                result.reset(KwStringTransport::unpacked(env, result.get()));
            }
            if (!KwJniUtil::isArrayOfString(vm, env, result.get())) {
                throw resultClassCastException(vm, env, serviceName,
                                               withClientContext ? clientContextId : nullptr,
                                               result.get());
            }
            return {
                convert(vm, static_cast<JNIEnv_*>(env), static_cast<_jobjectArray*>(result.get())),
                {}};
        }
    } catch (...) {
        // A refused detach after the service failed: the service's failure,
        // which says what went wrong, is the one to report.
        if (!javaFailure) {
            throw;
        }
    }
    return {0, javaFailure.release()};
}

namespace {

// What an entry point returns, unless the service failed: then the entry
// point throws the failure itself, with no frame of the library between it
// and its caller.
template <typename Result>
__attribute__((always_inline)) inline Result returnOrThrow(
    const KwInvocationStringDataServer::Outcome<Result>& outcome) {
    if (outcome.failure) {
        KwJavaFailure::throwParts(outcome.failure);
    }
    return outcome.value;
}

}  // namespace

// A deployed server's entries hand the whole call, throw included, to one
// frame that holds the version: the hold and the throw then cost a frame
// between the host and the Java call, as a class-path server's entry does.
char** KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                   const char** args, int* count) {
    if (_deployment) {
        return _throwOnDeployed<char**, &KwInvocationStringDataServer::_invokeAllocated>(
            *_deployment, serviceName, false, nullptr, argCount, args, count);
    }
    return returnOrThrow(_invokeAllocated(serviceName, false, nullptr, argCount, args, count));
}

char** KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                   const char* clientContextId, int argCount,
                                                   const char** args, int* count) {
    if (_deployment) {
        return _throwOnDeployed<char**, &KwInvocationStringDataServer::_invokeAllocated>(
            *_deployment, serviceName, true, clientContextId, argCount, args, count);
    }
    return returnOrThrow(
        _invokeAllocated(serviceName, true, clientContextId, argCount, args, count));
}

int KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize) {
    if (_deployment) {
        return _throwOnDeployed<int, &KwInvocationStringDataServer::_invokeBuffer>(
            *_deployment, serviceName, false, nullptr, argCount, args, maxCount, strSize, buffer,
            count, maxStrSize);
    }
    return returnOrThrow(_invokeBuffer(serviceName, false, nullptr, argCount, args, maxCount,
                                       strSize, buffer, count, maxStrSize));
}

int KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                const char* clientContextId, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize) {
    if (_deployment) {
        return _throwOnDeployed<int, &KwInvocationStringDataServer::_invokeBuffer>(
            *_deployment, serviceName, true, clientContextId, argCount, args, maxCount, strSize,
            buffer, count, maxStrSize);
    }
    return returnOrThrow(_invokeBuffer(serviceName, true, clientContextId, argCount, args, maxCount,
                                       strSize, buffer, count, maxStrSize));
}

template <typename Result, auto form, typename... Args>
Result KwInvocationStringDataServer::_throwOnDeployed(KwDeployment& deployment, Args... args) {
    // The version is let go before the failure is thrown: the failure holds
    // the throwable, not the version.
    return returnOrThrow(deployment.onCurrent(
        [&](KwInvocationStringDataServer& version) { return (version.*form)(args...); }));
}

KwInvocationStringDataServer::Outcome<char**> KwInvocationStringDataServer::_invokeOrFail(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, int* count) {
    if (_deployment) {
        // The version is let go before the failure is thrown: the failure
        // holds the throwable, not the version.
        return _callOnDeployed<&KwInvocationStringDataServer::_invokeAllocated>(
            *_deployment, serviceName, withClientContext, clientContextId, argCount, args, count);
    }
    return _invokeAllocated(serviceName, withClientContext, clientContextId, argCount, args, count);
}

KwInvocationStringDataServer::Outcome<int> KwInvocationStringDataServer::_invokeOrFail(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, int maxCount, int strSize, char* buffer, int* count, int* maxStrSize) {
    if (_deployment) {
        return _callOnDeployed<&KwInvocationStringDataServer::_invokeBuffer>(
            *_deployment, serviceName, withClientContext, clientContextId, argCount, args, maxCount,
            strSize, buffer, count, maxStrSize);
    }
    return _invokeBuffer(serviceName, withClientContext, clientContextId, argCount, args, maxCount,
                         strSize, buffer, count, maxStrSize);
}

KwInvocationStringDataServer::Outcome<char**> KwInvocationStringDataServer::_invokeAllocated(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, int* count) {
    requireAllocatedArguments(serviceName, count);
    // Owned here until the call's attachment has ended: should ending it
    // fail, the strings are released rather than lost.
    KwJniUtil::ResultStrs results;
    UntimedGate untimed;
    const Outcome<int> outcome =
        _invoke(*_implementation, untimed, serviceName, withClientContext, clientContextId,
                argCount, args, AllocatedForm::LIMIT, AllocatedForm{results});
    if (outcome.failure) {
        return {nullptr, outcome.failure};
    }
    return {results.release(count), {}};
}

KwInvocationStringDataServer::Outcome<int> KwInvocationStringDataServer::_invokeBuffer(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, int maxCount, int strSize, char* buffer, int* count, int* maxStrSize) {
    KwJniUtil::_requireArgument(serviceName, INVOKE_SERVICE, SERVICE_NAME_IS_NULL);
    // Refused before the service runs, so a bad buffer has no side effects.
    KwJniUtil::checkResultBuffer(maxCount, strSize, buffer, count, maxStrSize, INVOKE_SERVICE);
    UntimedGate untimed;
    return _invoke(*_implementation, untimed, serviceName, withClientContext, clientContextId,
                   argCount, args, maxCount,
                   BufferForm{maxCount, strSize, buffer, count, maxStrSize});
}

void KwInvocationStringDataServer::_withServiceName(
    const char* serviceName, const std::function<void(JNIEnv_*, _jstring*)>& call) {
    KwEnv env(_implementation->_getJvm());
    KwLocalRef<_jstring*> name(
        env, KwJniUtil::createMethodStringObjectArg(env, serviceName, "the service name"));
    // name is lent for the length of this call; keeping it beyond that would need a global
    // reference.
    call(env, name.get());
}

void KwInvocationStringDataServer::resetService(const char* serviceName) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.resetService(serviceName);
        });
    }
    KwJniUtil::_requireArgument(serviceName, "KwInvocationStringDataServer::resetService ",
                                SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [this](JNIEnv_* env, _jstring* name) {
        _implementation->resetService(env, name);
    });
}

char* KwInvocationStringDataServer::getSystemProperty(const char* name) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.getSystemProperty(name);
        });
    }
    KwJniUtil::_requireArgument(name, "KwInvocationStringDataServer::getSystemProperty ",
                                "the property name is NULL.");
    const KwJvm& vm = _implementation->_getJvm();
    // Owned until returned, so that a failing detach cannot leak it.
    KwPoolArray property;
    {
        KwEnv env(vm);
        KwLocalRef<_jstring*> key(
            env, KwJniUtil::createMethodStringObjectArg(env, name, "the property name"));
        KwLocalRef<_jstring*> value(env, vm.getSystemProperty(env, key.get()));
        property.reset(KwJniUtil::createUTFString(env, value.get()));
    }
    return property.release();
}

char* KwInvocationStringDataServer::getSystemPropertiesList() {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.getSystemPropertiesList();
        });
    }
    const KwJvm& vm = _implementation->_getJvm();
    // Owned until returned, so that a failing detach cannot leak it.
    KwPoolArray properties;
    {
        KwEnv env(vm);
        KwLocalRef<_jstring*> list(env, vm.getSystemPropertiesList(env));
        properties.reset(KwJniUtil::createUTFString(env, list.get()));
    }
    return properties.release();
}

KwServerJniClassCastException KwInvocationStringDataServer::_createResultClassCastException(
    void* envPointer, const char* serviceName, const char* clientContextId, void* resultPointer) {
    return resultClassCastException(_implementation->_getJvm(), static_cast<JNIEnv_*>(envPointer),
                                    serviceName, clientContextId,
                                    static_cast<_jobject*>(resultPointer));
}

namespace {

KwServerJniClassCastException resultClassCastException(const KwJvm& vm, JNIEnv_* env,
                                                       const char* serviceName,
                                                       const char* clientContextId,
                                                       _jobject* result) {
    KwPoolArray className;
    if (result != nullptr) {
        KwLocalRef<_jstring*> name(env, vm.getClassName(env, result));
        className.reset(KwJniUtil::createUTFString(env, name.get()));
    }
    // The pieces end at the first null one, as the message composition does
    // everywhere: a null service name ends the message after its label.
    KwPoolArray message(
        result != nullptr
            ? KwStringUtil::concatStrings(
                  "Error cannot cast service invocation result to an array of java.lang.String.",
                  "\nResult class name = ", className.get() != nullptr ? className.get() : "",
                  "\nService name = ", serviceName,
                  clientContextId != nullptr ? "\nClient context Id = " : nullptr, clientContextId,
                  nullptr)
            : KwStringUtil::concatStrings(
                  "Error cannot cast service invocation result to an array of java.lang.String.",
                  "\nResult = NULL", "\nService name = ", serviceName,
                  clientContextId != nullptr ? "\nClient context Id = " : nullptr, clientContextId,
                  nullptr));
    return KwServerJniClassCastException(message.get());
}

}  // namespace

// Static, so it can be called before a server exists and therefore before a constructor asks for
// the default VM.
void KwInvocationStringDataServer::setDefaultVMClassPath(const char* classPath) {
    KwInvocationJniServer::setDefaultVMClassPath(classPath);
}

// --- Timed calls --------------------------------------------------------------
// Each timed form checks its arguments here, as its untimed form would, then
// hands a call (on this stack) to a worker. The worker reads the call's
// arguments and writes its results only while this thread waits for it.

namespace {

const char INVOKE_NAME_WHAT[] = "the service name";
const char CONTEXT_WHAT[] = "the client context identifier";

void requireTimeLimit(KwTimeLimit limit, const char* operation) {
    if (limit.milliseconds() < 1) {
        KwPoolArray message(
            KwStringUtil::concatStrings(operation, "the time limit is below 1 ms.", nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
}

// The texts a timeout message names are checked first, as the worker would
// check them, so that a refusal reads the same and a message never carries
// bytes that are not UTF-8.
void checkNames(const char* serviceName, const char* clientContextId) {
    KwUtf8::Utf16 name(serviceName, INVOKE_NAME_WHAT);
    if (clientContextId != nullptr) {
        KwUtf8::Utf16 context(clientContextId, CONTEXT_WHAT);
    }
}

// "Timed out after 100 ms invoking the service s for the client context c."
// or "The service s for the client context c never started: ...".
std::string timeoutMessage(const char* action, const char* serviceName, const char* clientContextId,
                           bool neverStarted, long long limit, int lateLimit) {
    std::string subject = std::string("the service ") + serviceName;
    if (clientContextId != nullptr) {
        subject += std::string(" for the client context ") + clientContextId;
    }
    if (neverStarted) {
        return std::string("The call ") + action + " " + subject + " (time limit " +
               std::to_string(limit) + " ms) never started: the late calls of its server are at " +
               "their limit of " + std::to_string(lateLimit) + ".";
    }
    return "Timed out after " + std::to_string(limit) + " ms " + action + " " + subject + ".";
}

}  // namespace

struct KwInvocationStringDataServer::Timed {
    // What every invocation carries.
    struct Invocation {
        const char* serviceName;
        bool withClientContext;
        const char* clientContextId;
        int argCount;
        const char** args;
    };
    struct Allocated {
        Invocation invocation;
        KwJniUtil::ResultStrs results;
    };
    struct Buffer {
        Invocation invocation;
        int maxCount;
        int strSize;
        char* buffer;
        int* count;
        int* maxStrSize;
        int whole;
    };
    struct Reset {
        const char* serviceName;
    };

    static void throwFailure(const Outcome<int>& outcome) {
        if (outcome.failure) {
            KwJavaFailure::throwParts(outcome.failure);
        }
    }

    static void allocated(void* context, KwInvocationJniServer& server, JNIEnv_*,
                          KwTimedCalls::Gate& gate) {
        Allocated& call = *static_cast<Allocated*>(context);
        const Invocation& in = call.invocation;
        KwJniUtil::ResultStrs& results = call.results;
        throwFailure(_invoke(server, gate, in.serviceName, in.withClientContext, in.clientContextId,
                             in.argCount, in.args, AllocatedForm::LIMIT, AllocatedForm{results}));
    }

    static void buffer(void* context, KwInvocationJniServer& server, JNIEnv_*,
                       KwTimedCalls::Gate& gate) {
        Buffer& call = *static_cast<Buffer*>(context);
        const Invocation& in = call.invocation;
        // `call` lives on the caller's stack: it is written only by the
        // conversion, which runs while the caller waits, never once the
        // call is late.
        const BufferForm form{call.maxCount, call.strSize, call.buffer, call.count,
                              call.maxStrSize};
        throwFailure(
            _invoke(server, gate, in.serviceName, in.withClientContext, in.clientContextId,
                    in.argCount, in.args, call.maxCount,
                    [&call, form](const auto&... result) { return call.whole = form(result...); }));
    }

    static void reset(void* context, KwInvocationJniServer& server, JNIEnv_* env,
                      KwTimedCalls::Gate& gate) {
        const char* serviceName = static_cast<Reset*>(context)->serviceName;
        KwLocalRef<_jstring*> name(
            env, KwJniUtil::createMethodStringObjectArg(env, serviceName, INVOKE_NAME_WHAT));
        gate.begin();
        try {
            server.resetService(env, name.get());
        } catch (...) {
            // The failure names the service from its Java string: it needs
            // nothing of the caller's, and a late one is dropped by the worker.
            gate.end();
            throw;
        }
        gate.end();
    }

    static void run(KwInvocationStringDataServer& server, KwTimeLimit limit,
                    KwTimedCalls::Task task, void* call, const char* action,
                    const char* serviceName, const char* clientContextId) {
        server._timedCalls->run(limit.milliseconds(), task, call,
                                [=](bool neverStarted, long long millis, int lateLimit) {
                                    return timeoutMessage(action, serviceName, clientContextId,
                                                          neverStarted, millis, lateLimit);
                                });
    }

    static char** invokeAllocated(KwInvocationStringDataServer& server, const Invocation& in,
                                  int* count, KwTimeLimit limit) {
        requireAllocatedArguments(in.serviceName, count);
        requireTimeLimit(limit, INVOKE_SERVICE);
        checkNames(in.serviceName, in.withClientContext ? in.clientContextId : nullptr);
        Allocated call{in, {}};
        run(server, limit, &allocated, &call, "invoking", in.serviceName,
            in.withClientContext ? in.clientContextId : nullptr);
        return call.results.release(count);
    }

    static int invokeBuffer(KwInvocationStringDataServer& server, const Invocation& in,
                            int maxCount, int strSize, char* buffer, int* count, int* maxStrSize,
                            KwTimeLimit limit) {
        KwJniUtil::_requireArgument(in.serviceName, INVOKE_SERVICE, SERVICE_NAME_IS_NULL);
        KwJniUtil::checkResultBuffer(maxCount, strSize, buffer, count, maxStrSize, INVOKE_SERVICE);
        requireTimeLimit(limit, INVOKE_SERVICE);
        checkNames(in.serviceName, in.withClientContext ? in.clientContextId : nullptr);
        Buffer call{in, maxCount, strSize, buffer, count, maxStrSize, 0};
        run(server, limit, &Timed::buffer, &call, "invoking", in.serviceName,
            in.withClientContext ? in.clientContextId : nullptr);
        return call.whole;
    }
};

char** KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                   const char** args, int* count,
                                                   KwTimeLimit limit) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.invokeService(serviceName, argCount, args, count, limit);
        });
    }
    return Timed::invokeAllocated(*this, {serviceName, false, nullptr, argCount, args}, count,
                                  limit);
}

char** KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                   const char* clientContextId, int argCount,
                                                   const char** args, int* count,
                                                   KwTimeLimit limit) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.invokeService(serviceName, clientContextId, argCount, args, count,
                                         limit);
        });
    }
    return Timed::invokeAllocated(*this, {serviceName, true, clientContextId, argCount, args},
                                  count, limit);
}

int KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize,
                                                KwTimeLimit limit) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.invokeService(serviceName, argCount, args, maxCount, strSize, buffer,
                                         count, maxStrSize, limit);
        });
    }
    return Timed::invokeBuffer(*this, {serviceName, false, nullptr, argCount, args}, maxCount,
                               strSize, buffer, count, maxStrSize, limit);
}

int KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                const char* clientContextId, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize,
                                                KwTimeLimit limit) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.invokeService(serviceName, clientContextId, argCount, args, maxCount,
                                         strSize, buffer, count, maxStrSize, limit);
        });
    }
    return Timed::invokeBuffer(*this, {serviceName, true, clientContextId, argCount, args},
                               maxCount, strSize, buffer, count, maxStrSize, limit);
}

void KwInvocationStringDataServer::resetService(const char* serviceName, KwTimeLimit limit) {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.resetService(serviceName, limit);
        });
    }
    const char operation[] = "KwInvocationStringDataServer::resetService ";
    KwJniUtil::_requireArgument(serviceName, operation, SERVICE_NAME_IS_NULL);
    requireTimeLimit(limit, operation);
    checkNames(serviceName, nullptr);
    Timed::Reset call{serviceName};
    Timed::run(*this, limit, &Timed::reset, &call, "resetting", serviceName, nullptr);
}

int KwInvocationStringDataServer::getLateCallCount() const {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.getLateCallCount();
        });
    }
    return _timedCalls->lateCount();
}

int KwInvocationStringDataServer::getLateCallLimit() const {
    if (_deployment) {
        return _onDeployed(*_deployment, [&](KwInvocationStringDataServer& version) {
            return version.getLateCallLimit();
        });
    }
    return _timedCalls->lateLimit();
}

void KwInvocationStringDataServer::setLateCallLimit(int limit) {
    if (_deployment) {
        _deployment->setLateCallLimit(limit);
        return;
    }
    _timedCalls->setLateLimit(limit);
}
