// The bundled configurations as a host meets them first.

#include "KwTestSupport.h"

#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A plain server initialises every service before its constructor returns,
// so a service of `default` that waits at start delays every host and every
// kwinvoke run. The start-up demonstration (200 ms) lives in slow-start; the
// services of `default` start in a few milliseconds, the VM already running.
TEST(BundledConfiguration, DefaultStartsWithoutAWait) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwJvm jvm = KwJvm::getDefaultVM();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<KwInvocationStringDataServer> server(
        new KwInvocationStringDataServer("default"));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(elapsed.count(), 150)
        << "the services of default took " << elapsed.count() << " ms to start";
}
