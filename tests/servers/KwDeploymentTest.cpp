// Servers deployed from jars of their own, through the string-data servers:
// versions side by side, a redeploy under load, failed redeploys that change
// nothing, and old versions that go once nothing holds them.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kwtest::messageOf;

namespace {

const char* const V1[] = {KW_TEST_DEPLOY_V1_JAR};
const char* const V2[] = {KW_TEST_DEPLOY_V2_JAR};
const char* const FOLDER[] = {KW_TEST_DEPLOY_FOLDER};

std::unique_ptr<KwInvocationStringDataServer> deploy(bool monitored, const char* const* paths,
                                                     int count = 1) {
    if (monitored) {
        return std::make_unique<KwMonitoredInvocationStringDataServer>("kwtest-deploy", count,
                                                                       paths);
    }
    return std::make_unique<KwInvocationStringDataServer>("kwtest-deploy", count, paths);
}

// The answers of `service`, joined by commas, or what it threw.
std::string answerOf(KwInvocationStringDataServer& server, const char* service,
                     const char* argument = nullptr) {
    std::string answer;
    const std::string failure = messageOf([&] {
        int count = 0;
        const char* args[] = {argument};
        char** results = server.invokeService(service, argument != nullptr ? 1 : 0, args, &count);
        // Every answer, joined by commas.
        for (int i = 0; i < count; ++i) {
            answer +=
                std::string(i > 0 ? "," : "") + (results[i] != nullptr ? results[i] : "(null)");
        }
        KwJniUtil::deleteResultStrs(results, count);
    });
    return failure == "<no exception>" ? answer : "<failed: " + failure + ">";
}

// Runs `System.gc()` until `done` holds, at most `rounds` times.
template <typename Done>
bool collectUntil(Done done, int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) {
            return true;
        }
        KwEnv env(KwJvm::getDefaultVM());
        kwtest::callStaticLong(env, "kwtest/servers/JvmFacts", "collect", "()J");
    }
    return done();
}

long long jvmFact(const char* method) {
    KwEnv env(KwJvm::getDefaultVM());
    return kwtest::callStaticLong(env, "kwtest/servers/JvmFacts", method, "()J");
}

class DeploymentTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { KwJvm::setDefaultVMClassPath(kwtest::classPath()); }
};

INSTANTIATE_TEST_SUITE_P(Servers, DeploymentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Monitored" : "Plain");
                         });

}  // namespace

// Two versions of the same classes, a class folder and a class-path server
// live side by side, each seeing its own.
TEST_P(DeploymentTest, VersionsLiveSideBySide) {
    auto first = deploy(GetParam(), V1);
    auto second = deploy(GetParam(), V2);
    auto folder = deploy(GetParam(), FOLDER);
    KwInvocationStringDataServer plain("kwtest-plain");
    EXPECT_TRUE(first->isDeployed());
    EXPECT_FALSE(plain.isDeployed());
    EXPECT_EQ(answerOf(*first, "version"), "1");
    EXPECT_EQ(answerOf(*second, "version"), "2");
    EXPECT_EQ(answerOf(*folder, "version"), "folder");
    EXPECT_EQ(answerOf(*first, "echo", "h\xC3\xA9"), "h\xC3\xA9");
    EXPECT_EQ(answerOf(plain, "echo", "class path"), "class path");
    // The service's own loader is the context loader of its calls: the
    // call, the constructor and the initialisation (no reset yet).
    EXPECT_EQ(answerOf(*second, "contextLoader").rfind("own,own,own,none,", 0), 0u)
        << answerOf(*second, "contextLoader");
    EXPECT_EQ(first->getOldVersionCount(), 0);
    EXPECT_EQ(plain.getOldVersionCount(), 0);
    EXPECT_EQ(first->describeOldVersionHolders(), nullptr);
    EXPECT_NE(messageOf([&] { plain.redeploy(1, V2); }).find("not deployed"), std::string::npos);
}

