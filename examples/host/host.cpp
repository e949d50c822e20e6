// Runs the bundled server's echo service with the configuration "default" and
// prints each result string on its own line: kwhost [ARGUMENT...] (without
// arguments, "hello" and "world").

// The prefixed form: bare names such as KwPool.h or KwHashtable.h are too generic
// to share a host's include path with other libraries' headers.
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwServerException.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<const char*> args(argv + 1, argv + argc);
    if (args.empty()) {
        args = {"hello", "world"};
    }
    try {
        KwJvm::setDefaultVMClassPath(KW_HOST_CLASS_PATH);
        KwInvocationStringDataServer server("default");  // creates the VM
        int count = 0;
        char** results =
            server.invokeService("echo", static_cast<int>(args.size()), args.data(), &count);
        for (int i = 0; i < count; ++i) {
            std::printf("echo[%d]: %s\n", i, results[i] != nullptr ? results[i] : "(null)");
            KwPool::deleteArray(results[i]);
        }
        KwPool::deleteArray(results);
        return 0;
    } catch (KwServerException& e) {
        std::fprintf(stderr, "kwhost: %s\n", e.toString());
        return 1;
    }
}
