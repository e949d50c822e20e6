// Timed calls: a deadline that holds whatever the service does, a typed
// timeout, nothing late handed on or leaked, a cap on late calls, a close that
// does not wait, and no interrupt status left behind by any call.

#include "KwTestSupport.h"

#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerTimeoutException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using kwtest::messageOf;

namespace {

using Clock = std::chrono::steady_clock;

long long millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The servers a deadline must hold on: plain and monitored, of the bundled
// server class and of a class of the host's own that shares no code with it.
struct ServerKind {
    const char* name;
    bool monitored;
    const char* serverClass;
    const char* factory;
    // A server class of the same kind whose static getShutdownCount()
    // counts its shutdowns, and its factory.
    const char* countingClass;
    const char* countingFactory;
};

const ServerKind SERVER_KINDS[] = {
    {"BundledPlain", false, nullptr, nullptr, "kwtest/servers/CountingServer", "create"},
    {"BundledMonitored", true, nullptr, nullptr, "kwtest/servers/RecordingMonitoredServer",
     "createMonitoredInvocationServer"},
    {"OwnPlain", false, "kwtest/timed/OwnServer", "create", "kwtest/timed/OwnServer", "create"},
    {"OwnMonitored", true, "kwtest/timed/OwnMonitoredServer", "createMonitored",
     "kwtest/timed/OwnMonitoredServer", "createMonitored"},
};

// Names the parameter in test output.
void PrintTo(const ServerKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::unique_ptr<KwInvocationStringDataServer> open(bool monitored, const char* serverClass,
                                                   const char* factory) {
    if (monitored) {
        return std::make_unique<KwMonitoredInvocationStringDataServer>("kwtest-timed", serverClass,
                                                                       factory);
    }
    return std::make_unique<KwInvocationStringDataServer>("kwtest-timed", serverClass, factory);
}

std::unique_ptr<KwInvocationStringDataServer> open(const ServerKind& kind) {
    return open(kind.monitored, kind.serverClass, kind.factory);
}

// The strings of a result string array, which is released.
std::vector<std::string> strings(char** result, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back(result[i] != nullptr ? result[i] : "<null>");
    }
    KwJniUtil::deleteResultStrs(result, count);
    return texts;
}

class TimedCalls : public kwtest::VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        server = open(kind());
    }
    void TearDown() override {
        if (server) {
            release();
            server.reset();
        }
        VMTest::TearDown();
    }
    virtual const ServerKind& kind() { return SERVER_KINDS[0]; }

    std::vector<std::string> call(std::initializer_list<const char*> args) {
        std::vector<const char*> given(args);
        int count = -1;
        char** result =
            server->invokeService("stall", static_cast<int>(given.size()), given.data(), &count);
        return strings(result, count);
    }
    std::vector<std::string> callFor(long long limit, std::initializer_list<const char*> args) {
        std::vector<const char*> given(args);
        int count = -1;
        char** result = server->invokeService("stall", static_cast<int>(given.size()), given.data(),
                                              &count, KwTimeLimit(limit));
        return strings(result, count);
    }
    // The one answer of a stallControl command.
    std::string control(std::initializer_list<const char*> args) {
        std::vector<const char*> given(args);
        int count = -1;
        char** result = server->invokeService("stallControl", static_cast<int>(given.size()),
                                              given.data(), &count);
        std::vector<std::string> texts = strings(result, count);
        return texts.empty() ? "<none>" : texts[0];
    }
    // Ends every stalled call and waits until the late calls are over.
    void release() {
        control({"release"});
        EXPECT_EQ(control({"awaitIdle", "20000"}), "0");
        EXPECT_TRUE(lateCallsEnd());
    }
    // The Java calls have returned once awaitIdle says so; their workers
    // then uncount them at once.
    bool lateCallsEnd() {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (server->getLateCallCount() > 0 && Clock::now() < end) {
            std::this_thread::yield();
        }
        return server->getLateCallCount() == 0;
    }
    // A timed call that times out: its message, and how long it took.
    std::string timedOut(long long limit, const char* mode, long long* elapsed = nullptr) {
        const Clock::time_point start = Clock::now();
        const std::string message =
            messageOf<KwServerTimeoutException>([&] { callFor(limit, {mode}); });
        if (elapsed != nullptr) {
            *elapsed = millisSince(start);
        }
        return message;
    }

    std::unique_ptr<KwInvocationStringDataServer> server;
};

