// The bundled configurations as a host meets them first.

#include "KwTestSupport.h"

#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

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
