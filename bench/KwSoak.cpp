// A soak of the library: CALLS service invocations per phase, one phase per
// thread count, on the bundled server alone (configuration "default"). The
// calls mix both result forms with non-ASCII text, failures of several
// classes caught as their native class with their texts read, and a
// monitored server whose queue of exceptions is drained. Every 10% of a
// phase's calls the workers stop and the program samples the process: RSS,
// malloc's bytes in use, the Java heap in use after a collection, the JNI
// global references and the threads. A metric is flat when no sample after the first 10% (the warm-up)
// grows past that sample by more than the metric's tolerance.
//
// A last phase makes TIMED_OUT_CALLS timed calls that run out of time, half
// in a service that ends when interrupted and half in one that spins until
// released, with in-time timed calls between them whose results are
// checked; it samples once each round's late calls have ended.
//
// The redeploy phase deploys a server from JAR as a deployment of its own and
// redeploys it REDEPLOYS times, a checked call on each version; after each
// round's collection no old version may be left, and the loaded classes and
// Metaspace must stay flat too.
//
// Run as: kwsoak [--class-path JAR] [--timed-out COUNT] [--redeploys COUNT]
// [CALLS [THREADS...]] (defaults: the built jar, 1000000 calls, phases of 1
// and 8 threads, 10000 timed-out calls, 300 redeploys; 0 leaves that phase
// out). The timed phase's services come from a jar of their own, added after
// JAR.
//
// The VM runs with a fixed heap touched whole at start, so that RSS follows
// native memory. The global references are counted in a heap dump of the
// live objects (HotSpotDiagnosticMXBean, the JDK's HPROF format, its ROOT JNI
// GLOBAL records): no JVMTI agent or capability changes what is measured. A
// VM without jdk.management reports none.

#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwLocalServerJavaException.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwServerException.h"
#include "KwServiceJavaException.h"
#include "KwServerTimeoutException.h"
#include "KwServiceSessionJavaRuntimeException.h"
#include "KwTimeLimit.h"
#include "KwWrappedThrowable.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

const int ROUNDS = 10;
// Calls under one KwEnv: the workers attach and detach every so often too.
const long long CALLS_PER_ATTACHMENT = 1000;

// Two-, three- and four-byte characters, exact both ways (a literal is split
// where a letter would extend the \x escape before it).
const char* const TEXTS[] = {("Gr\xc3\xbc\xc3\x9f"
                              "e"),
                             "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "smile \xf0\x9f\x98\x80"};
const char* const UPPER_TEXTS[] = {("GR\xc3\x9c"
                                    "SSE"),
                                   "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                   "SMILE \xf0\x9f\x98\x80"};
const int TEXT_COUNT = 3;
const char* const FAILURE_TEXT = "soak \xce\xb5\xce\xbb\xce\xbb \xf0\x9f\x92\xa5";
const char* const CLIENT_CONTEXT = "client-\xc3\x9f";

// What went wrong in the calls: counted, the first few described.
class Mismatches {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (++_count <= 5) {
            std::fprintf(stderr, "kwsoak: %s\n", what.c_str());
        }
    }
    long long count() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _count;
    }

private:
    std::mutex _mutex;
    long long _count = 0;
};

struct Servers {
    KwInvocationStringDataServer& plain;
    KwMonitoredInvocationStringDataServer& monitored;
    Mismatches& mismatches;
    std::atomic<long long>& drained;
};

// A result string array, released with its strings.
struct Results {
    char** strings = nullptr;
    int count = 0;
    ~Results() { KwJniUtil::deleteResultStrs(strings, count); }
};

