// Monitored servers: waiting for start-up and resets, service names and
// states, and the queue of exceptions, taken one per call as typed objects.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServiceJavaException.h"
#include "KwServiceSessionJavaException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

// Exercises KwMonitoredInvocationStringDataServer, with a new server on the kwtest configuration
// for each fixture test. Strings the server returns go through taken, which gives the buffer to a
// KwPoolArray and returns a copy, or "<null>" for a null pointer. Services start in the
// background, so tests that need a settled state wait for it first. The last two tests stand
// outside the fixture and name their own Java server class, to see which values reach Java and
// what a missing array turns into.
std::string taken(char* text) {
    KwPoolArray owned(text);
    return owned ? owned.get() : "<null>";
}

class MonitoredServer : public kwtest::VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        server.reset(new KwMonitoredInvocationStringDataServer("kwtest"));
    }
    void TearDown() override {
        // The reverse of SetUp: the server goes before the base class tears down what it set up.
        server.reset();
        VMTest::TearDown();
    }
    std::string state(const char* service) { return taken(server->getServiceState(service)); }
    std::vector<std::string> names() {
        // Starts at -1 so that the loop below reads nothing if the count is never written.
        int count = -1;
        char** result = server->getServiceNames(&count);
        std::vector<std::string> strings;
        for (int i = 0; i < count; ++i) {
            strings.push_back(taken(result[i]));
        }
        // The array of pointers is released separately from its strings, and only after the loop
        // has read them out of it. The cast is there because KwPoolArray takes a char pointer.
        KwPoolArray array(reinterpret_cast<char*>(result));
        return strings;
    }

    std::unique_ptr<KwMonitoredInvocationStringDataServer> server;
};

}  // namespace

TEST_F(MonitoredServer, DefaultsSelectTheMonitoredServer) {
    // Explicit nulls for the last two arguments must select the same Java class as leaving them
    // out, so both servers go through the same check.
    KwMonitoredInvocationStringDataServer nulls("kwtest", nullptr, nullptr);
    for (KwInvocationStringDataServer* s :
         {static_cast<KwInvocationStringDataServer*>(server.get()),
          static_cast<KwInvocationStringDataServer*>(&nulls)}) {
        KwLocalRef<_jstring*> name(
            env, jvm->getClassName(env, s->getImplementation()->getServerObject()));
        EXPECT_EQ(chars(name.get()), "com.corvellan.server.deploy.KwMonitoredInvocationServer");
    }
}

