// Several host threads calling services of one server at once, each holding a
// KwEnv around its loop of calls.
//
// Run as: WorkerThreads /path/to/KwDeploymentServer.jar

#include "KwEnv.h"
#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const int THREADS = 4;
const int CALLS = 1000;

// [snippet:worker]
// One worker's loop. The KwEnv attaches this thread once for the whole loop;
// without it every call would attach the thread and detach it again.
int work(const KwJvm& jvm, KwInvocationStringDataServer& server, int id) {
    int right = 0;
    try {
        KwEnv env(jvm);
        const std::string name = "worker-" + std::to_string(id);
        const char* args[] = {name.c_str()};
        char buffer[32];  // the buffer form: no allocation per call
        int count = 0;
        int maxStrSize = 0;
        for (int i = 0; i < CALLS; ++i) {
            if (server.invokeService("upper", 1, args, 1, sizeof buffer, buffer, &count,
                                     &maxStrSize) == 1 &&
                std::strncmp(buffer, "WORKER-", 7) == 0) {
                ++right;
            }
        }
    } catch (KwServerException& e) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "worker %d: ", id);
        KwExceptionReport::print(stderr, e, prefix);
    }
    return right;
}  // the KwEnv goes: the thread is detached
// [end:worker]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    try {
        // [snippet:main]
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();  // main is the VM's own thread
        KwInvocationStringDataServer server("default");
        std::vector<int> right(THREADS);
        std::vector<std::thread> workers;
        for (int id = 0; id < THREADS; ++id) {
            workers.emplace_back([&, id] { right[id] = work(jvm, server, id); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        // From here on the server and the last handle may go; here, the last one destroys the VM.
        // [end:main]
        int total = 0;
        for (int n : right) {
            total += n;
        }
        std::printf("%d threads made %d correct calls\n", THREADS, total);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
