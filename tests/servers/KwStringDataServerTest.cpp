// Running services with C strings: results in both forms, the type check on
// results, failures, construction, reset and shutdown, and many threads.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJavaException.h"
#include "KwServerJniClassCastException.h"
#include "KwServiceJavaException.h"
#include "KwServiceSessionJavaException.h"
#include "KwWrappedThrowable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kwtest::messageOf;

namespace {

// Runs the services of a real Java server through KwInvocationStringDataServer and checks what a
// C++ caller sees. A call passes C strings to Java and brings the result back either as an
// allocated array, which `take` copies and releases, or in the caller's buffer. A result that is
// not a String array, a failing service and a failing construction surface as differently typed
// exceptions, whose messages are compared. Later fixtures build servers of their own to count
// shutdowns and to see whether the Java object becomes unreachable once its facade is gone. The
// last parts make the pool fail half way and check a server whose construction fails.
const char CAST_FAILURE[] =
    "Error cannot cast service invocation result to an array of java.lang.String.";

// The strings of a result string array, which it releases; "<null>" stands
// for a null string.
std::vector<std::string> take(char** result, int count) {
    // The strings are copied before the release below, after which the pointers in `result` are
    // dead. With count 0 the loop does nothing, but the block itself is still released.
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i) {
        strings.push_back(result[i] != nullptr ? result[i] : "<null>");
    }
    KwJniUtil::deleteResultStrs(result, count);
    return strings;
}

// Gives each test a fresh server, made in SetUp and destroyed in TearDown. It derives from the
// plain gtest fixture and holds no JNIEnv of its own, so the calls are made as a host that knows
// nothing of JNI would make them.
class StringDataServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the server is made: a VM takes its class path when it is created, and the
        // kwtest classes have to be on it.
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        server.reset(new KwInvocationStringDataServer("kwtest-plain"));
    }
    void TearDown() override { server.reset(); }

    // Uses the allocating form without a client context. The call and `take` are two statements
    // because `count` is set by the first and read by the second.
    std::vector<std::string> invoke(const char* service, std::vector<const char*> args) {
        int count = -1;
        char** result =
            server->invokeService(service, static_cast<int>(args.size()), args.data(), &count);
        return take(result, count);
    }
    // The same through the form with a client context; a null context still goes through that form
    // and is not turned into the other one.
    std::vector<std::string> invokeWith(const char* service, const char* context,
                                        std::vector<const char*> args) {
        int count = -1;
        char** result = server->invokeService(service, context, static_cast<int>(args.size()),
                                              args.data(), &count);
        return take(result, count);
    }
    JNIEnv_* threadEnv() {
        return kwtest::currentEnv(server->getImplementation()->_getJvm().getVM());
    }

    std::unique_ptr<KwInvocationStringDataServer> server;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(StringDataServer, AllocatedResultsComeBackAsCStrings) {
    // Null and non-ASCII strings go to Java and back, so this covers both directions of the
    // conversion at once.
    EXPECT_EQ(invoke("echo", {"a", nullptr, "gr\xc3\xbc\xc3\x9f"}),
              (Strings{"a", "<null>", "gr\xc3\xbc\xc3\x9f"}));
    EXPECT_EQ(invoke("echo", {}), Strings{});
    EXPECT_EQ(invoke("count", {}), Strings{"0"});  // an empty argument array reaches Java
    EXPECT_EQ(invoke("count", {"1", "2", "3"}), Strings{"3"});
    EXPECT_EQ(invoke("withNulls", {}), (Strings{"first", "<null>", "third"}));
    EXPECT_EQ(invoke("empty", {}), Strings{});
    EXPECT_EQ(invokeWith("context", "ctx-1", {}), Strings{"ctx-1"});
    // A null context reaches the service as a Java null, not as an empty string.
    EXPECT_EQ(invokeWith("context", nullptr, {}), Strings{"<null>"});
    // The form without a client context calls the server's own form.
    EXPECT_EQ(invoke("context", {}), Strings{"<null>"});
}

