// The bundled configurations as a host meets them first.

#include "KwTestSupport.h"

#include "KwInvocationJniServer.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwServerId.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The nanoseconds the calling thread has spent on a CPU and waiting in a run
// queue for one (Linux's /proc/thread-self/schedstat). Of a span of wall
// time, the rest the thread spent blocked: asleep or waiting for something,
// however loaded the machine.
long long scheduledNanos() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long running = -1;
    long long runnable = -1;
    in >> running >> runnable;
    return running >= 0 && runnable >= 0 ? running + runnable : -1;
}

// Without the characters up to ' ' at either end, as Java's trim() does.
std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string hostNameOfANewServer() {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwInvocationStringDataServer server("default");
    return server.getImplementation()->getServerId().getHostName();
}

}  // namespace

// A plain server initialises every service on the calling thread before its
// constructor returns, so a service of `default` that waits at start delays
// every host and every kwinvoke run. The start-up demonstration (200 ms)
// lives in slow-start; starting `default` blocks for no more than a read.
TEST(BundledConfiguration, DefaultStartsWithoutAWait) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwJvm jvm = KwJvm::getDefaultVM();
    const long long scheduledBefore = scheduledNanos();
    ASSERT_GE(scheduledBefore, 0) << "no /proc/thread-self/schedstat";
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<KwInvocationStringDataServer> server(
        new KwInvocationStringDataServer("default"));
    const long long wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    const long long blockedMillis = (wall - (scheduledNanos() - scheduledBefore)) / 1000000;
    EXPECT_LT(blockedMillis, 100) << "starting default blocked for " << blockedMillis << " ms";
}

// The host name in a server's identifier: HOSTNAME when it is more than
// blanks, else the first line of /etc/hostname, else "localhost", trimmed.
// Java reads the environment once, so it is set before the VM starts.
TEST(BundledConfiguration, TheServerIdNamesTheHostFromTheEnvironment) {
    ASSERT_EQ(setenv("HOSTNAME", " node7\t", 1), 0);
    EXPECT_EQ(hostNameOfANewServer(), "node7");
}

TEST(BundledConfiguration, TheServerIdNamesTheHostFromEtcHostname) {
    ASSERT_EQ(setenv("HOSTNAME", " ", 1), 0);
    std::ifstream in("/etc/hostname");
    std::string line;
    std::getline(in, line);
    const std::string expected = trimmed(line).empty() ? "localhost" : trimmed(line);
    EXPECT_EQ(hostNameOfANewServer(), expected);
}
