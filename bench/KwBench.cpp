// Costs of the VM handle and the thread attachment that every call through
// the library pays, beside the bare JNI and pthread operations under them.
//
// The VM is created on the main thread; the benchmarks run on another
// thread, as a host's worker threads would, so that an outermost KwEnv
// really attaches and detaches.

#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerTimeoutException.h"
#include "KwStringTransport.h"
#include "KwTimeLimit.h"

#include <KwJniServer/kwjni.h>

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<KwJvm> vm;
std::unique_ptr<KwInvocationStringDataServer> server;
// The same configuration through the C interface.
kw_server* cServer = nullptr;
// The same configuration again, deployed from the bundled jar as a
// deployment of its own.
std::unique_ptr<KwInvocationStringDataServer> deployed;

// A KwEnv made inside an outer one on the same thread: counting only.
void BM_KwEnvNested(benchmark::State& state) {
    KwEnv outer(*vm);
    for (auto _ : state) {
        KwEnv inner(*vm);
        benchmark::DoNotOptimize(static_cast<JNIEnv_*>(inner));
    }
}
BENCHMARK(BM_KwEnvNested);
BENCHMARK(BM_KwEnvNested)->Threads(1)->Threads(8)->UseRealTime();

// A KwEnv with no outer one: attaches and detaches the thread each time.
void BM_KwEnvOutermost(benchmark::State& state) {
    for (auto _ : state) {
        KwEnv env(*vm);
        benchmark::DoNotOptimize(static_cast<JNIEnv_*>(env));
    }
}
BENCHMARK(BM_KwEnvOutermost);

void BM_KwJvmCopy(benchmark::State& state) {
    for (auto _ : state) {
        KwJvm copy(*vm);
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_KwJvmCopy);

// What a nested KwEnv asks of the VM: AttachCurrentThread on a thread that
// is attached already.
void BM_AttachCurrentThreadAttached(benchmark::State& state) {
    KwEnv outer(*vm);
    JavaVM_* javaVM = vm->getVM();
    for (auto _ : state) {
        void* env = nullptr;
        javaVM->AttachCurrentThread(&env, nullptr);
        benchmark::DoNotOptimize(env);
    }
}
BENCHMARK(BM_AttachCurrentThreadAttached);

// A service-style Java call that throws: Integer.parseInt("x").
struct ThrowingCall {
    explicit ThrowingCall(JNIEnv_* env)
        : integer(env, KwJniUtil::findClass(env, "java/lang/Integer")),
          parseInt(KwJniUtil::getStaticMethodID(env, integer.get(), "parseInt",
                                                "(Ljava/lang/String;)I")),
          text(env, KwJniUtil::createMethodStringObjectArg(env, "x")) {}
    void call(JNIEnv_* env) const { env->CallStaticIntMethod(integer.get(), parseInt, text.get()); }

    KwLocalRef<_jclass*> integer;
    _jmethodID* parseInt;
    KwLocalRef<_jstring*> text;
};

// The library's way: the exception check turns the Java exception into a
// thrown native one, caught by the caller.
void BM_ThrowingCallCaughtAsNativeException(benchmark::State& state) {
    KwEnv env(*vm);
    ThrowingCall throwing(env);
    for (auto _ : state) {
        throwing.call(env);
        try {
            vm->checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        } catch (KwJavaException& e) {
            benchmark::DoNotOptimize(&e);
        }
    }
}
BENCHMARK(BM_ThrowingCallCaughtAsNativeException);

// Hand-written JNI that only clears the exception.
void BM_ThrowingCallClearedByHand(benchmark::State& state) {
    KwEnv env(*vm);
    JNIEnv_* jni = env;
    ThrowingCall throwing(env);
    for (auto _ : state) {
        throwing.call(env);
        if (jni->ExceptionCheck()) {
            jni->ExceptionClear();
        }
    }
}
BENCHMARK(BM_ThrowingCallClearedByHand);

// --- One service invocation: the library beside hand-written JNI -------------------

// About 16 bytes each, as a host's arguments might be.
std::vector<std::string> makeArguments(int count) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "argument-%07d", i);
        arguments.push_back(text);
    }
    return arguments;
}