class TimedCallsOn : public TimedCalls, public ::testing::WithParamInterface<ServerKind> {
protected:
    const ServerKind& kind() override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Servers, TimedCallsOn, ::testing::ValuesIn(SERVER_KINDS),
                         [](const ::testing::TestParamInfo<ServerKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// The deadline itself is measured here: each way of stalling, the one that
// ignores interruption included, returns within its limit plus 50 ms.
TEST_P(TimedCallsOn, EveryStallEndsOnTime) {
    const long long limit = 100;
    for (const char* mode : {"sleep", "monitor", "pipe", "spin"}) {
        std::vector<long long> elapsed;
        for (int i = 0; i < 5; ++i) {
            long long took = 0;
            EXPECT_EQ(timedOut(limit, mode, &took),
                      "Timed out after 100 ms invoking the service stall.")
                << mode;
            elapsed.push_back(took);
            // The services that honour interruption end with it; a spinning
            // one stays late until released (at once, so that spinning
            // threads do not crowd the machine's cores for the next call).
            if (std::string(mode) == "spin") {
                EXPECT_EQ(server->getLateCallCount(), 1);
                release();
            } else {
                EXPECT_EQ(control({"awaitIdle", "20000"}), "0") << mode;
                EXPECT_TRUE(lateCallsEnd()) << mode;
            }
        }
        // The median within 50 ms of the limit; the worst bounded more
        // loosely, since the suite runs many VMs at once on few cores.
        std::sort(elapsed.begin(), elapsed.end());
        EXPECT_GE(elapsed.front(), limit) << mode;
        EXPECT_LE(elapsed[elapsed.size() / 2], limit + 50) << mode;
        EXPECT_LE(elapsed.back(), limit + 1000) << mode;
    }
}

// In time, the timed forms give exactly what the untimed ones give: results,
// both result forms, the client context, and the same typed Java failures.
TEST_P(TimedCallsOn, InTimeCallsAnswerAsUntimedOnes) {
    const long long limit = 20000;
    EXPECT_EQ(callFor(limit, {"a", "b\xc3\xa9", nullptr}),
              (std::vector<std::string>{"a", "b\xc3\xa9", "<null>"}));
    // A limit beyond the clock's range waits as long as it takes.
    EXPECT_EQ(callFor(std::numeric_limits<long long>::max(), {"long"}),
              std::vector<std::string>{"long"});
    const char* args[] = {"abcdef", "x"};
    int count = -1;
    char** result = server->invokeService("stall", "ctx-1", 2, args, &count, KwTimeLimit(limit));
    EXPECT_EQ(strings(result, count), (std::vector<std::string>{"abcdef", "x"}));
    for (const char* context : {static_cast<const char*>(nullptr), "ctx-2"}) {
        char timed[2][4] = {};
        char untimed[2][4] = {};
        int timedCount = -1;
        int timedMax = -1;
        int untimedCount = -1;
        int untimedMax = -1;
        const int timedWhole =
            context != nullptr
                ? server->invokeService("stall", context, 2, args, 2, 4, &timed[0][0], &timedCount,
                                        &timedMax, KwTimeLimit(limit))
                : server->invokeService("stall", 2, args, 2, 4, &timed[0][0], &timedCount,
                                        &timedMax, KwTimeLimit(limit));
        const int untimedWhole = server->invokeService("stall", 2, args, 2, 4, &untimed[0][0],
                                                       &untimedCount, &untimedMax);
        EXPECT_EQ(timedWhole, 0);
        EXPECT_EQ(timedWhole, untimedWhole);
        EXPECT_EQ(timedCount, untimedCount);
        EXPECT_EQ(timedMax, untimedMax);
        EXPECT_EQ(std::string(timed[0]), "abc");
        EXPECT_EQ(std::string(timed[1]), "x");
    }
    const char* failing[] = {"lateFailure", "0"};
    const std::string untimedFailure = messageOf<KwJavaException>([&] {
        int n = 0;
        server->invokeService("stall", 2, failing, &n);
    });
    EXPECT_NE(untimedFailure.find("late failure"), std::string::npos) << untimedFailure;
    EXPECT_EQ(messageOf<KwJavaException>([&] {
                  int n = 0;
                  server->invokeService("stall", 2, failing, &n, KwTimeLimit(limit));
              }),
              untimedFailure);
    EXPECT_EQ(server->getLateCallCount(), 0);
}

// A reset with a limit: in time it resets; one that stalls times out, named.
TEST_P(TimedCallsOn, ResetsEndOnTime) {
    server->resetService("stall", KwTimeLimit(20000));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(messageOf<KwServerTimeoutException>(
                  [&] { server->resetService("stallReset", KwTimeLimit(100)); }),
              "Timed out after 100 ms resetting the service stallReset.");
    EXPECT_LE(millisSince(start), 1100);  // the limit, loosely bounded
}

// An interrupt raised during a call, by the service or by a deadline, ends
// with the call: the next call on the thread neither sees it nor fails of it.
TEST_P(TimedCallsOn, NoInterruptOutlivesItsCall) {
    // The configuration's "interrupting" service interrupts its thread as it
    // starts and as it stops: neither reaches the host's thread.
    EXPECT_EQ(call({"interrupted"}), std::vector<std::string>{"false"});
    open(kind()).reset();
    EXPECT_EQ(call({"interrupted"}), std::vector<std::string>{"false"});
    EXPECT_EQ(call({"selfInterrupt"}), std::vector<std::string>{"interrupted myself"});
    EXPECT_EQ(call({"interrupted"}), std::vector<std::string>{"false"});
    EXPECT_EQ(call({"selfInterrupt"}), std::vector<std::string>{"interrupted myself"});
    EXPECT_EQ(call({"nap", "1"}), std::vector<std::string>{"slept"});
    if (kind().monitored) {
        auto& monitored = static_cast<KwMonitoredInvocationStringDataServer&>(*server);
        EXPECT_EQ(call({"selfInterrupt"}), std::vector<std::string>{"interrupted myself"});
        EXPECT_EQ(messageOf([&] { monitored.waitForServiceInitialization("stall", 20000); }),
                  "<no exception>");
    }
    // The worker of a timed call: interrupted by the service, and by a deadline.
    EXPECT_EQ(callFor(20000, {"selfInterrupt"}), std::vector<std::string>{"interrupted myself"});
    EXPECT_EQ(callFor(20000, {"interrupted"}), std::vector<std::string>{"false"});
    EXPECT_EQ(timedOut(50, "sleep"), "Timed out after 50 ms invoking the service stall.");
    EXPECT_EQ(control({"awaitIdle", "20000"}), "0");
    EXPECT_TRUE(lateCallsEnd());
    EXPECT_EQ(callFor(20000, {"interrupted"}), std::vector<std::string>{"false"});
    EXPECT_EQ(callFor(20000, {"nap", "1"}), std::vector<std::string>{"slept"});
}

// Closing never waits for a late call, and the Java server is shut down
// only when the last one has ended.
TEST_P(TimedCallsOn, CloseLeavesTheServerToItsLateCalls) {
    server = open(kind().monitored, kind().countingClass, kind().countingFactory);
    const long long shutdowns =
        kwtest::callStaticLong(env, kind().countingClass, "getShutdownCount", "()I");
    EXPECT_EQ(timedOut(50, "spin"), "Timed out after 50 ms invoking the service stall.");
    EXPECT_EQ(timedOut(50, "spin"), "Timed out after 50 ms invoking the service stall.");
    EXPECT_EQ(server->getLateCallCount(), 2);
    // The control calls need a server of their own once this one is closed.
    std::unique_ptr<KwInvocationStringDataServer> other = open(kind());
    const Clock::time_point start = Clock::now();
    server.reset();
    EXPECT_LT(millisSince(start), 1000);
    EXPECT_EQ(kwtest::callStaticLong(env, kind().countingClass, "getShutdownCount", "()I"),
              shutdowns);
    int count = 0;
    const char* release[] = {"release"};
    KwJniUtil::deleteResultStrs(other->invokeService("stallControl", 1, release, &count), count);
    const char* idle[] = {"awaitIdle", "20000"};
    EXPECT_EQ(strings(other->invokeService("stallControl", 2, idle, &count), count),
              std::vector<std::string>{"0"});
    // The last late call shuts the server down on its way out.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (kwtest::callStaticLong(env, kind().countingClass, "getShutdownCount", "()I") ==
               shutdowns &&
           Clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(kwtest::callStaticLong(env, kind().countingClass, "getShutdownCount", "()I"),
              shutdowns + 1);
}

// What a late call returns or throws is released on its worker: no string,
// no global reference is left, and the next call is answered by itself. The
// late calls run until released, so that all twelve are late at the count
// however slowly a loaded machine makes the calls.
TEST_F(TimedCalls, LateResultsAndFailuresAreReleased) {
    const auto lateBatch = [this] {
        for (const char* mode : {"lateResult", "lateFailure"}) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(messageOf<KwServerTimeoutException>([&] {
                              callFor(20, {mode, "60000"});
                          }),
                          "Timed out after 20 ms invoking the service stall.");
            }
        }
        // The buffer form's buffer and counts are the caller's: a late result
        // must write none of them (the caller's frame is gone).
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(messageOf<KwServerTimeoutException>([&] {
                          const char* args[] = {"lateResult", "60000"};
                          char slots[4][16];
                          int count = -1;
                          int maxStrSize = -1;
                          server->invokeService("stall", 2, args, 4, 16, &slots[0][0], &count,
                                                &maxStrSize, KwTimeLimit(20));
                      }),
                      "Timed out after 20 ms invoking the service stall.");
        }
        EXPECT_EQ(server->getLateCallCount(), 12);
        control({"release"});
        EXPECT_EQ(control({"awaitIdle", "20000"}), "0");
        EXPECT_TRUE(lateCallsEnd());
    };
    // The first batch starts the workers, each holding its Java thread, which
    // stay for later calls.
    lateBatch();
    kwtest::CountingPool pool;
    const int refs = kwtest::globalRefCount(jvm->getVM());
    lateBatch();
    EXPECT_EQ(kwtest::CountingPool::live(), 0);
    EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()), refs);
    EXPECT_EQ(callFor(20000, {"next"}), std::vector<std::string>{"next"});
}

