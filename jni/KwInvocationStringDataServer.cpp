/*
 * Runs services of a Java invocation server for callers that have only C strings, turning names
 * and arguments into Java strings and the returned String array into KwPool strings or text in the
 * caller's buffer. An invokeService entry point goes through _invokeAllocated or _invokeBuffer,
 * which check the arguments and give _invoke a converter for the array. A failure of the service
 * travels back as plain parts in an Outcome, for the entry point to throw once the thread's
 * attachment has ended; other failures are thrown where they occur.
 */
#include "KwInvocationStringDataServer.h"

#include "KwEnv.h"
#include "KwJavaFailure.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMessagePieces.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringUtil.h"

#include <memory>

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

}  // namespace

// Test failure first: value counts only while there is none. With a failure it is just filler, 0
// or a null pointer.
template <typename Result>
struct KwInvocationStringDataServer::Outcome {
    Result value;
    // Nothing in it has a destructor, so neither has the outcome.
    KwJavaFailure::Parts failure;
};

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
    // The methods that reach the server use _implementation without a test, so a null one is
    // stopped here.
    if (!_implementation) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer needs a server to adopt, not NULL.");
    }
}

KwInvocationStringDataServer::~KwInvocationStringDataServer() = default;

// configuration is declared after env and so destroyed before it, which deletes the Java string
// while the thread is still attached.
void KwInvocationStringDataServer::_init(const char* configurationName, const char* serverClassName,
                                         const char* instantiationMethodName) {
    KwJniUtil::_requireArgument(configurationName, "KwInvocationStringDataServer ",
                                "the configuration name is NULL.");
    KwJvm vm = KwJvm::getDefaultVM();
    KwEnv env(vm);
    KwLocalRef<_jstring*> configuration(env, KwJniUtil::createMethodStringObjectArg(
                                                 env, configurationName, "the configuration name"));
    _implementation.reset(new KwInvocationJniServer(vm, env, configuration.get(), serverClassName,
                                                    instantiationMethodName));
}

// Uses two scopes: the outer one holds the attachment and the result, the inner one the Java
// arguments. It ends in one of three ways: with the converted result, with an exception the
// handler lets through, or, for a failed service, with the parts returned after the try block.
template <typename Convert>
inline KwInvocationStringDataServer::Outcome<int> KwInvocationStringDataServer::_invoke(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, Convert convert) {
    // The server's own handle serves the call: the facade owns the server,
    // so the handle outlives the call, and no further handle is counted.
    const KwJvm& vm = _implementation->_getJvm();
    // Owned until the attachment has ended, so that a refused detach loses
    // nothing; then handed to the caller, which throws it.
    KwJavaFailure javaFailure;
    try {
        KwEnv env(vm);
        // Declared before the inner block to outlive it, and after env so that the reference is
        // deleted before the thread is detached.
        KwLocalRef<_jobject*> result(env, nullptr);
        {
            // The inner block drops the argument references before the result is converted, so
            // they take up no local reference slots while its strings are read.
            KwLocalRef<_jstring*> name(
                env, KwJniUtil::createMethodStringObjectArg(env, serviceName, "the service name"));
            // The identifier may be null even with a client context, so the flag is passed to the
            // server too: a null reference alone would not tell the two cases apart.
            KwLocalRef<_jstring*> context(
                env, withClientContext ? KwJniUtil::createMethodStringObjectArg(
                                             env, clientContextId, "the client context identifier")
                                       : nullptr);
            StringArgs javaArgs(env, argCount, args);
            const char* failureText = nullptr;
            // A Java failure is left for KwJavaFailure::take, which has to follow directly, since
            // JNI forbids most calls while an exception is pending. failureText can be set by the
            // call and is the first piece of the failure's message.
            result.reset(_implementation->_invokeUnchecked(env, withClientContext, name.get(),
                                                           context.get(), javaArgs.count(),
                                                           javaArgs.get(), &failureText));
            // The service name in the message is the caller's own text.
            javaFailure =
                KwJavaFailure::take(vm, env, KwMessagePieces(failureText, serviceName, "."));
        }
        // With a failure held there is nothing to convert: control runs off the end of the try
        // block, which deletes the reference and ends the attachment, to the final return.
        if (!javaFailure) {
            if (!KwJniUtil::isArrayOfString(vm, env, result.get())) {
                throw _createResultClassCastException(static_cast<JNIEnv_*>(env), serviceName,
                                                      withClientContext ? clientContextId : nullptr,
                                                      result.get());
            }
            // The value is computed before env is destroyed. If the detach then fails, its
            // exception takes the place of this return, so whatever convert allocated must have an
            // owner outside this function.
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
    // Reached only with a failure held. release gives the parts up, so the receiver must throw
    // them or they are lost.
    return {0, javaFailure.release()};
}

namespace {

// What an entry point returns, unless the service failed: then the entry
// point throws the failure itself, with no frame of the library between it
// and its caller.
template <typename Result>
__attribute__((always_inline)) inline Result returnOrThrow(Result value,
                                                           KwJavaFailure::Parts failure) {
    if (failure) {
        KwJavaFailure::throwParts(failure);
    }
    return value;
}

}  // namespace

char** KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                   const char** args, int* count) {
    const Outcome<char**> outcome =
        _invokeAllocated(serviceName, false, nullptr, argCount, args, count);
    return returnOrThrow(outcome.value, outcome.failure);
}

char** KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                   const char* clientContextId, int argCount,
                                                   const char** args, int* count) {
    // The flag is true even for a null clientContextId: the call is still made as one with a
    // client context.
    const Outcome<char**> outcome =
        _invokeAllocated(serviceName, true, clientContextId, argCount, args, count);
    return returnOrThrow(outcome.value, outcome.failure);
}