// Eight threads call throughout redeploys: every call succeeds, served by
// one version or the other, and the last redeploy's version answers next.
TEST_P(DeploymentTest, RedeploysUnderLoad) {
    auto server = deploy(GetParam(), V1);
    constexpr int THREADS = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<long long> calls{0};
    std::mutex lock;
    std::condition_variable started;
    int running = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            KwEnv env(KwJvm::getDefaultVM());
            bool first = true;
            while (!stop.load()) {
                const std::string answer = answerOf(*server, "version");
                if (answer != "1" && answer != "2") {
                    if (wrong.fetch_add(1) == 0) {
                        ADD_FAILURE() << "a call answered " << answer;
                    }
                }
                calls.fetch_add(1);
                if (first) {
                    first = false;
                    std::lock_guard<std::mutex> guard(lock);
                    ++running;
                    started.notify_all();
                }
            }
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        started.wait(guard, [&] { return running == THREADS; });
    }
    for (int round = 0; round < 20; ++round) {
        server->redeploy(1, round % 2 == 0 ? V2 : V1);
    }
    const long long before = calls.load();
    // Calls go on after the last swap too.
    while (calls.load() < before + THREADS) {
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(answerOf(*server, "version"), "1");
    EXPECT_EQ(answerOf(*server, "contextLoader").rfind("own,own,own,", 0), 0u);
    // Every old version was shut down once its calls had left: ten of each.
    for (const char* version : {"1", "2"}) {
        KwPoolArray shutdowns(
            server->getSystemProperty((std::string("kwtest.deploy.shutdowns.") + version).c_str()));
        EXPECT_STREQ(shutdowns.get(), "10") << "version " << version;
    }
}