std::vector<const char*> pointers(const std::vector<std::string>& strings) {
    std::vector<const char*> result;
    for (const std::string& s : strings) {
        result.push_back(s.c_str());
    }
    return result;
}

const int SLOT_SIZE = 32;

// The library's way: the call and its results, then their release.
void invokeAllocated(std::vector<const char*>& args) {
    int count = 0;
    char** result =
        server->invokeService("echo", static_cast<int>(args.size()), args.data(), &count);
    KwJniUtil::deleteResultStrs(result, count);
}

void invokeBuffered(std::vector<const char*>& args, std::vector<char>& buffer) {
    int count = 0;
    int maxStrSize = 0;
    benchmark::DoNotOptimize(server->invokeService("echo", static_cast<int>(args.size()),
                                                   args.data(), static_cast<int>(args.size()),
                                                   SLOT_SIZE, buffer.data(), &count, &maxStrSize));
}

void BM_InvokeAllocated(benchmark::State& state) {
    KwEnv outer(*vm);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    for (auto _ : state) {
        invokeAllocated(args);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_InvokeBuffer(benchmark::State& state) {
    KwEnv outer(*vm);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    std::vector<char> buffer(args.size() * SLOT_SIZE + 1);
    for (auto _ : state) {
        invokeBuffered(args, buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same Java call and conversions written by hand, on the same server.
struct HandWritten {
    // The method identifier is looked up once, as a host would cache it.
    explicit HandWritten(JNIEnv_* env) : env(env) {
        KwInvocationJniServer* implementation = server->getImplementation();
        object = implementation->getServerObject();
        static _jmethodID* const cached =
            env->GetMethodID(implementation->getServerClass(), "invokeService",
                             "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;");
        invoke = cached;
        objectClass = vm->getObjectClass();
    }

    // The result of one invocation of `service`, a local reference; what the
    // service threw is left pending.
    _jobject* invokeService(const char* service, const std::vector<const char*>& args) const {
        _jstring* name = env->NewStringUTF(service);
        const jsize n = static_cast<jsize>(args.size());
        _jobjectArray* array = env->NewObjectArray(n, objectClass, nullptr);
        for (jsize i = 0; i < n; ++i) {
            _jstring* arg = env->NewStringUTF(args[i]);
            env->SetObjectArrayElement(array, i, arg);
            env->DeleteLocalRef(arg);
        }
        _jobject* result = env->CallObjectMethod(object, invoke, name, array);
        env->DeleteLocalRef(array);
        env->DeleteLocalRef(name);
        return result;
    }

    // The result array of one invocation of echo, a local reference; null on
    // failure.
    _jobjectArray* call(const std::vector<const char*>& args) const {
        auto result = static_cast<_jobjectArray*>(invokeService("echo", args));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return nullptr;
        }
        return result;
    }

    // The call, its results copied into malloc'd strings, then released.
    void allocated(const std::vector<const char*>& args) const {
        _jobjectArray* result = call(args);
        const jsize n = env->GetArrayLength(result);
        char** strings = static_cast<char**>(std::malloc(sizeof(char*) * (n > 0 ? n : 1)));
        for (jsize i = 0; i < n; ++i) {
            auto element = static_cast<_jstring*>(env->GetObjectArrayElement(result, i));
            const char* chars = env->GetStringUTFChars(element, nullptr);
            strings[i] = strdup(chars);
            env->ReleaseStringUTFChars(element, chars);
            env->DeleteLocalRef(element);
        }
        env->DeleteLocalRef(result);
        for (jsize i = 0; i < n; ++i) {
            std::free(strings[i]);
        }
        std::free(strings);
    }

    // The call, its results copied into slots of SLOT_SIZE bytes.
    void buffered(const std::vector<const char*>& args, std::vector<char>& buffer) const {
        _jobjectArray* result = call(args);
        const jsize n = env->GetArrayLength(result);
        for (jsize i = 0; i < n; ++i) {
            auto element = static_cast<_jstring*>(env->GetObjectArrayElement(result, i));
            const char* chars = env->GetStringUTFChars(element, nullptr);
            std::strncpy(buffer.data() + i * SLOT_SIZE, chars, SLOT_SIZE - 1);
            buffer[i * SLOT_SIZE + SLOT_SIZE - 1] = '\0';
            env->ReleaseStringUTFChars(element, chars);
            env->DeleteLocalRef(element);
        }
        env->DeleteLocalRef(result);
        benchmark::DoNotOptimize(buffer.data());
    }

    // A call that fails, its throwable's message read and released.
    void failing(const std::vector<const char*>& args, _jmethodID* getMessage) const {
        _jobject* result = invokeService("fail", args);
        _jthrowable* thrown = env->ExceptionOccurred();
        env->ExceptionClear();
        if (result != nullptr) {
            env->DeleteLocalRef(result);
        }
        if (thrown == nullptr) {
            return;
        }
        auto message = static_cast<_jstring*>(env->CallObjectMethod(thrown, getMessage));
        env->ExceptionClear();
        if (message != nullptr) {
            const char* chars = env->GetStringUTFChars(message, nullptr);
            benchmark::DoNotOptimize(chars);
            env->ReleaseStringUTFChars(message, chars);
            env->DeleteLocalRef(message);
        }
        env->DeleteLocalRef(thrown);
    }

    JNIEnv_* env;
    _jobject* object;
    _jmethodID* invoke;
    _jclass* objectClass;
};

void BM_HandWrittenAllocated(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    for (auto _ : state) {
        jni.allocated(args);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HandWrittenBuffer(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    std::vector<char> buffer(args.size() * SLOT_SIZE + 1);
    for (auto _ : state) {
        jni.buffered(args, buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

// The library and hand-written JNI in turns, batch by batch, within one
// benchmark: the machine's speed drifts between benchmarks that run one after
// the other, but not between two batches a few microseconds apart. Reports
// both times per call (under the two names given) and their ratio.
template <typename Library, typename Hand>
void compareInTurns(benchmark::State& state, Library library, Hand hand,
                    const char* libraryName = "library_ns",
                    const char* handName = "handwritten_ns") {
    const int batch = 50;
    double libraryNs = 0;
    double handNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            library();
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            hand();
        }
        const auto end = std::chrono::steady_clock::now();
        libraryNs += std::chrono::duration<double, std::nano>(middle - start).count();
        handNs += std::chrono::duration<double, std::nano>(end - middle).count();
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    // Averaged over the threads when several run the benchmark at once.
    state.counters[libraryName] =
        benchmark::Counter(libraryNs / calls, benchmark::Counter::kAvgThreads);
    state.counters[handName] = benchmark::Counter(handNs / calls, benchmark::Counter::kAvgThreads);
    state.counters["ratio"] =
        benchmark::Counter(libraryNs / handNs, benchmark::Counter::kAvgThreads);
}

void BM_AllocatedInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    compareInTurns(
        state, [&] { invokeAllocated(args); }, [&] { jni.allocated(args); });
}

void BM_BufferInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    std::vector<char> buffer(args.size() * SLOT_SIZE + 1);
    compareInTurns(
        state, [&] { invokeBuffered(args, buffer); }, [&] { jni.buffered(args, buffer); });
}

BENCHMARK(BM_AllocatedInTurns)->Arg(0)->Arg(1)->Arg(3)->Arg(10)->Arg(100);
// Every thread in turns, all at once: the library's and hand-written JNI's
// time per call under the same load.
BENCHMARK(BM_AllocatedInTurns)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BufferInTurns)->Arg(0)->Arg(1)->Arg(3)->Arg(10)->Arg(100);
BENCHMARK(BM_InvokeAllocated)->Arg(0)->Arg(3)->Arg(10);
BENCHMARK(BM_HandWrittenAllocated)->Arg(0)->Arg(3)->Arg(10);
BENCHMARK(BM_InvokeBuffer)->Arg(0)->Arg(3)->Arg(10);
BENCHMARK(BM_HandWrittenBuffer)->Arg(0)->Arg(3)->Arg(10);
// Calls per second from 1 and 8 threads at once (items_per_second).
BENCHMARK(BM_InvokeAllocated)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_HandWrittenAllocated)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// One kw_invoke of the C interface beside the C++ invokeService, in turns,
// on a thread entered as a C host would (kw_thread_enter), on 1 and on 8
// threads: c_ns against cxx_ns, and their ratio.
void BM_CInvokeInTurns(benchmark::State& state) {
    kw_thread_enter(nullptr);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    compareInTurns(
        state,
        [&] {
            int count = 0;
            char** results = kw_invoke(cServer, "echo", nullptr, static_cast<int>(args.size()),
                                       args.data(), &count, nullptr);
            kw_results_free(results, count);
        },
        [&] { invokeAllocated(args); }, "c_ns", "cxx_ns");
    kw_thread_leave(nullptr);
}
BENCHMARK(BM_CInvokeInTurns)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// kw_invoke on a thread that never entered, after its first call (which
// attached it for good), beside kw_invoke on the same thread entered, in
// turns: staying_ns against entered_ns, and their ratio. Each iteration runs
// on a new thread, so that the benchmark's own thread stays unattached for
// the other rows; the first call of each is not timed.
void BM_CInvokeStayingInTurns(benchmark::State& state) {
    const auto arguments = makeArguments(3);
    auto args = pointers(arguments);
    const auto call = [&] {
        int count = 0;
        char** results = kw_invoke(cServer, "echo", nullptr, static_cast<int>(args.size()),
                                   args.data(), &count, nullptr);
        kw_results_free(results, count);
    };
    const int batch = 200;
    double stayingNs = 0;
    double enteredNs = 0;
    for (auto _ : state) {
        std::thread([&] {
            call();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) {
                call();
            }
            kw_thread_enter(nullptr);
            const auto middle = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) {
                call();
            }
            const auto end = std::chrono::steady_clock::now();
            kw_thread_leave(nullptr);
            stayingNs += std::chrono::duration<double, std::nano>(middle - start).count();
            enteredNs += std::chrono::duration<double, std::nano>(end - middle).count();
        }).join();
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.counters["staying_ns"] = stayingNs / calls;
    state.counters["entered_ns"] = enteredNs / calls;
    state.counters["ratio"] = stayingNs / enteredNs;
}
BENCHMARK(BM_CInvokeStayingInTurns)->UseRealTime();

// Runs calls on a stack of heap memory, as some FFIs make their calls, and
// comes back after each: two swapcontext calls, each with a system call for
// the signal mask, beside the call itself.
class ForeignStack {
public:
    ForeignStack() : _stack(1 << 20) {
        getcontext(&_foreign);
        _foreign.uc_stack.ss_sp = _stack.data();
        _foreign.uc_stack.ss_size = _stack.size();
        _foreign.uc_link = nullptr;  // the loop never returns
        makecontext(&_foreign, &ForeignStack::loop, 0);
    }
    ForeignStack(const ForeignStack&) = delete;
    ForeignStack& operator=(const ForeignStack&) = delete;

    template <typename Call>
    void run(Call& call) {
        _task = [](void* context) { (*static_cast<Call*>(context))(); };
        _context = &call;
        current = this;
        swapcontext(&_own, &_foreign);
    }

private:
    // The one foreign stack a thread is switching to; makecontext passes
    // only ints.
    static thread_local ForeignStack* current;

    static void loop() {
        for (;;) {
            ForeignStack* self = current;
            self->_task(self->_context);
            swapcontext(&self->_foreign, &self->_own);
        }
    }

    std::vector<char> _stack;
    ucontext_t _own{};
    ucontext_t _foreign{};
    void (*_task)(void*) = nullptr;
    void* _context = nullptr;
};
thread_local ForeignStack* ForeignStack::current = nullptr;

// One kw_invoke made on a foreign stack beside the same call on the thread's
// own stack, in turns, on a thread that is not entered (a foreign stack
// cannot enter it): foreign_ns against own_ns. The foreign one runs on the
// thread's stand-in; each thread stays attached from its first call.
void BM_CInvokeForeignStackInTurns(benchmark::State& state) {
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    auto call = [&] {
        int count = 0;
        char** results = kw_invoke(cServer, "echo", nullptr, static_cast<int>(args.size()),
                                   args.data(), &count, nullptr);
        kw_results_free(results, count);
    };
    ForeignStack foreign;
    compareInTurns(
        state, [&] { foreign.run(call); }, call, "foreign_ns", "own_ns");
}
BENCHMARK(BM_CInvokeForeignStackInTurns)->Arg(3)->UseRealTime();

// A call on a deployed server beside the same call on a class-path server,
// in turns: deployed_ns against classpath_ns.
void BM_DeployedInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    const auto call = [&](KwInvocationStringDataServer& on) {
        int count = 0;
        char** result =
            on.invokeService("echo", static_cast<int>(args.size()), args.data(), &count);
        KwJniUtil::deleteResultStrs(result, count);
    };
    compareInTurns(
        state, [&] { call(*deployed); }, [&] { call(*server); }, "deployed_ns", "classpath_ns");
}
BENCHMARK(BM_DeployedInTurns)->Arg(0)->Arg(3)->UseRealTime()->Threads(1)->Threads(8);

// Calls on a deployed server while another thread redeploys it: the longest
// a call took (longest_call_ns) beside the median call (median_call_ns), the
// longest of as many calls with no redeploy (longest_quiet_call_ns) and the
// longest redeploy (longest_redeploy_ns), over a few redeploys.
void BM_CallsDuringRedeploy(benchmark::State& state) {
    KwEnv outer(*vm);
    const char* paths[] = {KW_BENCH_CLASSPATH};
    const auto arguments = makeArguments(3);
    auto args = pointers(arguments);
    double longestCall = 0;
    double longestQuietCall = 0;
    double longestRedeploy = 0;
    std::vector<double> calls;
    for (auto _ : state) {
        const size_t callsBefore = calls.size();
        std::atomic<bool> done{false};
        std::thread redeployer([&] {
            for (int i = 0; i < 5; ++i) {
                const auto start = std::chrono::steady_clock::now();
                deployed->redeploy(1, paths);
                const double ns = std::chrono::duration<double, std::nano>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                longestRedeploy = std::max(longestRedeploy, ns);
            }
            done.store(true);
        });
        while (!done.load()) {
            const auto start = std::chrono::steady_clock::now();
            int count = 0;
            char** result =
                deployed->invokeService("echo", static_cast<int>(args.size()), args.data(), &count);
            KwJniUtil::deleteResultStrs(result, count);
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
            calls.push_back(ns);
            longestCall = std::max(longestCall, ns);
        }
        redeployer.join();
        // As many calls again with no redeploy: what the VM's own pauses give.
        for (size_t i = callsBefore; i < calls.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            int count = 0;
            char** result =
                deployed->invokeService("echo", static_cast<int>(args.size()), args.data(), &count);
            KwJniUtil::deleteResultStrs(result, count);
            longestQuietCall = std::max(
                longestQuietCall,
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    std::sort(calls.begin(), calls.end());
    state.counters["longest_quiet_call_ns"] = longestQuietCall;
    state.counters["longest_call_ns"] = longestCall;
    state.counters["median_call_ns"] = calls.empty() ? 0 : calls[calls.size() / 2];
    state.counters["longest_redeploy_ns"] = longestRedeploy;
    state.counters["calls"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_CallsDuringRedeploy)->Iterations(3)->UseRealTime();

// A nested KwEnv beside what it asks of the VM, on 1 and on 8 threads.
void BM_NestedKwEnvInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    JavaVM_* javaVM = vm->getVM();
    compareInTurns(
        state,
        [&] {
            KwEnv inner(*vm);
            benchmark::DoNotOptimize(static_cast<JNIEnv_*>(inner));
        },
        [&] {
            void* env = nullptr;
            javaVM->AttachCurrentThread(&env, nullptr);
            benchmark::DoNotOptimize(env);
        });
}
BENCHMARK(BM_NestedKwEnvInTurns)->Threads(1)->Threads(8)->UseRealTime();

// The C++ failing call of the rows below: caught as a native exception whose
// message is read.
void failWithMessageRead(const char** args) {
    int count = 0;
    try {
        server->invokeService("fail", 2, args, &count);
    } catch (KwJavaException& e) {
        benchmark::DoNotOptimize(e.getMessage());
    }
}

// A call whose service throws: caught as a native exception whose message is
// read, or by hand, with the throwable's message read through JNI.
void BM_FailingCallInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    JNIEnv_* env = outer;
    const char* args[] = {"illegalState", "boom"};
    std::vector<const char*> handArgs(args, args + 2);
    KwLocalRef<_jclass*> throwable(env, KwJniUtil::findClass(env, "java/lang/Throwable"));
    _jmethodID* getMessage =
        KwJniUtil::getMethodID(env, throwable.get(), "getMessage", "()Ljava/lang/String;");
    compareInTurns(
        state, [&] { failWithMessageRead(args); }, [&] { jni.failing(handArgs, getMessage); });
}
BENCHMARK(BM_FailingCallInTurns)->Threads(1)->Threads(8)->UseRealTime();

// A failing kw_invoke whose error is read (class and message) and freed,
// beside the C++ call of BM_FailingCallInTurns, in turns, on a thread entered
// as a C host would: c_ns against cxx_ns.
void BM_CFailingCallInTurns(benchmark::State& state) {
    kw_thread_enter(nullptr);
    const char* args[] = {"illegalState", "boom"};
    compareInTurns(
        state,
        [&] {
            int count = 0;
            kw_error* error = nullptr;
            char** results = kw_invoke(cServer, "fail", nullptr, 2, args, &count, &error);
            benchmark::DoNotOptimize(results);
            benchmark::DoNotOptimize(kw_error_class(error));
            benchmark::DoNotOptimize(kw_error_message(error));
            kw_error_free(error);
        },
        [&] { failWithMessageRead(args); }, "c_ns", "cxx_ns");
    kw_thread_leave(nullptr);
}
BENCHMARK(BM_CFailingCallInTurns)->Threads(1)->Threads(8)->UseRealTime();

// A thread with no KwEnv of its own: the call attaches and detaches it.
void BM_UnattachedCallInTurns(benchmark::State& state) {
    const auto arguments = makeArguments(3);
    auto args = pointers(arguments);
    JavaVM_* javaVM = vm->getVM();
    compareInTurns(
        state, [&] { invokeAllocated(args); },
        [&] {
            void* env = nullptr;
            javaVM->AttachCurrentThread(&env, nullptr);
            HandWritten(static_cast<JNIEnv_*>(env)).allocated(args);
            javaVM->DetachCurrentThread();
        });
}
BENCHMARK(BM_UnattachedCallInTurns);

// --- Timed calls: the call handed to a worker thread, beside the untimed call -------

// A helper thread that answers each request of its owner: a mutex and a
// condition variable there and back, the least that handing a call to
// another thread and waiting for it can cost. Each side notifies with the
// mutex released, so that the thread it wakes need not wait for it (on one
// CPU that halves the round trip).
class HandOff {
public:
    HandOff() : _helper([this] { serve(); }) {}
    ~HandOff() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _ending = true;
        }
        _changed.notify_all();
        _helper.join();
    }
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    void roundTrip() {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_asked;
        lock.unlock();
        _changed.notify_all();
        lock.lock();
        _changed.wait(lock, [this] { return _answered == _asked; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            _changed.wait(lock, [this] { return _ending || _answered != _asked; });
            if (_answered == _asked) {
                return;
            }
            _answered = _asked;
            lock.unlock();
            _changed.notify_all();
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    long long _asked = 0;
    long long _answered = 0;
    bool _ending = false;
    // Last: it starts once the rest is made.
    std::thread _helper;
};

void BM_HandOff(benchmark::State& state) {
    HandOff handOff;
    for (auto _ : state) {
        handOff.roundTrip();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOff)->Threads(1)->Threads(8)->UseRealTime();

// Far beyond any echo: a call that runs out of it is counted, not waited for.
const KwTimeLimit BENCH_TIME_LIMIT(60000);

// The timed form of invokeAllocated; false when the call ran out of time.
bool invokeAllocatedTimed(std::vector<const char*>& args) {
    int count = 0;
    try {
        char** result = server->invokeService("echo", static_cast<int>(args.size()), args.data(),
                                              &count, BENCH_TIME_LIMIT);
        KwJniUtil::deleteResultStrs(result, count);
    } catch (KwServerTimeoutException&) {
        return false;
    }
    return true;
}

void BM_InvokeAllocatedTimed(benchmark::State& state) {
    KwEnv outer(*vm);
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    long long timedOut = 0;
    for (auto _ : state) {
        timedOut += invokeAllocatedTimed(args) ? 0 : 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["timed_out"] = static_cast<double>(timedOut);
}
// Calls per second from 1 and 8 threads, beside BM_InvokeAllocated's.
BENCHMARK(BM_InvokeAllocatedTimed)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// The timed call, the untimed one and a bare hand-off in turns, batch by
// batch, as compareInTurns does: what the timed call adds (extra_ns), and
// that as a number of hand-offs measured in the same turns (handoffs). Each
// benchmark thread has its own helper thread; timed calls take the server's
// workers.
void BM_TimedAllocatedInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    HandOff handOff;
    const auto arguments = makeArguments(static_cast<int>(state.range(0)));
    auto args = pointers(arguments);
    const int batch = 50;
    double timedNs = 0;
    double untimedNs = 0;
    double handOffNs = 0;
    long long timedOut = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            timedOut += invokeAllocatedTimed(args) ? 0 : 1;
        }
        const auto timedEnd = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            invokeAllocated(args);
        }
        const auto untimedEnd = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            handOff.roundTrip();
        }
        const auto end = std::chrono::steady_clock::now();
        timedNs += std::chrono::duration<double, std::nano>(timedEnd - start).count();
        untimedNs += std::chrono::duration<double, std::nano>(untimedEnd - timedEnd).count();
        handOffNs += std::chrono::duration<double, std::nano>(end - untimedEnd).count();
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    const auto average = [](double value) {
        return benchmark::Counter(value, benchmark::Counter::kAvgThreads);
    };
    state.counters["timed_ns"] = average(timedNs / calls);
    state.counters["untimed_ns"] = average(untimedNs / calls);
    state.counters["handoff_ns"] = average(handOffNs / calls);
    state.counters["extra_ns"] = average((timedNs - untimedNs) / calls);
    state.counters["handoffs"] = average((timedNs - untimedNs) / handOffNs);
    state.counters["ratio"] = average(timedNs / untimedNs);
    state.counters["timed_out"] = static_cast<double>(timedOut);
}
BENCHMARK(BM_TimedAllocatedInTurns)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// --- Text conversion: the library beside the bare JNI conversion ---------------------

// Text of `size` bytes (cut between characters) of one kind: 0 ASCII, 1 text
// of the basic plane (two- and three-byte characters), 2 text with four-byte
// characters.
std::string makeText(int kind, size_t size) {
    static const char* const PATTERNS[] = {
        "The quick brown fox jumps over the lazy dog. ",
        // Split so that the "e" is no part of the \x9f escape.
        ("Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e, \xce\xb5\xce\xbb\xce\xbb. "),
        "mixed \xf0\x9f\x98\x80 text \xf0\x9d\x92\x9c with \xf0\x9f\x8e\x89 emoji. ",
    };
    std::string text;
    while (text.size() < size) {
        text += PATTERNS[kind];
    }
    size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

// Host text to a Java string: checked (and where needed converted) by the
// library, or handed to NewStringUTF as it is.
void BM_ToJavaInTurns(benchmark::State& state) {
    KwEnv env(*vm);
    JNIEnv_* jni = env;
    const std::string text =
        makeText(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    compareInTurns(
        state,
        [&] { jni->DeleteLocalRef(KwJniUtil::createMethodStringObjectArg(jni, text.c_str())); },
        [&] { jni->DeleteLocalRef(jni->NewStringUTF(text.c_str())); });
}

// A Java string to a pool block: by the library in UTF-8, or in the VM's form
// as GetStringUTFRegion writes it.
void BM_FromJavaInTurns(benchmark::State& state) {
    KwEnv env(*vm);
    JNIEnv_* jni = env;
    const std::string text =
        makeText(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    KwLocalRef<_jstring*> string(jni, KwJniUtil::createMethodStringObjectArg(jni, text.c_str()));
    compareInTurns(
        state, [&] { KwPool::deleteArray(KwJniUtil::createUTFString(jni, string.get())); },
        [&] {
            const jsize length = jni->GetStringUTFLength(string.get());
            char* copy =
                static_cast<char*>(KwPool::newArray(static_cast<unsigned int>(length) + 1));
            jni->GetStringUTFRegion(string.get(), 0, jni->GetStringLength(string.get()), copy);
            KwPool::deleteArray(copy);
        });
}

void textArguments(benchmark::internal::Benchmark* benchmark) {
    for (int kind = 0; kind < 3; ++kind) {
        for (int size : {16, 1024, 1 << 20}) {
            benchmark->Args({kind, size});
        }
    }
    benchmark->ArgNames({"kind", "bytes"});
}
BENCHMARK(BM_ToJavaInTurns)->Apply(textArguments);
BENCHMARK(BM_FromJavaInTurns)->Apply(textArguments);

// n arguments of one kind of text (as makeText gives it) through echo, the
// library beside hand-written JNI, in turns. Hand-written JNI hands the text
// to NewStringUTF as it is, which reads the basic plane's characters right
// (the VM's form and UTF-8 agree there), so kinds 0 and 1 only.
void BM_AllocatedTextInTurns(benchmark::State& state) {
    KwEnv outer(*vm);
    HandWritten jni(outer);
    const std::string text =
        makeText(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(2)));
    const std::vector<std::string> arguments(static_cast<size_t>(state.range(0)), text);
    auto args = pointers(arguments);
    compareInTurns(
        state, [&] { invokeAllocated(args); }, [&] { jni.allocated(args); });
}
BENCHMARK(BM_AllocatedTextInTurns)
    ->Args({10, 0, 16})
    ->Args({10, 1, 16})
    ->Args({10, 0, 128})
    ->Args({10, 1, 128})
    ->Args({10, 0, 256})
    ->Args({10, 1, 256})
    ->Args({10, 0, 512})
    ->Args({10, 1, 512})
    ->Args({10, 0, 1024})
    ->Args({10, 1, 1024})
    ->ArgNames({"n", "kind", "bytes"});

// Lets the VM compile the Java side first, so that the benchmarks that run
// early measure the same code as those that run late. Its KwEnv is gone
// before the benchmarks start, so the outermost ones attach for real.
void warmUp() {
    KwEnv env(*vm);
    const auto arguments = makeArguments(10);
    auto args = pointers(arguments);
    HandWritten jni(env);
    for (int i = 0; i < 200000; ++i) {
        invokeAllocated(args);
        jni.allocated(args);
    }
}

void BM_PthreadMutexLockUnlock(benchmark::State& state) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
    }
    pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_PthreadMutexLockUnlock);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    KwJvm::setDefaultVMClassPath(KW_BENCH_CLASSPATH);
    vm.reset(new KwJvm(KwJvm::getDefaultVM()));
    server.reset(new KwInvocationStringDataServer("default"));
    // KW_BENCH_ROUTE=direct or crossing holds every call of the class-path
    // server to one route (KwStringTransport.h), to measure the routes
    // against each other; unset, each call takes the route chosen for it.
    if (const char* route = std::getenv("KW_BENCH_ROUTE")) {
        server->getImplementation()->_getStringTransport()._setRoute(
            std::strcmp(route, "direct") == 0 ? KwStringTransport::Route::DIRECT
                                              : KwStringTransport::Route::CROSSING);
    }
    {
        const char* paths[] = {KW_BENCH_CLASSPATH};
        deployed.reset(new KwInvocationStringDataServer("default", 1, paths));
    }
    cServer = kw_server_open("default", nullptr);
    if (cServer == nullptr) {
        std::fprintf(stderr, "kwbench: cannot open a server through the C interface\n");
        return 1;
    }
    std::thread([] {
        warmUp();
        benchmark::RunSpecifiedBenchmarks();
    }).join();
    benchmark::Shutdown();
    kw_server_close(cServer);
    deployed.reset();
    server.reset();
    // The last handle goes on the thread that created the VM.
    vm.reset();
    return 0;
}