bool endsWith(const char* text, const char* end) {
    const size_t length = std::strlen(text);
    const size_t endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

void checkAllocated(KwInvocationStringDataServer& server, const char* service,
                    const char* const* expected, Mismatches& mismatches) {
    Results results;
    results.strings =
        server.invokeService(service, TEXT_COUNT, const_cast<const char**>(TEXTS), &results.count);
    bool same = results.count == TEXT_COUNT;
    for (int i = 0; same && i < TEXT_COUNT; ++i) {
        same = std::strcmp(results.strings[i], expected[i]) == 0;
    }
    if (!same) {
        mismatches.add(std::string(service) + ": a wrong result string array");
    }
}

void checkBuffer(KwInvocationStringDataServer& server, const char* service,
                 const char* const* expected, Mismatches& mismatches) {
    const int slot = 32;
    char buffer[TEXT_COUNT * slot];
    int count = 0;
    int maxStrSize = 0;
    const int whole = server.invokeService(service, TEXT_COUNT, const_cast<const char**>(TEXTS),
                                           TEXT_COUNT, slot, buffer, &count, &maxStrSize);
    bool same = whole == 1 && count == TEXT_COUNT;
    for (int i = 0; same && i < TEXT_COUNT; ++i) {
        same = std::strcmp(buffer + i * slot, expected[i]) == 0;
    }
    if (!same) {
        mismatches.add(std::string(service) + ": a wrong result in the buffer");
    }
}

// Reads what a host's handler reads; the texts must be the service's.
void checkTexts(KwJavaException& e, const char* javaClass, Mismatches& mismatches) {
    if (std::strcmp(e.getClassName(), javaClass) != 0 || !endsWith(e.getMessage(), FAILURE_TEXT) ||
        std::strstr(e.toString(), javaClass) == nullptr ||
        std::strstr(e.getStackTrace(), "KwFailService") == nullptr) {
        mismatches.add(std::string("the texts of a failure ") + javaClass +
                       " are wrong: " + e.getMessage());
    }
}

struct FailureCase;

// One failing call, caught as the native class `Native` exactly.
template <typename Native>
void failWith(KwInvocationStringDataServer& server, const FailureCase& failure,
              Mismatches& mismatches);

struct FailureCase {
    const char* kind;
    const char* javaClass;
    // The Java class of its first source throwable; empty for none.
    const char* sourceClass;
    void (*run)(KwInvocationStringDataServer&, const FailureCase&, Mismatches&);
};

const FailureCase FAILURES[] = {
    {"service", "com.corvellan.server.base.KwServiceException", "",
     failWith<KwServiceJavaException>},
    {"serviceSessionRuntime", "com.corvellan.server.base.KwServiceSessionRuntimeException", "",
     failWith<KwServiceSessionJavaRuntimeException>},
    {"localServer", "com.corvellan.server.local.KwLocalServerException", "",
     failWith<KwLocalServerJavaException>},
    // The bundled server describes a throwable of its own as a
    // KwServiceException, the throwable its source.
    {"illegalState", "com.corvellan.server.base.KwServiceException",
     "java.lang.IllegalStateException", failWith<KwServiceJavaException>},
};
const int FAILURE_COUNT = sizeof FAILURES / sizeof FAILURES[0];

std::string firstSourceClass(const KwJavaException& e) {
    std::unique_ptr<KwWrappedThrowable> source(e.getNextSourceThrowable());
    return source ? source->getClassName() : "";
}

template <typename Native>
void failWith(KwInvocationStringDataServer& server, const FailureCase& failure,
              Mismatches& mismatches) {
    const char* args[] = {failure.kind, FAILURE_TEXT};
    try {
        Results results;
        results.strings = server.invokeService("fail", CLIENT_CONTEXT, 2, args, &results.count);
        mismatches.add(std::string("fail ") + failure.kind + " did not throw");
    } catch (Native& e) {
        if (typeid(e) != typeid(Native)) {
            mismatches.add(std::string("fail ") + failure.kind + " threw " + typeid(e).name());
        }
        checkTexts(e, failure.javaClass, mismatches);
        if (firstSourceClass(e) != failure.sourceClass) {
            mismatches.add(std::string("fail ") + failure.kind + " has the source " +
                           firstSourceClass(e));
        }
    }
}

// Takes every queued exception; each must be the failure thrown.
void drainQueue(Servers& servers) {
    while (KwJavaException* next = servers.monitored.getNextException()) {
        std::unique_ptr<KwJavaException> queued(next);
        servers.drained.fetch_add(1, std::memory_order_relaxed);
        if (dynamic_cast<KwServiceJavaException*>(queued.get()) == nullptr) {
            servers.mismatches.add(std::string("a queued exception of class ") +
                                   queued->getClassName());
            continue;
        }
        checkTexts(*queued, "com.corvellan.server.base.KwServiceException", servers.mismatches);
    }
}

// Call `i` of a worker: a cycle of eight, two of which fail.
void call(Servers& servers, long long i) {
    switch (i % 8) {
        case 0:
            checkAllocated(servers.plain, "echo", TEXTS, servers.mismatches);
            break;
        case 1:
            checkBuffer(servers.plain, "upper", UPPER_TEXTS, servers.mismatches);
            break;
        case 2:
            checkBuffer(servers.plain, "echo", TEXTS, servers.mismatches);
            break;
        case 3: {
            const FailureCase& failure = FAILURES[(i / 8) % FAILURE_COUNT];
            failure.run(servers.plain, failure, servers.mismatches);
            break;
        }
        case 4:
            checkAllocated(servers.plain, "upper", UPPER_TEXTS, servers.mismatches);
            break;
        case 5:
            checkAllocated(servers.monitored, "echo", TEXTS, servers.mismatches);
            break;
        case 6:
            failWith<KwServiceJavaException>(servers.monitored, FAILURES[0], servers.mismatches);
            drainQueue(servers);
            break;
        default:
            checkBuffer(servers.monitored, "upper", UPPER_TEXTS, servers.mismatches);
            break;
    }
}

// `calls` calls from `first` on, under a KwEnv per block of calls.
void work(const KwJvm& vm, Servers& servers, long long first, long long calls) {
    for (long long done = 0; done < calls;) {
        const long long block = std::min(CALLS_PER_ATTACHMENT, calls - done);
        try {
            KwEnv env(vm);
            for (long long i = 0; i < block; ++i) {
                call(servers, first + done + i);
            }
        } catch (KwServerException& e) {
            servers.mismatches.add(std::string("unexpected ") + e.getClassName());
        }
        done += block;
    }
}

// --- The metrics ----------------------------------------------------------------------

long long rssKiB() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What malloc has handed out and not had back (all arenas): a native leak
// shows here apart from the arenas' own growth, which RSS also counts.
long long mallocInUseKiB() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return static_cast<long long>(mallinfo2().uordblks / 1024);
#else
    return -1;
#endif
}

