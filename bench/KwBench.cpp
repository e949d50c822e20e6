// Costs of the VM handle and the thread attachment that every call through
// the library pays, beside the bare JNI and pthread operations under them.
//
// The VM is created on the main thread; the benchmarks run on another
// thread, as a host's worker threads would, so that an outermost KwEnv
// really attaches and detaches.

#include "KwEnv.h"
#include "KwJvm.h"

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