TEST_F(StringDataServer, BufferResultsAreCutAndCounted) {
    // The service answers each number with a string of that many letters, so "3" gives "abc" and
    // "4" gives "abcd".
    const char* lengths[] = {"3", "4", "1", "6"};
    std::string buffer(3 * 5, '#');
    int count = -1;
    int maxStrSize = -1;
    // Four strings for three slots of 5 bytes: the first three fit whole, yet the result is 0
    // because the fourth has no slot. Its 7 bytes do not count towards maxStrSize.
    EXPECT_EQ(server->invokeService("lengths", 4, lengths, 3, 5, &buffer[0], &count, &maxStrSize),
              0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(maxStrSize, 5);  // the fourth string was not looked at
    // Three slots of 5 bytes: "abc" and its NUL leave one old byte, "abcd" fills its slot exactly,
    // and "a" leaves three old bytes.
    EXPECT_EQ(buffer, std::string("abc\0#abcd\0a\0###", 15));

    // Now only the first two arguments are passed and both results fit, so the answer is 1. The
    // context form fills the buffer just as the other does.
    EXPECT_EQ(
        server->invokeService("lengths", "ctx", 2, lengths, 2, 5, &buffer[0], &count, &maxStrSize),
        1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(maxStrSize, 5);

    buffer.assign(3 * 6, '#');  // room for the 3 slots of 6 bytes the call may fill
    // "first" and "third" need exactly 6 bytes with their NUL, so nothing is cut and the result is
    // 1.
    EXPECT_EQ(server->invokeService("withNulls", 0, nullptr, 3, 6, &buffer[0], &count, &maxStrSize),
              1);
    // Offset 6 is the start of slot 1. A buffer has no way to say null, so null and empty look
    // alike there, unlike in the allocated form.
    EXPECT_EQ(std::string(buffer.c_str() + 6), "");  // a null element is an empty string
    // With no slots asked for, a null buffer is accepted; the same null is refused in the next
    // test, where two slots are wanted.
    EXPECT_EQ(server->invokeService("empty", 0, nullptr, 0, 1, nullptr, &count, &maxStrSize), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(maxStrSize, 1);
}

TEST_F(StringDataServer, BadBuffersAndCountsAreRefused) {
    char buffer[16];
    int count = -7;
    int maxStrSize = -7;
    // One bad argument per call: slot size 0, a negative slot count, no buffer for two slots, and
    // a missing output pointer in the buffer forms and in the allocating form.
    const std::function<void()> calls[] = {
        [&] { server->invokeService("echo", 0, nullptr, 1, 0, buffer, &count, &maxStrSize); },
        [&] { server->invokeService("echo", 0, nullptr, -1, 4, buffer, &count, &maxStrSize); },
        [&] { server->invokeService("echo", 0, nullptr, 2, 8, nullptr, &count, &maxStrSize); },
        [&] { server->invokeService("echo", "c", 0, nullptr, 2, 8, buffer, nullptr, &maxStrSize); },
        [&] { server->invokeService("echo", 0, nullptr, 2, 8, buffer, &count, nullptr); },
        [&] { server->invokeService("echo", 0, nullptr, nullptr); },
    };
    for (const auto& call : calls) {
        EXPECT_THROW(call(), KwServerIllegalArgumentException);
    }
    // Checked once after all the calls, since none of them may have replaced the -7.
    EXPECT_EQ(count, -7);
    EXPECT_EQ(maxStrSize, -7);
}

TEST_F(StringDataServer, ResultsOfOtherTypesAreClassCastFailures) {
    const struct {
        const char* service;
        const char* context;
        // Kept apart from `context` because a null context can also be passed to the context form,
        // as the last case does; its message then has no line for the context.
        bool withContext;
        std::string message;
    } cases[] = {
        {"nullResult", nullptr, false,
         std::string(CAST_FAILURE) + "\nResult = NULL\nService name = nullResult"},
        {"objectArray", nullptr, false,
         std::string(CAST_FAILURE) +
             "\nResult class name = [Ljava.lang.Object;\nService name = objectArray"},
        {"singleString", "ctx-2", true,
         std::string(CAST_FAILURE) + "\nResult class name = java.lang.String\nService name = "
                                     "singleString\nClient context Id = ctx-2"},
        {"singleString", nullptr, true,
         std::string(CAST_FAILURE) +
             "\nResult class name = java.lang.String\nService name = singleString"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const char* arg = "x";
        try {
            int count = 0;
            char** result = c.withContext
                                ? server->invokeService(c.service, c.context, 1, &arg, &count)
                                : server->invokeService(c.service, 1, &arg, &count);
            // Reached only if the call wrongly returned; the result is released all the same
            // before the failure is recorded.
            take(result, count);
            ADD_FAILURE() << "no exception";
        } catch (KwServerJniClassCastException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
        // Both forms check; the buffer form too.
        char buffer[4];
        int count = 0;
        int maxStrSize = 0;
        // The arguments of this call are all good, with one slot of 4 bytes, so the type of the
        // result is the only reason to refuse it.
        EXPECT_THROW(server->invokeService(c.service, 1, &arg, 1, 4, buffer, &count, &maxStrSize),
                     KwServerJniClassCastException);
    }
}

TEST_F(StringDataServer, ServiceFailuresAreTypedJavaExceptions) {
    try {
        invoke("nosuch", {});
        ADD_FAILURE() << "no exception";
    } catch (KwServiceJavaException& e) {
        // The first line is put before the message of the Java exception, which follows after the
        // line break.
        EXPECT_STREQ(e.getMessage(),
                     "Exception while invoking the service nosuch.\nUnknown service nosuch in "
                     "configuration kwtest-plain.");
        EXPECT_STREQ(e.getServiceId().getServiceName(), "nosuch");
    }
    try {
        invokeWith("failing", "ctx-9", {});
        ADD_FAILURE() << "no exception";
    } catch (KwServiceSessionJavaException& e) {
        // The context passed to the call can be read back from the exception, so a host can tell
        // which of its clients the failure belongs to.
        EXPECT_STREQ(e.getClientContextId(), "ctx-9");
        EXPECT_STREQ(e.getServiceId().getServiceName(), "failing");
    }
    // The buffer forms throw a service's failure just as well.
    char buffer[16];
    int count = -1;
    int maxStrSize = -1;
    // The output arguments are valid here, so that the call gets as far as the service and does
    // not stop at the argument checks.
    try {
        server->invokeService("nosuch", 0, nullptr, 1, 16, buffer, &count, &maxStrSize);
        ADD_FAILURE() << "no exception";
    } catch (KwServiceJavaException& e) {
        EXPECT_STREQ(e.getServiceId().getServiceName(), "nosuch");
    }
    try {
        server->invokeService("failing", "ctx-7", 0, nullptr, 1, 16, buffer, &count, &maxStrSize);
        ADD_FAILURE() << "no exception";
    } catch (KwServiceSessionJavaException& e) {
        EXPECT_STREQ(e.getClientContextId(), "ctx-7");
    }
    // A null name never reaches Java.
    EXPECT_EQ(messageOf([&] { invoke(nullptr, {}); }),
              "KwInvocationStringDataServer::invokeService the service name is NULL.");
    // The server stays usable.
    EXPECT_EQ(invoke("echo", {"still"}), Strings{"still"});
}

// The server names a failure by its message; one whose message throws is
// named by its class, and stays the source the host can reach.
TEST_F(StringDataServer, AFailureWhoseMessageThrowsStaysTheSource) {
    try {
        // The argument tells the service which way to misbehave; here it fails with an exception
        // whose own message throws.
        invoke("misbehaving", {"speechless"});
        ADD_FAILURE() << "no exception";
    } catch (KwServiceJavaException& e) {
        // The outermost exception is the server's wrapper, not the one the service threw; that one
        // is reached through the sources below.
        EXPECT_STREQ(e.getClassName(), "com.corvellan.server.base.KwServiceException");
        EXPECT_STREQ(e.getMessage(),
                     "Exception while invoking the service misbehaving.\nService misbehaving "
                     "failed: kwtest.errors.SpeechlessException (its message cannot be had: "
                     "java.lang.IllegalStateException)");
        // The next source is handed over to the caller, hence the unique_ptr. The original source
        // is just looked at through the exception and not deleted here.
        std::unique_ptr<KwWrappedThrowable> source(e.getNextSourceThrowable());
        ASSERT_TRUE(source);
        EXPECT_STREQ(source->getClassName(), "kwtest.errors.SpeechlessException");
        EXPECT_STREQ(e.getOriginalSourceThrowable()->getClassName(),
                     "kwtest.errors.SpeechlessException");
    }
}

TEST_F(StringDataServer, ResetsReachTheService) {
    // The service reports how often it has been reset, so the step from 0 to 1 shows that the call
    // between the two invocations arrived in Java.
    EXPECT_EQ(invoke("resettable", {}), Strings{"resets=0"});
    server->resetService("resettable");
    EXPECT_EQ(invoke("resettable", {}), Strings{"resets=1"});
    // find() == 0 means that the message starts with this text; what Java adds after the line
    // break is left open.
    EXPECT_EQ(messageOf([&] {
                  server->resetService("badReset");
              }).find("Exception while resetting service badReset.\n"),
              0u);
}

TEST_F(StringDataServer, IdentifierAndSystemProperties) {
    KwServerId id = server->getImplementation()->getServerId();
    EXPECT_STREQ(id.getConfigurationName(), "kwtest-plain");

    // The property comes back as a pool block owned by the caller, which KwPoolArray releases at
    // the end of the test.
    KwPoolArray version(server->getSystemProperty("java.version"));
    EXPECT_NE(version, nullptr);
    // An unknown property is a null pointer, so there is nothing to release.
    EXPECT_EQ(server->getSystemProperty("kw.no.such.property"), nullptr);
    KwPoolArray list(server->getSystemPropertiesList());
    ASSERT_NE(list, nullptr);
    // The leading line break ties the match to the start of a line, so a longer property name that
    // merely ends in java.version would not do.
    EXPECT_NE(std::string(list.get()).find("\njava.version="), std::string::npos);
}

TEST_F(StringDataServer, ManyCallsOnOneThreadLeakNoLocalReference) {
    // The VM's checker fails the test once local references pile up.
    for (int i = 0; i < 3000; ++i) {
        // Held in a variable of its own because the call gets a pointer into it, which must stay
        // valid until the call returns.
        const std::string arg = std::to_string(i);
        ASSERT_EQ(invoke("echo", {arg.c_str(), "b", "c"}), (Strings{arg, "b", "c"}));
    }
    // The failing paths take references as well and leave early, so they are repeated too: one
    // failure found by the native type check, one thrown by Java.
    for (int i = 0; i < 500; ++i) {
        EXPECT_THROW(invoke("nullResult", {"x"}), KwServerJniClassCastException);
        EXPECT_THROW(invoke("nosuch", {"x"}), KwServiceJavaException);
    }
}

TEST_F(StringDataServer, ManyThreadsAtOnce) {
    const int threadCount = 8;
    const int calls = 300;
    // Atomic because all the threads may add to it; it is compared after the joins, when no thread
    // is left to change it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, and the joins below keep it alive long enough.
        threads.emplace_back([&, t] {
            // An exception that left the thread's function would end the whole process, so a
            // server failure is caught here and reported with its text.
            try {
                // Half the threads hold an outer attachment, half attach per call.
                std::unique_ptr<KwEnv> outer;
                if (t % 2 == 0) {
                    // Threads 0, 2, 4 and 6 stay attached across all their calls, so the
                    // attachment a call makes is nested in this one. The odd threads have none
                    // around their calls.
                    outer.reset(new KwEnv(server->getImplementation()->_getJvm()));
                }
                for (int i = 0; i < calls; ++i) {
                    // Different for each thread and call, such as "3:17", so a result that got
                    // mixed up with another thread's would be noticed.
                    const std::string a = std::to_string(t) + ":" + std::to_string(i);
                    const char* args[] = {a.c_str(), "x"};
                    int count = 0;
                    char** result = server->invokeService("echo", "c", 2, args, &count);
                    if (take(result, count) != Strings{a, "x"}) {
                        ++wrong;
                    }
                    char buffer[2 * 16];
                    int maxStrSize = 0;
                    // Upper-casing leaves digits and the colon alone, so slot 0 must equal `a`,
                    // while the "x" in slot 1, at offset 16, becomes "X". The longest argument,
                    // "7:299", fits its slot easily.
                    if (server->invokeService("upper", 2, args, 2, 16, buffer, &count,
                                              &maxStrSize) != 1 ||
                        std::string(buffer) != a || std::string(buffer + 16) != "X") {
                        ++wrong;
                    }
                }
            } catch (KwServerException& e) {
                ADD_FAILURE() << e.toString();
            }
        });
    }
    // The joins must come before the check and before the locals used by the threads go out of
    // scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

// --- Construction and shutdown --------------------------------------------------------

namespace {

// The count is kept in a static of the Java class and so outlives single servers; the tests
// compare it with an earlier reading instead of expecting a fixed number.
long long shutdownCount(JNIEnv_* env) {
    return kwtest::callStaticLong(env, "kwtest/servers/CountingServer", "getShutdownCount", "()I");
}

class ServerConstruction : public kwtest::VMTest {};

}  // namespace

TEST_F(ServerConstruction, DefaultsAndExplicitNamesMakeTheSameServer) {
    KwInvocationStringDataServer plain("kwtest-plain");
    KwInvocationStringDataServer nulls("kwtest-plain", nullptr, nullptr);
    KwInvocationStringDataServer named(
        "kwtest-plain", "com/corvellan/server/deploy/KwInvocationServer", "createInvocationServer");
    // Null names and no names must both lead to the default class and factory that the third
    // server spells out. JNI takes the class name with slashes, while Java reports it with dots.
    for (KwInvocationStringDataServer* s : {&plain, &nulls, &named}) {
        KwLocalRef<_jstring*> name(
            env, jvm->getClassName(env, s->getImplementation()->getServerObject()));
        EXPECT_EQ(chars(name.get()), "com.corvellan.server.deploy.KwInvocationServer");
    }
}

TEST_F(ServerConstruction, FailuresNameWhatWentWrong) {
    // The class name is the factory's declared return type, so dots fail there.
    EXPECT_EQ(messageOf([] {
                  KwInvocationStringDataServer s("kwtest",
                                                 "com.corvellan.server.deploy.KwInvocationServer");
              }),
              "Can't find static method\ncreateInvocationServer(Ljava/lang/String;)"
              "Lcom.corvellan.server.deploy.KwInvocationServer;");
    EXPECT_EQ(messageOf([] { KwInvocationStringDataServer s("kwtest", "no/Such"); }),
              "Cannot find class no/Such");
    // A null class name keeps the default class, so this failure is about the factory alone.
    EXPECT_EQ(messageOf([] { KwInvocationStringDataServer s("kwtest", nullptr, "noFactory"); }),
              "Can't find static method\nnoFactory(Ljava/lang/String;)"
              "Lcom/corvellan/server/deploy/KwInvocationServer;");
    // The class and factory are fine in these cases, and it is the configuration that Java turns
    // down, so the failure is a Java exception.
    for (const char* configuration : {"nosuch", "../kwtest", "a/b", ""}) {
        SCOPED_TRACE(configuration);
        try {
            KwInvocationStringDataServer s(configuration);
            ADD_FAILURE() << "created";
        } catch (KwServerJavaException& e) {
            const std::string expected =
                std::string(
                    "Exception while constructing an instance of the server class "
                    "com/corvellan/server/deploy/KwInvocationServer.\nwith the configuration ") +
                configuration + "\n";
            // Only the start is compared, as Java's own explanation follows it; the full message
            // is printed if the start does not match.
            EXPECT_EQ(std::string(e.getMessage()).find(expected), 0u) << e.getMessage();
        }
    }
    // The factory ran without an exception but gave null, which must fail at construction and not
    // at the first call on the server.
    EXPECT_EQ(messageOf([] {
                  KwInvocationStringDataServer s("kwtest", "kwtest/servers/CountingServer",
                                                 "createNull");
              }),
              "The factory createNull of the server class kwtest/servers/CountingServer returned "
              "no server.");
}

TEST_F(ServerConstruction, ShutdownIsSentExactlyOnceAndReferencesGo) {
    const long long before = shutdownCount(env);
    {
        KwInvocationStringDataServer counted("kwtest-plain", "kwtest/servers/CountingServer",
                                             "create");
        // Making the server must not send a shutdown; one is expected only when the block ends and
        // the facade is destroyed.
        EXPECT_EQ(shutdownCount(env), before);
    }
    EXPECT_EQ(shutdownCount(env), before + 1);
    {
        // An adopted server is destroyed with the facade that adopted it.
        KwLocalRef<_jstring*> configuration(env, javaString("kwtest-plain"));
        // The facade takes over the server made with `new`, so nothing deletes it here. One more
        // shutdown, and not two, shows that it is destroyed once.
        KwInvocationStringDataServer adopted(new KwInvocationJniServer(
            *jvm, env, configuration.get(), "kwtest/servers/CountingServer", "create"));
    }
    EXPECT_EQ(shutdownCount(env), before + 2);
}

namespace {

class ServerReferences : public kwtest::VMTest {
protected:
    // Tracks the Java server object behind a facade with kwtest.RefTracker.
    void track(KwInvocationStringDataServer& server) {
        // Wrapped in a KwLocalRef like the method's result below, so that no local reference made
        // here is left over to keep an object reachable.
        KwLocalRef<_jclass*> tracker(env, KwJniUtil::findClass(env, "kwtest/RefTracker"));
        _jmethodID* method = KwJniUtil::getStaticMethodID(env, tracker.get(), "track",
                                                          "(Ljava/lang/Object;)Ljava/lang/Object;");
        // The tracking method returns an object, whose local reference goes with `same`. Left
        // over, it could keep the server object alive and spoil the count.
        KwLocalRef<_jobject*> same(
            env, env->CallStaticObjectMethod(tracker.get(), method,
                                             server.getImplementation()->getServerObject()));
        EXPECT_FALSE(env->ExceptionCheck());
    }
    // Relies on System.gc() (see trackedReachableAfterCollection).
    int reachable() { return trackedReachableAfterCollection(); }
};

}  // namespace

TEST_F(ServerReferences, TheServerObjectIsReleasedWithTheFacade) {
    // Held by a unique_ptr so that the test can destroy the facade half way and count again
    // afterwards.
    auto server = std::make_unique<KwInvocationStringDataServer>("kwtest-plain");
    track(*server);
    const char* arg = "x";
    int count = 0;
    // Repeated so that a reference to the server object left behind by a call would keep it
    // reachable after the facade has gone.
    for (int i = 0; i < 100; ++i) {
        // Two statements: the call sets `count`, so it must run before `count` is read.
        char** result = server->invokeService("echo", 1, &arg, &count);
        take(result, count);
    }
    // Shows that the tracker sees the object while the facade lives; without this the 0 below
    // would prove nothing.
    EXPECT_EQ(reachable(), 1);
    server.reset();
    EXPECT_EQ(reachable(), 0);
}

TEST_F(ServerReferences, AShutdownThatThrowsStaysInsideTheDestructor) {
    auto server = std::make_unique<KwInvocationStringDataServer>(
        "kwtest-plain", "kwtest/servers/FailingShutdownServer", "create");
    track(*server);
    // reset() is noexcept, so an exception that left the destructor would end the process; the
    // failure of the Java shutdown has to be dealt with inside.
    EXPECT_NO_THROW(server.reset());
    // The Java exception must be cleared as well, since the JNI calls made by reachable() must not
    // run with one pending.
    EXPECT_FALSE(env->ExceptionCheck());
    // The reference to the server object is given up even though its shutdown failed.
    EXPECT_EQ(reachable(), 0);
}

namespace {
// Counts down to 0, at which point failingNew throws. Starting from -1 it moves away from 0, which
// in effect means no limit.
int allocationsLeft = -1;
int liveBlocks = 0;
// Throws before it touches either counter, so a refused block does not count as live.
void* failingNew(unsigned int size) {
    if (allocationsLeft == 0) {
        throw std::bad_alloc();
    }
    --allocationsLeft;
    ++liveBlocks;
    return ::operator new(size);
}
// Takes one off for each call, so liveBlocks is meaningful only if the blocks released here came
// from failingNew.
void countedDelete(void* p) {
    --liveBlocks;
    ::operator delete(p);
}
}  // namespace

TEST_F(StringDataServer, AConversionThatFailsPartWayLeavesNothingBehind) {
    const char* args[] = {"a", "b", "c", "d"};
    // Installed just before the call, after the fixture has made its server, so that the limit is
    // spent on this call's blocks.
    KwPool::setAllocators(nullptr, nullptr, &failingNew, &countedDelete);
    allocationsLeft = 3;  // the array and two strings, then a failure
    int count = -1;
    EXPECT_THROW(server->invokeService("echo", 4, args, &count), std::bad_alloc);
    // The three blocks already made, the array and the strings for "a" and "b", must all be
    // released while the exception passes through.
    EXPECT_EQ(liveBlocks, 0);
    // The limit is lifted and the counting functions are taken out before the last call, which
    // shows that the server still works after the failure.
    allocationsLeft = -1;
    KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(invoke("echo", {"after"}), Strings{"after"});
}

// The same for a service that cannot be made.
TEST_F(ServerConstruction, AServiceFailureWhoseMessageThrowsStaysTheSource) {
    try {
        // The configuration name picks the failing service, so the exception comes out of the
        // constructor and no server object exists afterwards.
        KwInvocationStringDataServer s("kwtest-speechless");
        ADD_FAILURE() << "created";
    } catch (KwServerJavaException& e) {
        const std::string message = e.getMessage();
        const std::string end =
            "cannot be instantiated: kwtest.errors.SpeechlessException (its message cannot be "
            "had: java.lang.IllegalStateException)";
        // Compares the end of the message. The min() keeps the start position from going below
        // zero: a message shorter than `end` is compared whole and fails as a plain mismatch.
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), end.size())), end);
        EXPECT_STREQ(e.getOriginalSourceThrowable()->getClassName(),
                     "kwtest.errors.SpeechlessException");
    }
}