int KwInvocationStringDataServer::invokeService(const char* serviceName, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize) {
    const Outcome<int> outcome = _invokeBuffer(serviceName, false, nullptr, argCount, args,
                                               maxCount, strSize, buffer, count, maxStrSize);
    return returnOrThrow(outcome.value, outcome.failure);
}

int KwInvocationStringDataServer::invokeService(const char* serviceName,
                                                const char* clientContextId, int argCount,
                                                const char** args, int maxCount, int strSize,
                                                char* buffer, int* count, int* maxStrSize) {
    const Outcome<int> outcome = _invokeBuffer(serviceName, true, clientContextId, argCount, args,
                                               maxCount, strSize, buffer, count, maxStrSize);
    return returnOrThrow(outcome.value, outcome.failure);
}

KwInvocationStringDataServer::Outcome<char**> KwInvocationStringDataServer::_invokeAllocated(
    const char* serviceName, bool withClientContext, const char* clientContextId, int argCount,
    const char** args, int* count) {
    KwJniUtil::_requireArgument(serviceName, INVOKE_SERVICE, SERVICE_NAME_IS_NULL);
    if (count == nullptr) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer::invokeService count is NULL.");
    }
    // Owned here until the call's attachment has ended: should ending it
    // fail, the strings are released rather than lost.
    KwJniUtil::ResultStrs results;
    // _invoke returns just an int, so the strings leave through the captured results, and the 0 is
    // filler that is not read.
    const Outcome<int> outcome =
        _invoke(serviceName, withClientContext, clientContextId, argCount, args,
                [&results](const KwJvm& vm, JNIEnv_* env, _jobjectArray* array) {
                    results.strings = KwJniUtil::createResultStrs(vm, env, array, &results.count);
                    return 0;
                });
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
    // The capture copies the pointers, not what they point at, so fillResultStrs writes straight
    // into the caller's memory; maxCount 3 and strSize 10 mean 30 bytes of buffer. Should the
    // detach fail afterwards, the call throws although the buffer is already filled.
    return _invoke(serviceName, withClientContext, clientContextId, argCount, args,
                   [=](const KwJvm& vm, JNIEnv_* env, _jobjectArray* array) {
                       return KwJniUtil::fillResultStrs(vm, env, array, maxCount, strSize, buffer,
                                                        count, maxStrSize);
                   });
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
    KwJniUtil::_requireArgument(serviceName, "KwInvocationStringDataServer::resetService ",
                                SERVICE_NAME_IS_NULL);
    _withServiceName(serviceName, [this](JNIEnv_* env, _jstring* name) {
        _implementation->resetService(env, name);
    });
}

char* KwInvocationStringDataServer::getSystemProperty(const char* name) {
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
        // Copied while the attachment keeps value valid; the copy is native memory and outlives
        // both.
        property.reset(KwJniUtil::createUTFString(env, value.get()));
    }
    return property.release();
}

char* KwInvocationStringDataServer::getSystemPropertiesList() {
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

// For a java.lang.Integer from the service "echo" with the context "c1", the lines after the first
// read "Result class name = java.lang.Integer", "Service name = echo" and "Client context Id =
// c1". The calling thread must be attached, as the class name is asked of Java.
KwServerJniClassCastException KwInvocationStringDataServer::_createResultClassCastException(
    void* envPointer, const char* serviceName, const char* clientContextId, void* resultPointer) {
    JNIEnv_* env = static_cast<JNIEnv_*>(envPointer);
    _jobject* result = static_cast<_jobject*>(resultPointer);
    KwPoolArray className;
    if (result != nullptr) {
        KwLocalRef<_jstring*> name(env, _implementation->_getJvm().getClassName(env, result));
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

// Static, so it can be called before a server exists and therefore before a constructor asks for
// the default VM.
void KwInvocationStringDataServer::setDefaultVMClassPath(const char* classPath) {
    KwInvocationJniServer::setDefaultVMClassPath(classPath);
}