// Past the cap a timed call fails at once, without starting; untimed calls
// go on, and timed ones again once the late calls have ended.
TEST_F(TimedCalls, LateCallsAreCapped) {
    EXPECT_EQ(server->getLateCallLimit(), KwInvocationStringDataServer::DEFAULT_LATE_CALL_LIMIT);
    EXPECT_EQ(messageOf<KwServerIllegalArgumentException>([&] { server->setLateCallLimit(0); }),
              "KwInvocationStringDataServer::setLateCallLimit the limit is below 1.");
    server->setLateCallLimit(2);
    timedOut(20, "spin");
    timedOut(20, "spin");
    EXPECT_EQ(server->getLateCallCount(), 2);
    const Clock::time_point start = Clock::now();
    const char* args[] = {"spin"};
    int count = 0;
    EXPECT_EQ(messageOf<KwServerTimeoutException>([&] {
                  server->invokeService("stall", "ctx-9", 1, args, &count, KwTimeLimit(5000));
              }),
              "The call invoking the service stall for the client context ctx-9 (time limit 5000 "
              "ms) never started: the late calls of its server are at their limit of 2.");
    EXPECT_LT(millisSince(start), 1000);
    EXPECT_EQ(control({"running"}), "2");
    EXPECT_EQ(call({"untimed"}), std::vector<std::string>{"untimed"});
    release();
    EXPECT_EQ(callFor(20000, {"again"}), std::vector<std::string>{"again"});
}

