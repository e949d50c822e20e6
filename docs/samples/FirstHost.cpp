// A first host: creates the VM with the bundled deployment server on its
// class path and runs two services of the bundled configuration "default".
//
// Run as: FirstHost /path/to/KwDeploymentServer.jar

#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwServerException.h>

#include <cstdio>

namespace {

// Prints a result string array, then releases it: every string, then the
// array itself, all through KwPool.
void printAndRelease(const char* service, char** result, int count) {
    for (int i = 0; i < count; ++i) {
        std::printf("%s[%d] = %s\n", service, i, result[i] != nullptr ? result[i] : "(null)");
        if (result[i] != nullptr) {
            KwPool::deleteArray(result[i]);
        }
    }
    KwPool::deleteArray(result);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    try {
        // Configuration is accepted only before the first handle exists.
        KwJvm::setDefaultVMClassPath(argv[1]);
        // The first handle creates the VM on this thread; while it lives, the
        // VM lives.
        KwJvm jvm = KwJvm::getDefaultVM();

        // Creates the Java server of the configuration and initialises its
        // services; the destructor shuts the server down.
        KwInvocationStringDataServer server("default");

        const char* args[] = {"hello", "world"};
        int count = 0;
        char** result = server.invokeService("upper", 2, args, &count);
        printAndRelease("upper", result, count);

        result = server.invokeService("sysinfo", 0, nullptr, &count);
        printAndRelease("sysinfo", result, count);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    // The server went first, then the last handle, which destroyed the VM.
    return 0;
}