// Two threads redeploying one server at once are served one after the other:
// every redeploy succeeds and every version but the last is shut down once.
TEST(Deployments, RedeploysAtOnceAreSerialised) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    auto server = deploy(false, V1);
    std::vector<std::thread> redeployers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 2; ++t) {
        redeployers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (messageOf([&] { server->redeploy(1, V2); }) != "<no exception>") {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& redeployer : redeployers) {
        redeployer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(answerOf(*server, "version"), "2");
    KwPoolArray v1(server->getSystemProperty("kwtest.deploy.shutdowns.1"));
    KwPoolArray v2(server->getSystemProperty("kwtest.deploy.shutdowns.2"));
    EXPECT_STREQ(v1.get(), "1");
    EXPECT_STREQ(v2.get(), "19");
}

namespace {

struct FailedRedeploy {
    const char* name;
    const char* path;
    // The start of the failure's message, and a part it must contain.
    const char* message;
    const char* detail;
};

const FailedRedeploy FAILED_REDEPLOYS[] = {
    {"MissingPath", "/nonexistent/kwtest-deploy.jar",
     "KwInvocationStringDataServer::redeploy: ", "does not exist"},
    {"NotAJar", KW_TEST_DEPLOY_NOT_A_JAR, "Exception while deploying", "not-a-jar"},
    {"UnknownConfiguration", KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR, "Exception while deploying",
     "Unknown configuration kwtest-deploy"},
    {"FailingInitialize", KW_TEST_DEPLOY_FAILING_INIT_JAR, "Exception while deploying",
     "failed to initialize"},
    {"MissingClass", KW_TEST_DEPLOY_MISSING_CLASS_JAR, "Exception while deploying",
     "cannot be loaded"},
};

void PrintTo(const FailedRedeploy& redeploy, std::ostream* out) {
    *out << redeploy.name;
}

class FailedRedeployTest : public ::testing::TestWithParam<FailedRedeploy> {
protected:
    void SetUp() override { KwJvm::setDefaultVMClassPath(kwtest::classPath()); }
};

INSTANTIATE_TEST_SUITE_P(Deployments, FailedRedeployTest, ::testing::ValuesIn(FAILED_REDEPLOYS),
                         [](const ::testing::TestParamInfo<FailedRedeploy>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// A redeploy that fails changes nothing: the old version serves on, and the
// failure is typed and names its cause.
TEST_P(FailedRedeployTest, ChangesNothing) {
    auto server = deploy(false, V1);
    const char* paths[] = {GetParam().path};
    const std::string message = messageOf([&] { server->redeploy(1, paths); });
    EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().detail), std::string::npos) << message;
    EXPECT_EQ(answerOf(*server, "version"), "1");
    EXPECT_EQ(server->getOldVersionCount(), 0);
    // The same paths deploy no first version either.
    EXPECT_NE(messageOf([&] { deploy(false, paths); }), "<no exception>");
    server->redeploy(1, V2);
    EXPECT_EQ(answerOf(*server, "version"), "2");
}

// After 300 redeploys with nothing kept, no old version is left once the
// VM has collected, and the loaded classes and Metaspace are as after 20.
TEST(Deployments, OldVersionsGo) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    auto server = deploy(false, V1);
    long long baselineClasses = 0;
    long long baselineMetaspace = 0;
    for (int round = 1; round <= 300; ++round) {
        server->redeploy(1, round % 2 == 0 ? V1 : V2);
        ASSERT_EQ(answerOf(*server, "version"), round % 2 == 0 ? "1" : "2");
        // With an argument too, often enough for each version to cross
        // through the bundled adapter (from a server's 257th call), and for
        // the JIT to compile the adapter, whose compiled code serves every
        // version.
        for (int call = 0; call < (round == 1 ? 20000 : 300); ++call) {
            ASSERT_EQ(answerOf(*server, "version", "x"), round % 2 == 0 ? "1" : "2");
        }
        if (round == 20) {
            ASSERT_TRUE(collectUntil([&] { return server->getOldVersionCount() == 0; }));
            // Metaspace first: asking loads classes of its own.
            baselineMetaspace = jvmFact("metaspaceUsed");
            baselineClasses = jvmFact("loadedClassCount");
        }
    }
    EXPECT_TRUE(collectUntil([&] { return server->getOldVersionCount() == 0; }))
        << server->getOldVersionCount() << " old versions alive";
    // A version's own classes are a handful; 280 versions kept would be
    // hundreds more.
    RecordProperty("classes_added", std::to_string(jvmFact("loadedClassCount") - baselineClasses));
    RecordProperty("metaspace_added", std::to_string(jvmFact("metaspaceUsed") - baselineMetaspace));
    EXPECT_LT(jvmFact("loadedClassCount") - baselineClasses, 50);
    // A version is tens of KiB of Metaspace: 280 of them kept would be
    // several MiB.
    EXPECT_LT(jvmFact("metaspaceUsed") - baselineMetaspace, 1 << 20);
}

// A thread that a service started holds its version until it ends, and the
// server says which thread that is.
TEST(Deployments, AThreadHoldsAnOldVersion) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    auto server = deploy(false, V1);
    const std::string keeper = answerOf(*server, "keeper");
    EXPECT_EQ(keeper, "kwtest-deploy keeper 1 of version 1");
    server->redeploy(1, V2);
    collectUntil([&] { return server->getOldVersionCount() == 0; }, 3);
    EXPECT_EQ(server->getOldVersionCount(), 1);
    KwPoolArray holders(server->describeOldVersionHolders());
    ASSERT_TRUE(holders);
    EXPECT_NE(std::string(holders.get()).find(keeper), std::string::npos) << holders.get();
    {
        KwEnv env(KwJvm::getDefaultVM());
        EXPECT_EQ(kwtest::callStaticLong(env, "kwtest/servers/JvmFacts", "interruptKeepers", "()I"),
                  1);
    }
    EXPECT_TRUE(collectUntil([&] { return server->getOldVersionCount() == 0; }));
}
