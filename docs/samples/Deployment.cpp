// A server deployed from a jar of its own, off the class path, then
// redeployed while it serves: the guide's greeting services, whose jar the
// VM's class path does not hold.
//
// Run as: Deployment /path/to/KwDeploymentServer.jar /path/to/greeting.jar

#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwServerException.h>

#include <cstdio>

namespace {

// Runs `service` with one argument and prints its first result string.
void greet(KwInvocationStringDataServer& server, const char* name) {
    int count = 0;
    char** result = server.invokeService("greet", 1, &name, &count);
    std::printf("greet: %s\n", count > 0 && result[0] != nullptr ? result[0] : "(none)");
    for (int i = 0; i < count; ++i) {
        KwPool::deleteArray(result[i]);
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
        // The class path holds the bundled jar alone.
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();

        // [snippet:deploy]
        // The configuration "greeting" comes from the jar, and its services
        // are loaded in a class loader of their own.
        const char* version1[] = {argv[2]};
        KwInvocationStringDataServer server("greeting", 1, version1);
        greet(server, "Ada");

        // A new version (here, the same jar again) is loaded and started
        // while the old one serves; then calls go to it, and the old one is
        // shut down as its last call ends.
        const char* version2[] = {argv[2]};
        server.redeploy(1, version2);
        greet(server, "Grace");
        // The old version is gone once the VM has collected its loader.
        std::printf("old versions not collected yet: %s\n",
                    server.getOldVersionCount() <= 1 ? "at most 1" : "more");
        // [end:deploy]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
