// A child of fork() has none of the VM's threads: a call into the VM there
// runs at first and then waits for ever at the next collection or safepoint.
// Every library call in a child forked while the VM runs is refused at once,
// the child's objects go without calling into the VM, and the parent goes on
// as before. A child forked before the VM exists makes a VM of its own.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerId.h"
#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using kwtest::messageOf;

namespace {

const char REFUSAL[] =
    "The Java VM belongs to the parent process: a child of fork() cannot call into it.";

// How long a child may take: its calls are refused at once, so only a hang
// comes near it.
const std::chrono::seconds CHILD_DEADLINE(30);

// What a child wrote and how it ended.
struct ChildOutcome {
    std::string output;
    bool ended = false;  // before the deadline
    int exitStatus = -1;
};

// Forks; the child runs `body`, which writes its lines through `say` as it
// goes, and exits with std::exit (so that static destructors and exit
// handlers run, as in any host) with the status `body` returns. The parent
// reads until the child's end closes the pipe; a child still running at the
// deadline is killed, so that a hang fails the test instead of stalling it.
ChildOutcome runChild(
    const std::function<int(const std::function<void(const std::string&)>&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int status = body([&](const std::string& line) {
            const std::string text = line + "\n";
            for (size_t written = 0; written < text.size();) {
                const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
                if (n <= 0) {
                    std::_Exit(100);
                }
                written += static_cast<size_t>(n);
            }
        });
        std::exit(status);
    }
    close(fds[1]);
    ChildOutcome outcome;
    if (pid < 0) {
        ADD_FAILURE() << "no fork";
        close(fds[0]);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + CHILD_DEADLINE;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd readable = {fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[512];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            outcome.ended = n == 0;
            break;
        }
        outcome.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!outcome.ended) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (outcome.ended && WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    return outcome;
}

// What the parent had made when it forked; the child uses it and lets it go.
struct ParentObjects {
    explicit ParentObjects(const KwJvm& first)
        : jvm(first),
          attachment(jvm),
          echoName(KwJniUtil::createMethodStringObjectArg(attachment, "echo")) {
        serverId.emplace(server.getImplementation()->getServerId());
        try {
            server.invokeService("failing", 0, nullptr, &count);
        } catch (KwJavaException& e) {
            failure.reset(static_cast<KwJavaException*>(e.clone()));
        }
    }

    KwJvm jvm;
    // The forking thread's attachment: its environment serves the JNI-level calls.
    KwEnv attachment;
    // A local reference of the forking thread, deleted by the parent alone.
    _jstring* echoName;
    KwInvocationStringDataServer server{"kwtest-plain"};
    KwMonitoredInvocationStringDataServer monitored{"kwtest"};
    std::optional<KwServerId> serverId;
    std::unique_ptr<KwJavaException> failure;
    int count = 0;
};

// One library call in the child.
struct ChildCall {
    const char* name;
    std::function<void(ParentObjects&)> call;
};

void releaseResults(char** results, int count) {
    KwJniUtil::deleteResultStrs(results, count);
}

const std::vector<ChildCall>& childCalls() {
    static const std::vector<ChildCall> calls = {
        {"invokeService",
         [](ParentObjects& o) {
             const char* args[] = {"child"};
             releaseResults(o.server.invokeService("echo", 1, args, &o.count), o.count);
         }},
        {"a service that collects garbage",
         [](ParentObjects& o) {
             releaseResults(o.server.invokeService("collect", 0, nullptr, &o.count), o.count);
         }},
        {"a loop of calls",
         [](ParentObjects& o) {
             const char* args[] = {"child"};
             char buffer[16];
             int maxStrSize = 0;
             for (int i = 0; i < 200000; ++i) {
                 o.server.invokeService("echo", 1, args, 1, sizeof buffer, buffer, &o.count,
                                        &maxStrSize);
             }
         }},
        {"getSystemPropertiesList",
         [](ParentObjects& o) { KwPool::deleteArray(o.server.getSystemPropertiesList()); }},
        {"getServiceNames",
         [](ParentObjects& o) { releaseResults(o.monitored.getServiceNames(&o.count), o.count); }},
        {"a JNI-level call",
         [](ParentObjects& o) {
             o.server.getImplementation()->invokeService(o.attachment, o.echoName, 0, nullptr);
         }},
        {"a VM service",
         [](ParentObjects& o) { o.jvm.getSystemProperty(o.attachment, o.echoName); }},
        {"KwEnv", [](ParentObjects& o) { KwEnv env(o.jvm); }},
        {"getDefaultVM", [](ParentObjects&) { KwJvm::getDefaultVM(); }},
        {"a new server", [](ParentObjects&) { KwInvocationStringDataServer("kwtest-plain"); }},
        {"an identifier's text", [](ParentObjects& o) { o.serverId->getDescription(); }},
        {"an exception's stack trace", [](ParentObjects& o) { o.failure->getStackTrace(); }},
    };
    return calls;
}

// Where the parent forks: on the VM's own thread, or on a worker that holds
// a KwEnv (whose end in the child must not detach).
struct ForkCase {
    const char* name;
    bool onWorker;
};

class KwForkTest : public ::testing::TestWithParam<ForkCase> {
protected:
    void SetUp() override {
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        jvm.reset(new KwJvm(KwJvm::getDefaultVM()));
    }
    void TearDown() override { jvm.reset(); }

    // Runs `body` on the thread the case forks on.
    void onForkingThread(const std::function<void()>& body) {
        if (GetParam().onWorker) {
            std::thread(body).join();
        } else {
            body();
        }
    }

    std::unique_ptr<KwJvm> jvm;
};

}  // namespace

TEST_P(KwForkTest, EveryCallInTheChildIsRefusedAtOnceAndTheParentGoesOn) {
    onForkingThread([&] {
        std::unique_ptr<ParentObjects> objects(new ParentObjects(*jvm));
        ASSERT_NE(objects->failure, nullptr);
        const ChildOutcome child =
            runChild([&](const std::function<void(const std::string&)>& say) {
                for (const ChildCall& call : childCalls()) {
                    say(std::string(call.name) + ": " +
                        messageOf<KwServerJniSupportException>([&] { call.call(*objects); }));
                }
                // The parent's objects go in the child, the last handle with them.
                objects.reset();
                jvm.reset();
                say("released");
                return 0;
            });
        std::string expected;
        for (const ChildCall& call : childCalls()) {
            expected += std::string(call.name) + ": " + REFUSAL + "\n";
        }
        expected += "released\n";
        EXPECT_TRUE(child.ended) << "the child did not end within the deadline";
        EXPECT_EQ(child.output, expected);
        EXPECT_EQ(child.exitStatus, 0);

        // The parent's own calls, including those that need the VM's threads.
        const char* args[] = {"parent"};
        char** results = objects->server.invokeService("echo", 1, args, &objects->count);
        ASSERT_EQ(objects->count, 1);
        EXPECT_STREQ(results[0], "parent");
        releaseResults(results, objects->count);
        results = objects->server.invokeService("collect", 0, nullptr, &objects->count);
        ASSERT_EQ(objects->count, 1);
        EXPECT_STREQ(results[0], "collected");
        releaseResults(results, objects->count);
        results = objects->monitored.getServiceNames(&objects->count);
        EXPECT_GT(objects->count, 0);
        releaseResults(results, objects->count);
        EXPECT_NE(objects->serverId->getDescription(), nullptr);
        EXPECT_NE(objects->failure->getStackTrace(), nullptr);
        EXPECT_NO_THROW(KwEnv env(*jvm));
        static_cast<JNIEnv_*>(objects->attachment)->DeleteLocalRef(objects->echoName);
    });
}

INSTANTIATE_TEST_SUITE_P(Fork, KwForkTest,
                         ::testing::Values(ForkCase{"OnTheVMThread", false},
                                           ForkCase{"OnAnAttachedWorker", true}),
                         [](const ::testing::TestParamInfo<ForkCase>& info) {
                             return info.param.name;
                         });

TEST(KwForkBeforeTheVM, TheChildMakesAVMOfItsOwnAndSoDoesTheParent) {
    // Neither process's VM is the other's: each echoes through its own.
    const auto echo = [](const char* text) {
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        KwJvm jvm = KwJvm::getDefaultVM();
        KwInvocationStringDataServer server("kwtest-plain");
        const char* args[] = {text};
        int count = 0;
        char** results = server.invokeService("echo", 1, args, &count);
        std::string echoed = count == 1 ? results[0] : "<no result>";
        releaseResults(results, count);
        return echoed;
    };
    const ChildOutcome child = runChild([&](const std::function<void(const std::string&)>& say) {
        say(messageOf([&] { say(echo("child")); }));
        return 0;
    });
    EXPECT_TRUE(child.ended) << "the child did not end within the deadline";
    EXPECT_EQ(child.output, "child\n<no exception>\n");
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(echo("parent"), "parent");
}