long long threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "Threads:") == 0) {
            return std::atoll(line.c_str() + 8);
        }
    }
    return -1;
}

// Runtime.totalMemory() - freeMemory() after Runtime.gc().
long long javaHeapKiB(const KwJvm& vm, JNIEnv_* env) {
    KwLocalRef<_jclass*> runtimeClass(env, KwJniUtil::findClass(env, "java/lang/Runtime"));
    _jmethodID* getRuntime = KwJniUtil::getStaticMethodID(env, runtimeClass.get(), "getRuntime",
                                                          "()Ljava/lang/Runtime;");
    _jmethodID* gc = KwJniUtil::getMethodID(env, runtimeClass.get(), "gc", "()V");
    _jmethodID* total = KwJniUtil::getMethodID(env, runtimeClass.get(), "totalMemory", "()J");
    _jmethodID* free = KwJniUtil::getMethodID(env, runtimeClass.get(), "freeMemory", "()J");
    KwLocalRef<_jobject*> runtime(env, env->CallStaticObjectMethod(runtimeClass.get(), getRuntime));
    vm.checkForException(env, "Runtime.getRuntime()", nullptr);
    env->CallVoidMethod(runtime.get(), gc);
    vm.checkForException(env, "Runtime.gc()", nullptr);
    const jlong inUse =
        env->CallLongMethod(runtime.get(), total) - env->CallLongMethod(runtime.get(), free);
    vm.checkForException(env, "Runtime.totalMemory()", nullptr);
    return inUse / 1024;
}

