// A host that runs a monitored server, whose services start on background
// threads, and then releases it and its VM handle: the VM's teardown waits for
// every non-daemon Java thread, so the host exits promptly only if the
// server's threads are daemons that shutdown stopped.
//
// Run as: MonitoredExitHost CLASSPATH

#include "KwJvm.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerException.h"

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
        std::unique_ptr<KwMonitoredInvocationStringDataServer> server(
            new KwMonitoredInvocationStringDataServer("slow-start"));
        const char* args[] = {"hello"};
        int count = 0;
        char** result = server->invokeService("echo", 1, args, &count);
        std::printf("echo: %s\n", count == 1 ? result[0] : "?");
        KwPool::deleteArray(result[0]);
        KwPool::deleteArray(result);

        // The slow service is still starting on a background thread.
        const auto start = std::chrono::steady_clock::now();
        server.reset();
        jvm.reset();  // the last handle: the VM is destroyed
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("teardown took %lld ms\n", static_cast<long long>(elapsed.count()));
        if (elapsed.count() > 5000) {
            return 1;
        }
        std::printf("exited promptly\n");
        return 0;
    } catch (KwServerException& e) {
        std::fprintf(stderr, "%s\n", e.toString());
        return 1;
    }
}
