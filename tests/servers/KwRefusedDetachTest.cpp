// What an operation made for its caller survives a refused detach at the end
// of the operation's attachment: ~KwEnv throws, and the result is released
// on the way out instead of being lost. Each operation runs on a thread of
// its own, so that its attachment is the outermost one and really detaches;
// the pool's blocks are counted and the Java objects involved are tracked.

#include "KwErrorFixtures.h"

#include "KwJavaObject.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServiceJavaException.h"
#include "KwServiceSessionJavaException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using kwtest::record;

namespace {

const char RECORDING_SERVER[] = "kwtest/servers/RecordingMonitoredServer";

class RefusedDetach;

struct RefusedDetachCase {
    const char* name;
    // Makes on the test's thread what the operation needs.
    void (*prepare)(RefusedDetach&);
    // The operation; what it returns, should it return, is released.
    void (*operation)(RefusedDetach&);
    // Java servers the operation makes, and so must shut down.
    int shutdowns;
};

class RefusedDetach : public kwtest::ErrorTest,
                      public ::testing::WithParamInterface<RefusedDetachCase> {
public:
    // For the cases of the table.
    using ErrorTest::env;
    using ErrorTest::javaString;
    using ErrorTest::jvm;
    using ErrorTest::track;

    void SetUp() override {
        ErrorTest::SetUp();
        server.reset(new KwMonitoredInvocationStringDataServer("kwtest"));
    }
    void TearDown() override {
        exception.reset();
        object.reset();
        server.reset();
        ErrorTest::TearDown();
    }

    // Runs `operation` on a thread of its own, whose detach is refused, and
    // returns the pool blocks still live after it.
    template <typename F>
    int onRefusingThread(F operation) {
        JavaVM_* vm = jvm->getVM();
        int liveBlocks = -1;
        std::thread([&] {
            kwtest::CountingPool pool;
            record().failDetach = true;
            operation();
            record().failDetach = false;
            liveBlocks = kwtest::CountingPool::live();
            vm->DetachCurrentThread();  // a refused detach leaves the thread attached
        }).join();
        return liveBlocks;
    }

    int shutdowns() {
        return static_cast<int>(
            kwtest::callStaticLong(env, RECORDING_SERVER, "getShutdownCount", "()I"));
    }

    // A tracked throwable with sources, as a native exception.
    void trackedException() {
        KwLocalRef<_jthrowable*> throwable(env, make("server", "tracked", true));
        track(throwable.get());
        exception.reset(KwJavaException::createJavaException(*jvm, env, throwable.get()));
    }

    // Empties the server's queue, then leaves one tracked failure in it.
    void queueTrackedFailure() {
        EXPECT_THROW(server->waitForServiceInitialization("failingInit"), KwServiceJavaException);
        while (KwJavaException* queued = server->getNextException()) {
            delete queued;
        }
        int count = 0;
        try {
            server->invokeService("failing", "ctx", 0, nullptr, &count);
            ADD_FAILURE() << "the service did not fail";
        } catch (KwServiceSessionJavaException& e) {
            track(e.getThrowable());
        }
    }

    std::unique_ptr<KwMonitoredInvocationStringDataServer> server;
    std::unique_ptr<KwJavaException> exception;
    std::unique_ptr<KwJavaObject> object;
};

void nothing(RefusedDetach&) {}

const RefusedDetachCase CASES[] = {
    {"InvokeServiceAllocated", nothing,
     [](RefusedDetach& t) {
         const char* args[] = {"a", "b"};
         int count = 0;
         char** result = t.server->invokeService("echo", "ctx", 2, args, &count);
         KwJniUtil::deleteResultStrs(result, count);
     },
     0},
    {"GetSystemProperty", nothing,
     [](RefusedDetach& t) { KwPool::deleteArray(t.server->getSystemProperty("java.version")); }, 0},
    {"GetSystemPropertiesList", nothing,
     [](RefusedDetach& t) { KwPool::deleteArray(t.server->getSystemPropertiesList()); }, 0},
    {"GetServiceNames", nothing,
     [](RefusedDetach& t) {
         int count = 0;
         char** names = t.server->getServiceNames(&count);
         KwJniUtil::deleteResultStrs(names, count);
     },
     0},
    {"GetServiceState", nothing,
     [](RefusedDetach& t) { KwPool::deleteArray(t.server->getServiceState("echo")); }, 0},
    {"GetNextException", [](RefusedDetach& t) { t.queueTrackedFailure(); },
     [](RefusedDetach& t) { delete t.server->getNextException(); }, 0},
    {"JavaObjectToString",
     [](RefusedDetach& t) {
         KwLocalRef<_jstring*> text(t.env, t.javaString("text"));
         t.object.reset(new KwJavaObject(*t.jvm, t.env, text.get()));
     },
     [](RefusedDetach& t) { KwPool::deleteArray(t.object->toString()); }, 0},
    {"GetNextSourceThrowable",
     [](RefusedDetach& t) {
         t.trackedException();
         std::unique_ptr<KwWrappedThrowable> next(t.exception->getNextSourceThrowable());
         t.track(next->getThrowable());
     },
     [](RefusedDetach& t) { delete t.exception->getNextSourceThrowable(); }, 0},
    {"ExceptionClone", [](RefusedDetach& t) { t.trackedException(); },
     [](RefusedDetach& t) { delete t.exception->clone(); }, 0},
    {"MonitoredServerConstruction", nothing,
     [](RefusedDetach&) {
         delete new KwMonitoredInvocationStringDataServer("kwtest", RECORDING_SERVER);
     },
     1},
    {"ServerConstruction", nothing,
     [](RefusedDetach&) {
         delete new KwInvocationStringDataServer("kwtest-plain", RECORDING_SERVER,
                                                 "createMonitoredInvocationServer");
     },
     1},
};

}  // namespace

TEST_P(RefusedDetach, ReleasesWhatTheOperationMade) {
    GetParam().prepare(*this);
    const int shutdownsBefore = shutdowns();
    std::string message;
    const int liveBlocks = onRefusingThread(
        [&] { message = kwtest::messageOf([&] { GetParam().operation(*this); }); });

    EXPECT_EQ(message, "Cannot detach current thread from JVM.");
    EXPECT_EQ(liveBlocks, 0);
    EXPECT_EQ(shutdowns() - shutdownsBefore, GetParam().shutdowns);
    // Once the test's own objects are gone, no native object holds the
    // operation's Java objects any more.
    exception.reset();
    EXPECT_EQ(reachableTracked(), 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, RefusedDetach, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RefusedDetachCase>& info) {
                             return info.param.name;
                         });

namespace {
class RefusedDetachAfterAFailure : public RefusedDetach {};
}  // namespace

TEST_F(RefusedDetachAfterAFailure, TheServiceFailureIsWhatTheCallerGets) {
    // The refused detach comes second: the service's failure, which says
    // what went wrong, is the one reported, and nothing is left behind.
    std::string message;
    const int liveBlocks = onRefusingThread([&] {
        try {
            int count = 0;
            server->invokeService("failing", "ctx", 0, nullptr, &count);
            message = "<no exception>";
        } catch (KwServiceSessionJavaException& e) {
            // Reading the message attaches again: let that detach.
            record().failDetach = false;
            message = e.getMessage();
        } catch (KwServerException& e) {
            message = e.getMessage();
        }
    });
    EXPECT_EQ(message, "Exception while invoking the service failing.\nfailing service");
    EXPECT_EQ(liveBlocks, 0);
}