// Reads an HPROF heap dump and counts its ROOT JNI GLOBAL records; -1 when
// the file is not one this reader knows.
class HeapDumpReader {
public:
    explicit HeapDumpReader(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        _bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    long long countJniGlobalRoots() {
        const char* const MAGIC = "JAVA PROFILE 1.0.";
        if (_bytes.size() < 32 || std::memcmp(_bytes.data(), MAGIC, std::strlen(MAGIC)) != 0) {
            return -1;
        }
        _at = std::find(_bytes.begin(), _bytes.end(), '\0') - _bytes.begin() + 1;
        _idSize = static_cast<size_t>(read(4));
        skip(8);  // the time stamp
        long long roots = 0;
        while (_ok && _at < _bytes.size()) {
            const unsigned tag = static_cast<unsigned>(read(1));
            skip(4);
            const size_t length = static_cast<size_t>(read(4));
            const size_t end = _at + length;
            if (tag == HEAP_DUMP || tag == HEAP_DUMP_SEGMENT) {
                while (_ok && _at < end) {
                    roots += readSubRecord() ? 1 : 0;
                }
            }
            _at = end;
        }
        return _ok && _at == _bytes.size() ? roots : -1;
    }

private:
    static const unsigned HEAP_DUMP = 0x0C;
    static const unsigned HEAP_DUMP_SEGMENT = 0x1C;

    uint64_t read(size_t size) {
        if (!_ok || _bytes.size() - _at < size) {
            _ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            value = value << 8 | static_cast<unsigned char>(_bytes[_at++]);
        }
        return value;
    }
    void skip(uint64_t size) {
        if (_bytes.size() - _at < size) {
            _ok = false;
        } else {
            _at += static_cast<size_t>(size);
        }
    }
    // The size of a value of a basic type; 0 for an unknown type.
    size_t valueSize(unsigned type) const {
        switch (type) {
            case 2:
                return _idSize;  // an object
            case 4:
            case 8:
                return 1;  // boolean, byte
            case 5:
            case 9:
                return 2;  // char, short
            case 6:
            case 10:
                return 4;  // float, int
            case 7:
            case 11:
                return 8;  // double, long
            default:
                return 0;
        }
    }
    void skipValue() {
        const size_t size = valueSize(static_cast<unsigned>(read(1)));
        _ok = _ok && size != 0;
        skip(size);
    }
    // Skips one sub-record of a heap dump; true when it is a JNI global root.
    bool readSubRecord() {
        const unsigned tag = static_cast<unsigned>(read(1));
        switch (tag) {
            case 0x01:  // JNI global: the object, the reference
                skip(2 * _idSize);
                return true;
            case 0xFF:  // unknown root
            case 0x05:  // sticky class
            case 0x07:  // monitor used
                skip(_idSize);
                break;
            case 0x04:  // native stack
            case 0x06:  // thread block
                skip(_idSize + 4);
                break;
            case 0x02:  // JNI local
            case 0x03:  // Java frame
            case 0x08:  // thread object
                skip(_idSize + 8);
                break;
            case 0x20:  // class dump
                skip(7 * _idSize + 8);
                for (uint64_t n = read(2); _ok && n > 0; --n) {
                    skip(2);  // constant pool index
                    skipValue();
                }
                for (uint64_t n = read(2); _ok && n > 0; --n) {
                    skip(_idSize);  // static field name
                    skipValue();
                }
                skip(read(2) * (_idSize + 1));  // instance field names and types
                break;
            case 0x21:  // instance dump
                skip(2 * _idSize + 4);
                skip(read(4));
                break;
            case 0x22: {  // object array
                skip(_idSize + 4);
                const uint64_t n = read(4);
                skip(_idSize + n * _idSize);
                break;
            }
            case 0x23: {  // primitive array
                skip(_idSize + 4);
                const uint64_t n = read(4);
                const size_t size = valueSize(static_cast<unsigned>(read(1)));
                _ok = _ok && size != 0;
                skip(n * size);
                break;
            }
            default:
                _ok = false;
        }
        return false;
    }

    std::vector<char> _bytes;
    size_t _at = 0;
    size_t _idSize = 8;
    bool _ok = true;
};

// The JNI global references with an object, counted in a heap dump of the
// live objects; -1 when the VM cannot dump its heap.
long long jniGlobalRefs(const KwJvm& vm, JNIEnv_* env) {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/kwsoak-" +
                             std::to_string(getpid()) + ".hprof";
    std::remove(path.c_str());  // dumpHeap refuses a file that exists
    try {
        KwLocalRef<_jclass*> factory(
            env, KwJniUtil::findClass(env, "java/lang/management/ManagementFactory"));
        KwLocalRef<_jclass*> beanClass(
            env, KwJniUtil::findClass(env, "com/sun/management/HotSpotDiagnosticMXBean"));
        _jmethodID* getBean = KwJniUtil::getStaticMethodID(
            env, factory.get(), "getPlatformMXBean",
            "(Ljava/lang/Class;)Ljava/lang/management/PlatformManagedObject;");
        _jmethodID* dumpHeap =
            KwJniUtil::getMethodID(env, beanClass.get(), "dumpHeap", "(Ljava/lang/String;Z)V");
        KwLocalRef<_jobject*> bean(
            env, env->CallStaticObjectMethod(factory.get(), getBean, beanClass.get()));
        vm.checkForException(env, "getPlatformMXBean", nullptr);
        KwLocalRef<_jstring*> javaPath(env,
                                       KwJniUtil::createMethodStringObjectArg(env, path.c_str()));
        env->CallVoidMethod(bean.get(), dumpHeap, javaPath.get(), JNI_TRUE);
        vm.checkForException(env, "dumpHeap", nullptr);
    } catch (KwServerException& e) {
        std::fprintf(stderr, "kwsoak: no heap dump: %s\n", e.getClassName());
        return -1;
    }
    const long long count = HeapDumpReader(path).countJniGlobalRoots();
    std::remove(path.c_str());
    return count;
}

// --- Samples and verdicts -----------------------------------------------------------

const int METRIC_COUNT = 5;

struct Sample {
    long long calls;
    double seconds;
    long long values[METRIC_COUNT];  // -1: not to be had
};

struct Metric {
    const char* name;
    const char* unit;
    // Growth allowed past the warm-up sample: a leak of a few bytes or one
    // reference per thousand calls shows in a soak of 10^6.
    long long tolerance;
};

const Metric METRICS[METRIC_COUNT] = {
    {"RSS", "KiB", 4096},
    {"malloc in use", "KiB", 4096},
    {"Java heap in use", "KiB", 1024},
    // The VM's and the JDK's own come and go by one or two.
    {"JNI global references", "", 4},
    // The VM starts and ends compiler threads as it needs them.
    {"threads", "", 4},
};

Sample sample(const KwJvm& vm, JNIEnv_* env, Servers& servers, long long calls,
              std::chrono::steady_clock::time_point start) {
    // What the last workers queued would otherwise count as heap in use.
    drainQueue(servers);
    Sample s{
        calls, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), {}};
    s.values[2] = javaHeapKiB(vm, env);
    s.values[0] = rssKiB();
    s.values[1] = mallocInUseKiB();
    s.values[4] = threadCount();
    // Last: the dump's own memory is then the same in every sample after
    // the first.
    s.values[3] = jniGlobalRefs(vm, env);
    return s;
}

void printSample(const Sample& s) {
    std::printf("%10lld %8.1f %12lld %12lld %12lld %8lld %8lld\n", s.calls, s.seconds, s.values[0],
                s.values[1], s.values[2], s.values[3], s.values[4]);
    std::fflush(stdout);
}