// The limit is refused before any Java runs, and so is everything the
// untimed form refuses, with the same words.
TEST_F(TimedCalls, BadArgumentsAreRefusedBeforeJava) {
    const char* spin[] = {"spin"};
    char buffer[4];
    int count = 0;
    int maxStrSize = 0;
    const std::string invoke = "KwInvocationStringDataServer::invokeService ";
    const std::string belowOne = "the time limit is below 1 ms.";
    for (long long limit : {0LL, -1LL, -9223372036854775807LL}) {
        const KwTimeLimit bad(limit);
        const std::vector<std::pair<std::string, std::function<void()>>> refused = {
            {invoke + belowOne, [&] { server->invokeService("stall", 1, spin, &count, bad); }},
            {invoke + belowOne, [&] { server->invokeService("stall", "c", 1, spin, &count, bad); }},
            {invoke + belowOne,
             [&] {
                 server->invokeService("stall", 1, spin, 1, 4, buffer, &count, &maxStrSize, bad);
             }},
            {invoke + belowOne,
             [&] {
                 server->invokeService("stall", "c", 1, spin, 1, 4, buffer, &count, &maxStrSize,
                                       bad);
             }},
            {"KwInvocationStringDataServer::resetService " + belowOne,
             [&] { server->resetService("stallReset", bad); }},
        };
        for (const auto& [message, operation] : refused) {
            EXPECT_EQ(messageOf<KwServerIllegalArgumentException>(operation), message);
        }
    }
    EXPECT_EQ(control({"running"}), "0");
    const KwTimeLimit limit(20000);
    const char* badText[] = {"ok", "a\x80"};
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> pairs = {
        {[&] { server->invokeService(nullptr, 1, spin, &count); },
         [&] { server->invokeService(nullptr, 1, spin, &count, limit); }},
        {[&] { server->invokeService("stall", 1, spin, nullptr); },
         [&] { server->invokeService("stall", 1, spin, nullptr, limit); }},
        {[&] { server->invokeService("stall", 2, badText, &count); },
         [&] { server->invokeService("stall", 2, badText, &count, limit); }},
        {[&] { server->invokeService("st\xc3", 1, spin, &count); },
         [&] { server->invokeService("st\xc3", 1, spin, &count, limit); }},
        {[&] { server->invokeService("stall", "c\xff", 1, spin, &count); },
         [&] { server->invokeService("stall", "c\xff", 1, spin, &count, limit); }},
        {[&] { server->invokeService("stall", 1, spin, 1, 0, buffer, &count, &maxStrSize); },
         [&] {
             server->invokeService("stall", 1, spin, 1, 0, buffer, &count, &maxStrSize, limit);
         }},
        {[&] { server->invokeService("stall", 1, spin, 1, 4, nullptr, &count, &maxStrSize); },
         [&] {
             server->invokeService("stall", 1, spin, 1, 4, nullptr, &count, &maxStrSize, limit);
         }},
        {[&] { server->resetService(nullptr); }, [&] { server->resetService(nullptr, limit); }},
    };
    for (const auto& [untimed, timed] : pairs) {
        const std::string expected = messageOf<KwServerIllegalArgumentException>(untimed);
        EXPECT_EQ(expected.rfind("KwInvocationStringDataServer::", 0) == 0 ||
                      expected.rfind("Invalid UTF-8", 0) == 0,
                  true)
            << expected;
        EXPECT_EQ(messageOf<KwServerIllegalArgumentException>(timed), expected);
    }
    EXPECT_EQ(control({"running"}), "0");
}

// Eight threads at once, each alternating calls in time and calls that
// time out: every answer is the thread's own, every timeout typed, and no
// late call is left once the services have ended.
TEST_F(TimedCalls, ManyThreadsAtOnce) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 25;
    // Not what this test is about: no call may be refused for late calls.
    server->setLateCallLimit(1000);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            KwEnv attached(*jvm);
            for (int i = 0; i < ROUNDS; ++i) {
                const std::string text = std::to_string(t) + "/" + std::to_string(i);
                const char* args[] = {text.c_str()};
                int count = -1;
                try {
                    char** result =
                        server->invokeService("stall", 1, args, &count, KwTimeLimit(20000));
                    if (strings(result, count) != std::vector<std::string>{text}) {
                        ++wrong;
                    }
                } catch (...) {
                    ++wrong;
                }
                const char* sleep[] = {"sleep"};
                try {
                    server->invokeService("stall", 1, sleep, &count, KwTimeLimit(5));
                    ++wrong;
                } catch (KwServerTimeoutException&) {
                } catch (...) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(control({"awaitIdle", "20000"}), "0");
    EXPECT_TRUE(lateCallsEnd());
}
