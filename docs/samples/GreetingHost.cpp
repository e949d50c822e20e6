// Runs the guide's own Java services (configuration "greeting", in a jar of
// their own) beside the bundled deployment server.
//
// Run as: GreetingHost /path/to/KwDeploymentServer.jar /path/to/greeting.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwServiceJavaException.h"

#include <cstdio>
#include <string>

namespace {

// Invokes a service (with a client context identifier when one is given),
// prints its result strings and releases them.
void run(KwInvocationStringDataServer& server, const char* service, const char* clientContextId,
         int argCount, const char** args) {
    int count = 0;
    char** result = clientContextId != nullptr
                        ? server.invokeService(service, clientContextId, argCount, args, &count)
                        : server.invokeService(service, argCount, args, &count);
    std::printf("%s:\n", service);
    for (int i = 0; i < count; ++i) {
        std::printf("  %s\n", result[i] != nullptr ? result[i] : "(null)");
        if (result[i] != nullptr) {
            KwPool::deleteArray(result[i]);
        }
    }
    KwPool::deleteArray(result);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar greeting.jar\n", argv[0]);
        return 2;
    }
    try {
        // [snippet:host]
        // The service jar goes on the class path next to the bundled one.
        const std::string classPath = std::string(argv[1]) + ":" + argv[2];
        KwJvm::setDefaultVMClassPath(classPath.c_str());
        KwJvm jvm = KwJvm::getDefaultVM();
        // Reads META-INF/kwserver/greeting.properties from the class path.
        KwInvocationStringDataServer server("greeting");

        const char* names[] = {"Ada", "Grace"};
        run(server, "greet", nullptr, 2, names);
        run(server, "greet", "desk-3", 1, names);
        server.resetService("greet");  // the count starts again
        run(server, "greet", nullptr, 1, names + 1);
        run(server, "settings", nullptr, 0, nullptr);
        // [end:host]

        // [snippet:failure]
        const char* none[] = {nullptr};
        try {
            run(server, "greet", nullptr, 1, none);
        } catch (KwServiceJavaException& e) {
            std::printf("%s\n", e.getMessage());
        }
        // [end:failure]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