// Prints a verdict per metric; true when all are flat. The first
// `unjudged` metrics are printed without a verdict.
bool judge(const std::vector<Sample>& samples, int unjudged = 0) {
    bool allFlat = true;
    for (int m = 0; m < METRIC_COUNT; ++m) {
        const Metric& metric = METRICS[m];
        if (m < unjudged) {
            std::printf("  %-22s not judged: after warm-up %lld %s, last %lld\n", metric.name,
                        samples[1].values[m], metric.unit, samples.back().values[m]);
            continue;
        }
        const long long base = samples[1].values[m];
        if (base < 0) {
            std::printf("  %-22s not measured\n", metric.name);
            continue;
        }
        long long highest = base;
        for (size_t i = 2; i < samples.size(); ++i) {
            highest = std::max(highest, samples[i].values[m]);
        }
        const bool flat = highest - base <= metric.tolerance;
        allFlat = allFlat && flat;
        std::printf(
            "  %-22s %s: after warm-up %lld%s%s, highest later %lld, last %lld "
            "(tolerance +%lld)\n",
            metric.name, flat ? "flat" : "NOT FLAT", base, *metric.unit ? " " : "", metric.unit,
            highest, samples.back().values[m], metric.tolerance);
    }
    return allFlat;
}

// Opens the rounds of a phase to its workers and waits for each to end.
class Rounds {
public:
    explicit Rounds(int workers) : _workers(workers) {}
    void waitForOpening(int round) {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [&] { return _opened >= round; });
    }
    void finishOne() {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_finished;
        _changed.notify_all();
    }
    void runOne() {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished = 0;
        ++_opened;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _finished == _workers; });
    }

private:
    const int _workers;
    std::mutex _mutex;
    std::condition_variable _changed;
    int _opened = 0;
    int _finished = 0;
};

