// A monitored server: services start in the background, their states can be
// read and waited for, and the failures they raised are queued.
//
// Run as: MonitoredServer /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJvm.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwServiceJavaException.h"

#include <cstdio>
#include <memory>

namespace {

// A state text, which the caller releases (null for an unknown service).
void printState(KwMonitoredInvocationStringDataServer& server, const char* service) {
    KwPoolArray state(server.getServiceState(service));
    std::printf("%s: %s\n", service, state ? state.get() : "(unknown)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    try {
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();
        // [snippet:states]
        // Returns once the services are made; they initialise on the server's
        // own threads. The bundled configuration slow-start has a service
        // "slow" that takes 200 ms, its setting initMillis.
        KwMonitoredInvocationStringDataServer server("slow-start");
        int count = 0;
        char** names = server.getServiceNames(&count);  // a result string array
        for (int i = 0; i < count; ++i) {
            printState(server, names[i]);
            KwPool::deleteArray(names[i]);
        }
        KwPool::deleteArray(names);
        // [end:states]

        // [snippet:waits]
        try {
            server.waitForServiceInitialization("slow", 1);  // milliseconds
        } catch (KwServiceJavaException& e) {
            std::printf("%s\n", e.getMessage());
        }
        server.waitForServiceInitialization("slow");  // no limit
        printState(server, "slow");
        server.resetServiceAndWaitForReset("slow", 5000);
        // [end:waits]

        // [snippet:queue]
        // An invocation that fails throws, and its throwable is also queued.
        const char* args[] = {"service", "queued failure"};
        try {
            server.invokeService("fail", 2, args, &count);  // always throws
        } catch (KwServiceJavaException&) {
        }
        // Queued failures are returned, not thrown; each is the caller's.
        while (KwJavaException* queued = server.getNextException()) {
            std::unique_ptr<KwJavaException> owned(queued);
            // Its class and message, or what can be had of them: a failure
            // that cannot describe itself does not end the loop.
            KwExceptionReport::print(stdout, *owned, "queued ", KwExceptionReport::BRIEF);
        }
        // [end:queue]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
