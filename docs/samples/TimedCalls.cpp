// Timed calls: one that answers in time, and two whose service outlasts the
// limit, waiting and working; the service honours the interrupt, so neither
// stays a late call for long.
//
// Run as: TimedCalls /path/to/KwDeploymentServer.jar /path/to/greeting.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwServerException.h"
#include "KwServerTimeoutException.h"
#include "KwTimeLimit.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar greeting.jar\n", argv[0]);
        return 2;
    }
    try {
        const std::string classPath = std::string(argv[1]) + ":" + argv[2];
        KwJvm::setDefaultVMClassPath(classPath.c_str());
        KwJvm jvm = KwJvm::getDefaultVM();
        // The guide's service "pause" takes the milliseconds it is given.
        KwInvocationStringDataServer server("deadlines");

        // [snippet:inTime]
        // The same call as the untimed form, with a limit as its last argument.
        // The first timed call of a server starts the server's first worker.
        const char* brief[] = {"20"};
        int count = 0;
        char** result =
            server.invokeService("pause", 1, brief, &count, KwTimeLimit(std::chrono::seconds(5)));
        std::printf("%s\n", result[0]);
        KwJniUtil::deleteResultStrs(result, count);
        // [end:inTime]

        // [snippet:timeout]
        // Ten minutes of waiting, then of working, each given 200 ms.
        const char* tooLong[][2] = {{"600000", "wait"}, {"600000", "busy"}};
        for (const char** args : tooLong) {
            try {
                result = server.invokeService("pause", 2, args, &count, KwTimeLimit(200));
                KwJniUtil::deleteResultStrs(result, count);
            } catch (KwServerTimeoutException& e) {
                // Back after 200 ms; the service's Java thread has been interrupted.
                std::printf("%s\n", e.getMessage());
            }
        }
        // [end:timeout]

        // [snippet:late]
        // A service that honours the interrupt ends at once, and its late call
        // with it; one that ignores it would stay late until it returned.
        for (int i = 0; i < 500 && server.getLateCallCount() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("late calls: %d of at most %d\n", server.getLateCallCount(),
                    server.getLateCallLimit());
        // [end:late]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