// One phase: `calls` calls on `threads` threads, in rounds with a sample
// after each; true when every metric stayed flat. The workers last the
// whole phase, as a host's would: the library's per-thread state is made
// once per thread, and only the attachments come and go.
bool runPhase(const KwJvm& vm, JNIEnv_* env, Servers& servers, long long calls, int threads) {
    std::printf("\n%lld calls on %d thread%s\n", calls, threads, threads == 1 ? "" : "s");
    std::printf("%10s %8s %12s %12s %12s %8s %8s\n", "calls", "seconds", "RSS KiB", "malloc KiB",
                "heap KiB", "globals", "threads");
    Rounds rounds(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            long long next = 0;
            for (int round = 1; round <= ROUNDS; ++round) {
                rounds.waitForOpening(round);
                const long long roundCalls = calls * round / ROUNDS - calls * (round - 1) / ROUNDS;
                const long long share = (roundCalls + threads - 1 - t) / threads;
                work(vm, servers, next, share);
                next += share;
                rounds.finishOne();
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<Sample> samples{sample(vm, env, servers, 0, start)};
    printSample(samples.back());
    for (int round = 1; round <= ROUNDS; ++round) {
        rounds.runOne();
        samples.push_back(sample(vm, env, servers, calls * round / ROUNDS, start));
        printSample(samples.back());
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = samples.back().seconds;
    std::printf("  %.0f calls per second, samples included\n",
                static_cast<double>(calls) / seconds);
    return judge(samples);
}

// --- Timed calls that run out of time --------------------------------------------------

// The stalling services of the timed phase, in the soak's fixture jar.
const char* const TIMED_CONFIGURATION = "kwsoak-timed";
// Short, so that 10^4 calls that run out of it take seconds.
const long long TIMED_OUT_LIMIT_MS = 2;
// Far beyond any echo: an in-time call that runs out of it went wrong.
const long long IN_TIME_LIMIT_MS = 60000;
// A spinning call ignores the interrupt and ends only when released: they
// are released this many at a time.
const int SPIN_BATCH = 16;
// Room for a batch of spinning calls beside the interrupted ones still
// ending, so that no call is refused for the limit.
const int LATE_CALL_LIMIT = 4 * SPIN_BATCH;
// How long the late calls may take to end once released.
const int SETTLE_SECONDS = 60;

// The first argument "check" is no stalling mode: the service echoes all.
const char* const CHECK_ARGS[] = {"check", TEXTS[0], TEXTS[1], TEXTS[2]};
const int CHECK_COUNT = 4;

class TimedCalls {
public:
    TimedCalls(KwInvocationStringDataServer& server, Mismatches& mismatches)
        : _server(server), _mismatches(mismatches) {}

    // Timed-out calls [first, first + calls), each followed by an in-time one.
    void run(long long first, long long calls) {
        for (long long n = first; n < first + calls; ++n) {
            if (n % 2 == 0) {
                timeOut("sleep");
            } else {
                timeOut("spin");
                if (++_spinning == SPIN_BATCH) {
                    release();
                }
            }
            inTime(n);
        }
    }

    // Ends every late call: true once none runs in Java and the server
    // counts none, false when they have not ended in SETTLE_SECONDS.
    bool settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SETTLE_SECONDS);
        while (std::chrono::steady_clock::now() < end) {
            release();
            // A worker counts its call late until it has released what the
            // call left, moments after the service ends; a call given up
            // before it entered Java counts until its worker takes it.
            for (int i = 0; i < 100 && _server.getLateCallCount() > 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (_server.getLateCallCount() == 0 && control("running") == 0) {
                return true;
            }
        }
        return false;
    }

    long long timedOut = 0;
    long long refused = 0;
    long long inTimeCalls = 0;
    int mostLate = 0;
    // Releases repeated for a spinning call that entered Java after one.
    long long releasedAgain = 0;

private:
    void timeOut(const char* mode) {
        const char* args[] = {mode};
        try {
            Results results;
            results.strings = _server.invokeService("stall", 1, args, &results.count,
                                                    KwTimeLimit(TIMED_OUT_LIMIT_MS));
            _mismatches.add(std::string("stall ") + mode + " ended within its limit");
        } catch (KwServerTimeoutException& e) {
            if (std::strstr(e.getMessage(), "never started") != nullptr) {
                ++refused;
            } else {
                ++timedOut;
            }
        }
        mostLate = std::max(mostLate, _server.getLateCallCount());
    }

    // Releases the spinning calls and waits until none runs. A spinning
    // call whose worker entered Java only after a release needs another.
    void release() {
        _spinning = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SETTLE_SECONDS);
        control("release");
        int running = control("awaitIdle", "100");
        while (running != 0 && std::chrono::steady_clock::now() < end) {
            ++releasedAgain;
            control("release");
            running = control("awaitIdle", "100");
        }
        if (running != 0) {
            _mismatches.add(std::to_string(running) + " stall calls still run " +
                            std::to_string(SETTLE_SECONDS) + " s after a release");
        }
    }

    // A call of the control service; the number of stall calls running.
    int control(const char* command, const char* argument = nullptr) {
        const char* args[] = {command, argument};
        Results results;
        results.strings =
            _server.invokeService("stallControl", argument ? 2 : 1, args, &results.count);
        return results.count == 1 ? std::atoi(results.strings[0]) : -1;
    }

    void inTime(long long n) {
        const KwTimeLimit limit(IN_TIME_LIMIT_MS);
        ++inTimeCalls;
        switch (n % 3) {
            case 0: {
                Results results;
                results.strings = _server.invokeService("stall", CHECK_COUNT,
                                                        const_cast<const char**>(CHECK_ARGS),
                                                        &results.count, limit);
                checkEcho(results.strings, results.count, "timed allocated");
                break;
            }
            case 1: {
                Results results;
                results.strings = _server.invokeService("stall", CLIENT_CONTEXT, CHECK_COUNT,
                                                        const_cast<const char**>(CHECK_ARGS),
                                                        &results.count, limit);
                checkEcho(results.strings, results.count, "timed allocated with a context");
                break;
            }
            default: {
                const int slot = 32;
                char buffer[CHECK_COUNT * slot];
                int count = 0;
                int maxStrSize = 0;
                const int whole = _server.invokeService(
                    "stall", CHECK_COUNT, const_cast<const char**>(CHECK_ARGS), CHECK_COUNT, slot,
                    buffer, &count, &maxStrSize, limit);
                bool same = whole == 1 && count == CHECK_COUNT;
                for (int i = 0; same && i < CHECK_COUNT; ++i) {
                    same = std::strcmp(buffer + i * slot, CHECK_ARGS[i]) == 0;
                }
                if (!same) {
                    _mismatches.add("timed buffer: a wrong result in the buffer");
                }
                break;
            }
        }
    }

    void checkEcho(char** strings, int count, const char* form) {
        bool same = count == CHECK_COUNT;
        for (int i = 0; same && i < CHECK_COUNT; ++i) {
            same = std::strcmp(strings[i], CHECK_ARGS[i]) == 0;
        }
        if (!same) {
            _mismatches.add(std::string(form) + ": a wrong result string array");
        }
    }

    KwInvocationStringDataServer& _server;
    Mismatches& _mismatches;
    int _spinning = 0;
};

// The timed phase, on this thread, in rounds with a sample after each once
// its late calls have ended; true when every metric stayed flat.
bool runTimedPhase(const KwJvm& vm, JNIEnv_* env, Servers& servers, long long calls) {
    std::printf(
        "\n%lld timed calls that run out of %lld ms (half sleep, half spin), "
        "each followed by one in time\n",
        calls, TIMED_OUT_LIMIT_MS);
    std::printf("%10s %8s %12s %12s %12s %8s %8s\n", "timed out", "seconds", "RSS KiB",
                "malloc KiB", "heap KiB", "globals", "threads");
    KwInvocationStringDataServer server(TIMED_CONFIGURATION);
    server.setLateCallLimit(LATE_CALL_LIMIT);
    TimedCalls timed(server, servers.mismatches);
    const auto start = std::chrono::steady_clock::now();
    std::vector<Sample> samples{sample(vm, env, servers, 0, start)};
    printSample(samples.back());
    bool settled = true;
    for (int round = 1; round <= ROUNDS; ++round) {
        const long long first = calls * (round - 1) / ROUNDS;
        timed.run(first, calls * round / ROUNDS - first);
        if (!timed.settle()) {
            servers.mismatches.add(
                "the late calls have not ended " + std::to_string(SETTLE_SECONDS) +
                " s after a release: " + std::to_string(server.getLateCallCount()) + " late");
            settled = false;
            break;
        }
        samples.push_back(sample(vm, env, servers, calls * round / ROUNDS, start));
        printSample(samples.back());
    }
    std::printf(
        "  timed out %lld, refused for the late-call limit (%d) %lld, in time %lld; "
        "at most %d late at once; releases repeated %lld\n",
        timed.timedOut, LATE_CALL_LIMIT, timed.refused, timed.inTimeCalls, timed.mostLate,
        timed.releasedAgain);
    std::printf("  %.1f s, samples included\n", samples.back().seconds);
    return settled && judge(samples);
}

// A static "()J" method of the soak's JvmFacts.
long long jvmFact(const KwJvm& vm, JNIEnv_* env, const char* method) {
    KwLocalRef<_jclass*> facts(env, KwJniUtil::findClass(env, "kwsoak/JvmFacts"));
    _jmethodID* get = KwJniUtil::getStaticMethodID(env, facts.get(), method, "()J");
    const jlong value = env->CallStaticLongMethod(facts.get(), get);
    vm.checkForException(env, "kwsoak.JvmFacts", nullptr);
    return value;
}

// The redeploy phase: a server deployed from the bundled jar, redeployed
// `redeploys` times with a checked call on each version, in rounds with a
// sample after each; besides the usual metrics, the old versions left after
// a collection, the loaded classes and Metaspace must stay flat.
bool runRedeployPhase(const KwJvm& vm, JNIEnv_* env, Servers& servers, const char* jar,
                      long long redeploys) {
    std::printf("\n%lld redeploys of a server deployed from %s, a call on each version\n",
                redeploys, jar);
    std::printf("%10s %8s %12s %12s %12s %8s %8s %6s %8s %10s\n", "redeploys", "seconds", "RSS KiB",
                "malloc KiB", "heap KiB", "globals", "threads", "old", "classes", "meta KiB");
    const char* paths[] = {jar};
    KwInvocationStringDataServer server("default", 1, paths);
    const auto start = std::chrono::steady_clock::now();
    std::vector<Sample> samples;
    std::vector<long long> classes;
    std::vector<long long> metaspace;
    bool settled = true;
    const auto record = [&](long long done) {
        samples.push_back(sample(vm, env, servers, done, start));
        const int old = server.getOldVersionCount();
        classes.push_back(jvmFact(vm, env, "loadedClassCount"));
        metaspace.push_back(jvmFact(vm, env, "metaspaceKiB"));
        const Sample& s = samples.back();
        std::printf("%10lld %8.1f %12lld %12lld %12lld %8lld %8lld %6d %8lld %10lld\n", s.calls,
                    s.seconds, s.values[0], s.values[1], s.values[2], s.values[3], s.values[4], old,
                    classes.back(), metaspace.back());
        std::fflush(stdout);
        // The collection in the sample let every old version go.
        settled = settled && old == 0;
    };
    record(0);
    for (int round = 1; round <= ROUNDS; ++round) {
        const long long first = redeploys * (round - 1) / ROUNDS;
        for (long long i = first; i < redeploys * round / ROUNDS; ++i) {
            server.redeploy(1, paths);
            int count = 0;
            char** result = server.invokeService("echo", CHECK_COUNT,
                                                 const_cast<const char**>(CHECK_ARGS), &count);
            bool same = count == CHECK_COUNT;
            for (int k = 0; same && k < CHECK_COUNT; ++k) {
                same = std::strcmp(result[k], CHECK_ARGS[k]) == 0;
            }
            KwJniUtil::deleteResultStrs(result, count);
            if (!same) {
                servers.mismatches.add("redeploy: a wrong result string array");
            }
        }
        record(redeploys * round / ROUNDS);
    }
    if (!settled) {
        servers.mismatches.add("redeploy: an old version was still alive after a collection");
    }
    const bool classesFlat = classes.back() - classes[1] <= 50;
    const bool metaspaceFlat = metaspace.back() - metaspace[1] <= 2048;
    std::printf("  %-22s %s: after warm-up %lld, last %lld (tolerance +50)\n", "loaded classes",
                classesFlat ? "flat" : "NOT FLAT", classes[1], classes.back());
    std::printf("  %-22s %s: after warm-up %lld KiB, last %lld KiB (tolerance +2048)\n",
                "Metaspace", metaspaceFlat ? "flat" : "NOT FLAT", metaspace[1], metaspace.back());
    std::printf("  %.1f s, samples included\n", samples.back().seconds);
    // RSS and malloc are not judged here: each new version's classes make the
    // VM compile again, and the compilers' arena chunks are freed by the VM
    // only every few seconds. Without the JIT (-Xint) malloc grows by about
    // 0.7 KiB per redeploy, the library's record of each old version.
    return judge(samples, 2) && classesFlat && metaspaceFlat && settled;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kwsoak [--class-path JAR] [--timed-out COUNT] [--redeploys COUNT] "
                 "[CALLS [THREADS...]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string classPath = KW_SOAK_CLASSPATH;
    long long calls = 1000000;
    long long timedOutCalls = 10000;
    long long redeploys = 300;
    std::vector<int> threadCounts;
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "--class-path") == 0) {
        classPath = argv[a + 1];
        a += 2;
    }
    if (a + 1 < argc && std::strcmp(argv[a], "--timed-out") == 0) {
        char* end = nullptr;
        timedOutCalls = std::strtoll(argv[a + 1], &end, 10);
        if (*argv[a + 1] == '\0' || *end != '\0' ||
            (timedOutCalls != 0 && timedOutCalls < ROUNDS)) {
            return usage();
        }
        a += 2;
    }
    if (a + 1 < argc && std::strcmp(argv[a], "--redeploys") == 0) {
        char* end = nullptr;
        redeploys = std::strtoll(argv[a + 1], &end, 10);
        if (*argv[a + 1] == '\0' || *end != '\0' || (redeploys != 0 && redeploys < ROUNDS)) {
            return usage();
        }
        a += 2;
    }
    for (int position = 0; a < argc; ++a, ++position) {
        char* end = nullptr;
        const long long value = std::strtoll(argv[a], &end, 10);
        const bool fits = position == 0 ? value >= ROUNDS : value >= 1 && value <= 1024;
        if (*argv[a] == '\0' || *end != '\0' || !fits) {
            return usage();
        }
        if (position == 0) {
            calls = value;
        } else {
            threadCounts.push_back(static_cast<int>(value));
        }
    }
    if (threadCounts.empty()) {
        threadCounts = {1, 8};
    }
    bool allFlat = true;
    long long mismatchCount = 0;
    long long drainedCount = 0;
    try {
        // A heap of fixed size, touched whole at start: its pages are then
        // resident from the first sample on, and RSS follows native memory.
        std::string classPathOption = "-Djava.class.path=" + classPath + ":" + KW_SOAK_FIXTURES_JAR;
        std::string options[] = {classPathOption, "-Xms256m", "-Xmx256m", "-XX:+AlwaysPreTouch"};
        JavaVMOption vmOptions[] = {{&options[0][0], nullptr},
                                    {&options[1][0], nullptr},
                                    {&options[2][0], nullptr},
                                    {&options[3][0], nullptr}};
        JavaVMInitArgs initArgs;
        initArgs.version = JNI_VERSION_1_2;
        initArgs.nOptions = sizeof vmOptions / sizeof vmOptions[0];
        initArgs.options = vmOptions;
        initArgs.ignoreUnrecognized = JNI_FALSE;
        KwJvm::setDefaultVMInitArgs(&initArgs);
        KwJvm vm = KwJvm::getDefaultVM();
        KwInvocationStringDataServer plain("default");
        KwMonitoredInvocationStringDataServer monitored("default");
        monitored.waitForServiceInitialization("echo");
        monitored.waitForServiceInitialization("upper");
        monitored.waitForServiceInitialization("fail");
        Mismatches mismatches;
        std::atomic<long long> drained{0};
        Servers servers{plain, monitored, mismatches, drained};
        KwEnv env(vm);
        for (int threads : threadCounts) {
            allFlat = runPhase(vm, env, servers, calls, threads) && allFlat;
        }
        if (timedOutCalls > 0) {
            allFlat = runTimedPhase(vm, env, servers, timedOutCalls) && allFlat;
        }
        if (redeploys > 0) {
            allFlat = runRedeployPhase(vm, env, servers, classPath.c_str(), redeploys) && allFlat;
        }
        mismatchCount = mismatches.count();
        drainedCount = drained.load();
    } catch (KwServerException& e) {
        std::fprintf(stderr, "kwsoak: %s\n", e.getClassName());
        return 1;
    }
    std::printf("\nqueued exceptions drained: %lld; calls that went wrong: %lld\n", drainedCount,
                mismatchCount);
    std::printf("%s\n", allFlat && mismatchCount == 0 ? "kwsoak: flat" : "kwsoak: NOT FLAT");
    return allFlat && mismatchCount == 0 ? 0 : 1;
}
