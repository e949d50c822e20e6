// Costs of the VM handle and the thread attachment that every call through
// the library pays, beside the bare JNI and pthread operations under them.
//
// The VM is created on the main thread; the benchmarks run on another
// thread, as a host's worker threads would, so that an outermost KwEnv
// really attaches and detaches.

#include "KwEnv.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <memory>
#include <thread>

namespace {

std::unique_ptr<KwJvm> vm;

// A KwEnv made inside an outer one on the same thread: counting only.
void BM_KwEnvNested(benchmark::State& state) {
    KwEnv outer(*vm);
    for (auto _ : state) {
        KwEnv inner(*vm);
        benchmark::DoNotOptimize(static_cast<JNIEnv_*>(inner));
    }
}
BENCHMARK(BM_KwEnvNested);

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
    std::thread([] { benchmark::RunSpecifiedBenchmarks(); }).join();
    benchmark::Shutdown();
    // The last handle goes on the thread that created the VM.
    vm.reset();
    return 0;
}