// Every C string an operation cannot do without is refused, named, before
// any Java runs; the optional ones stay optional.
TEST_F(MonitoredServer, NamesThatMustBeThereAreRefusedBeforeJava) {
    // The expected messages are put together from class, method and complaint. Methods such as
    // invokeService and resetService report the base class even when called on the monitored
    // server, as in "KwInvocationStringDataServer::resetService the service name is NULL."
    const std::string service = "the service name is NULL.";
    const std::string configuration = "the configuration name is NULL.";
    const std::string base = "KwInvocationStringDataServer";
    const std::string monitored = "KwMonitoredInvocationStringDataServer";
    const char* args[] = {"a"};
    char buffer[8];
    int count = -1;
    int maxStrSize = -1;
    const struct {
        std::string message;
        std::function<void()> call;
    } calls[] = {
        {base + "::invokeService " + service,
         [&] { server->invokeService(nullptr, 1, args, &count); }},
        {base + "::invokeService " + service,
         [&] { server->invokeService(nullptr, "ctx", 1, args, &count); }},
        {base + "::invokeService " + service,
         [&] { server->invokeService(nullptr, 1, args, 1, 8, buffer, &count, &maxStrSize); }},
        {base + "::invokeService " + service,
         [&] {
             server->invokeService(nullptr, "ctx", 1, args, 1, 8, buffer, &count, &maxStrSize);
         }},
        {base + "::resetService " + service, [&] { server->resetService(nullptr); }},
        {base + "::getSystemProperty the property name is NULL.",
         [&] { server->getSystemProperty(nullptr); }},
        {monitored + "::waitForServiceInitialization " + service,
         [&] { server->waitForServiceInitialization(nullptr); }},
        {monitored + "::waitForServiceInitialization " + service,
         [&] { server->waitForServiceInitialization(nullptr, 1000); }},
        {monitored + "::resetServiceAndWaitForReset " + service,
         [&] { server->resetServiceAndWaitForReset(nullptr); }},
        {monitored + "::resetServiceAndWaitForReset " + service,
         [&] { server->resetServiceAndWaitForReset(nullptr, 1000); }},
        {monitored + "::getServiceState " + service, [&] { server->getServiceState(nullptr); }},
        {base + " " + configuration,
         [] { KwInvocationStringDataServer other(static_cast<const char*>(nullptr)); }},
        {base + " " + configuration,
         [] { KwInvocationStringDataServer other(nullptr, nullptr, nullptr); }},
        {monitored + " " + configuration,
         [] { KwMonitoredInvocationStringDataServer other(nullptr); }},
        {monitored + " " + configuration,
         [] { KwMonitoredInvocationStringDataServer other(nullptr, nullptr, nullptr); }},
    };
    // Each call is made twice, once for the exception's type and once for its message, so an entry
    // in the table must be repeatable.
    for (const auto& call : calls) {
        SCOPED_TRACE(call.message);
        EXPECT_THROW(call.call(), KwServerIllegalArgumentException);
        EXPECT_EQ(messageOf(call.call), call.message);
    }
    // Both still hold their starting value, so the refused calls wrote nothing to the caller's
    // output variables.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(maxStrSize, -1);

    // A null client context identifier reaches the service as null.
    char** result = server->invokeService("context", nullptr, 0, nullptr, &count);
    // An assertion that stops the test, because the next line reads the first element. That
    // element is a null string inside an array that does exist.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(result[0], nullptr);
    KwJniUtil::deleteResultStrs(result, count);
}

TEST_F(MonitoredServer, ServicesStartInTheBackground) {
    // Relies on slowInit taking long enough to be still starting here and to outlast the 1 ms
    // limit below.
    EXPECT_EQ(state("slowInit"), "INITIALIZING");
    EXPECT_EQ(messageOf([&] { server->waitForServiceInitialization("slowInit", 1); }),
              "Exception while waiting for initialization of service slowInit.\n"
              "Timed out after 1 ms waiting for the initialization of service slowInit.");
    server->waitForServiceInitialization("slowInit");
    EXPECT_EQ(state("slowInit"), "READY");
    server->waitForServiceInitialization("echo", 60000);
    EXPECT_EQ(state("echo"), "READY");
    // An unknown service gives a null state, which taken turns into "<null>", and not an
    // exception.
    EXPECT_EQ(state("nosuch"), "<null>");

    // Caught by class and not through messageOf, so that the exception's type is checked along
    // with its text; any other class would escape and fail the test.
    try {
        server->waitForServiceInitialization("failingInit");
        ADD_FAILURE() << "no exception";
    } catch (KwServiceJavaException& e) {
        EXPECT_STREQ(e.getMessage(),
                     "Exception while waiting for initialization of service failingInit.\n"
                     "Service failingInit is not available: FAILED");
    }
    EXPECT_EQ(state("failingInit"), "FAILED");
}

TEST_F(MonitoredServer, ResetsAreWaitedFor) {
    int count = 0;
    // taken disposes of the string, so only the array is left to delete; deleting result[0] again
    // would be a double release.
    auto resets = [&] {
        char** result = server->invokeService("resettable", 0, nullptr, &count);
        std::string text = taken(result[0]);
        KwPool::deleteArray(result);
        return text;
    };
    EXPECT_EQ(resets(), "resets=0");
    // One reset through each overload. Both must be complete when the calls return for the count
    // to go from 0 to 2.
    server->resetServiceAndWaitForReset("resettable");
    server->resetServiceAndWaitForReset("resettable", 60000);
    EXPECT_EQ(resets(), "resets=2");
    EXPECT_EQ(state("resettable"), "READY");
    // Only the beginning of the message is fixed: find must return 0, and the text of the cause
    // after it is left open.
    EXPECT_EQ(messageOf([&] {
                  server->resetServiceAndWaitForReset("badReset");
              }).find("Exception while waiting for reset of service badReset.\n"),
              0u);
    EXPECT_EQ(state("badReset"), "FAILED");
}

