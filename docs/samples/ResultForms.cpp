// The two forms a string-data server returns results in: a result string
// array the caller releases, and the caller's own buffer of fixed slots.
//
// Run as: ResultForms /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwServerIllegalArgumentException.h"

#include <cstdio>
#include <vector>

namespace {

// The echo service returns its arguments: here a string, a null string and a
// longer string.
const char* ARGS[] = {"short", nullptr, "a rather longer text"};
const int ARG_COUNT = 3;

void allocatedForm(KwInvocationStringDataServer& server) {
    // [snippet:allocated]
    int count = 0;
    char** result = server.invokeService("echo", ARG_COUNT, ARGS, &count);
    for (int i = 0; i < count; ++i) {
        std::printf("[%d] %s\n", i, result[i] != nullptr ? result[i] : "(null)");
    }
    // Every string (a null element has none) and the array go back to KwPool.
    for (int i = 0; i < count; ++i) {
        if (result[i] != nullptr) {
            KwPool::deleteArray(result[i]);
        }
    }
    KwPool::deleteArray(result);
    // [end:allocated]
}

// [snippet:fill]
// Fills maxCount slots of strSize bytes and prints what came back.
int fill(KwInvocationStringDataServer& server, int maxCount, int strSize) {
    std::vector<char> buffer(static_cast<size_t>(maxCount) * strSize);
    int count = 0;
    int maxStrSize = 0;
    const int whole = server.invokeService("echo", ARG_COUNT, ARGS, maxCount, strSize,
                                           buffer.data(), &count, &maxStrSize);
    std::printf("maxCount=%d strSize=%d: result=%d count=%d maxStrSize=%d\n", maxCount, strSize,
                whole, count, maxStrSize);
    for (int i = 0; i < maxCount && i < count; ++i) {
        std::printf("  slot %d: \"%s\"\n", i, &buffer[static_cast<size_t>(i) * strSize]);
    }
    return maxStrSize;
}
// [end:fill]

void bufferForm(KwInvocationStringDataServer& server) {
    // [snippet:buffer]
    fill(server, 2, 8);  // the third string is left out
    // All three, but the third is cut to 7 bytes and its terminator.
    const int needed = fill(server, 3, 8);
    // maxStrSize is the slot size that would have held every copied string.
    fill(server, 3, needed);
    // [end:buffer]
}

void refusedBuffer(KwInvocationStringDataServer& server) {
    // [snippet:refused]
    char slot[1];
    int count = 0;
    int maxStrSize = 0;
    try {
        server.invokeService("echo", ARG_COUNT, ARGS, 1, 0, slot, &count, &maxStrSize);
    } catch (KwServerIllegalArgumentException& e) {
        // Refused before the service runs.
        std::printf("%s\n", e.getMessage());
    }
    // [end:refused]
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
        KwInvocationStringDataServer server("default");
        allocatedForm(server);
        bufferForm(server);
        refusedBuffer(server);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
