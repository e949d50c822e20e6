// A host whose timed call runs out of time on a service that never looks at
// its interrupt status, so that it keeps running as a late call; the host then
// closes the server, releases its VM handle and returns from main. None of
// these may wait for the late call: the worker running it is a daemon thread
// that holds the VM (and the Java server) for itself.
//
// Run as: TimedExitHost CLASSPATH   (the bundled jar and the test fixtures)

#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwServerException.h"
#include "KwServerTimeoutException.h"

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    try {
        KwJvm::setDefaultVMClassPath(argv[1]);
        std::unique_ptr<KwJvm> jvm(new KwJvm(KwJvm::getDefaultVM()));
        std::unique_ptr<KwInvocationStringDataServer> server(
            new KwInvocationStringDataServer("kwtest-timed"));
        const char* args[] = {"spin"};
        int count = 0;
        try {
            server->invokeService("stall", 1, args, &count, KwTimeLimit(100));
            std::printf("the spinning service answered\n");
            return 1;
        } catch (KwServerTimeoutException& e) {
            std::printf("%s\n", e.getMessage());
        }
        std::printf("late calls: %d\n", server->getLateCallCount());

        const auto start = std::chrono::steady_clock::now();
        server.reset();
        jvm.reset();  // the host's last handle: the late call's worker holds another
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("closed and released in %lld ms\n", static_cast<long long>(elapsed.count()));
        // Out before the exit: the VM, which the late call keeps, runs on
        // while the exit destroys its statics, and may still write.
        std::fflush(stdout);
        return elapsed.count() > 2000 ? 1 : 0;
    } catch (KwServerException& e) {
        std::fprintf(stderr, "%s\n", e.toString());
        return 1;
    }
}