TEST_F(MonitoredServer, ServiceNamesAreListed) {
    const std::vector<std::string> listed = names();
    // A lower bound, so that services can be added to the configuration without changing the test.
    EXPECT_GE(listed.size(), 10u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "echo"), listed.end());
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST_F(MonitoredServer, ExceptionsAreQueuedAndTakenOnePerCall) {
    // Both services must have settled before the queue is drained. Otherwise a late start-up
    // failure could be queued after the drain and be taken for the first of the two made below.
    server->waitForServiceInitialization("slowInit");
    EXPECT_THROW(server->waitForServiceInitialization("failingInit"), KwServiceJavaException);
    // Drain what start-up queued, then make two failures of known kinds.
    while (KwJavaException* queued = server->getNextException()) {
        delete queued;
    }
    EXPECT_EQ(server->getNextException(), nullptr);
    int count = 0;
    // An exception thrown to the caller is queued as well, so both failures can be taken again
    // below, oldest first.
    EXPECT_THROW(server->invokeService("failing", "ctx-3", 0, nullptr, &count),
                 KwServiceSessionJavaException);
    EXPECT_THROW(server->resetServiceAndWaitForReset("badReset"), KwServiceJavaException);

    std::unique_ptr<KwJavaException> first(server->getNextException());
    ASSERT_NE(first, nullptr);
    // getNextException returns a base pointer, so the cast shows which class was really built.
    // `session` only borrows the object; `first` still owns it.
    auto* session = dynamic_cast<KwServiceSessionJavaException*>(first.get());
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->getClientContextId(), "ctx-3");
    EXPECT_STREQ(first->getMessage(), "failing service");  // a queued object has no context text

    std::unique_ptr<KwJavaException> second(server->getNextException());
    // The cast also gives null for a null pointer, so this covers an empty queue too.
    ASSERT_NE(dynamic_cast<KwServiceJavaException*>(second.get()), nullptr);
    EXPECT_STREQ(second->getMessage(), "Service badReset failed to reset: reset refused");
    std::unique_ptr<KwWrappedThrowable> cause(second->getNextSourceThrowable());
    ASSERT_NE(cause, nullptr);
    EXPECT_STREQ(cause->getMessage(), "reset refused");
    // Nothing is left, so each of the two failures was queued exactly once.
    EXPECT_EQ(server->getNextException(), nullptr);
}

TEST(MonitoredServerTimeLimits, ReachJavaWithAllTheirBits) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwMonitoredInvocationStringDataServer server("kwtest",
                                                 "kwtest/servers/RecordingMonitoredServer");
    // This is 4294967297; cut to 32 bits it would arrive as 1. The second call passes one more, so
    // a value left over from the first cannot pass for it.
    const long long limit = 0x100000001LL;  // beyond 32 bits
    server.waitForServiceInitialization("echo", limit);
    // There is no fixture here, so the environment comes from the server's own VM handle.
    KwEnv env(server.getImplementation()->_getJvm());
    EXPECT_EQ(kwtest::callStaticLong(env, "kwtest/servers/RecordingMonitoredServer",
                                     "getLastTimeLimit", "()J"),
              limit);
    server.resetServiceAndWaitForReset("resettable", limit + 1);
    EXPECT_EQ(kwtest::callStaticLong(env, "kwtest/servers/RecordingMonitoredServer",
                                     "getLastTimeLimit", "()J"),
              limit + 1);
}

TEST(MonitoredServerNames, NoArrayFromJavaMeansNoNames) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwMonitoredInvocationStringDataServer server("kwtest", "kwtest/servers/NoNamesServer");
    // Not 0, so that the check below proves the count was written.
    int count = -1;
    char** names = server.getServiceNames(&count);
    EXPECT_EQ(count, 0);
    // Even without names the caller gets a real array, which it has to release like any other;
    // there are no strings in it to delete.
    ASSERT_NE(names, nullptr);
    KwPool::deleteArray(names);
}
