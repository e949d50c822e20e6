// A host that routes the library's allocations to its own heap functions.
//
// Run as: Allocators /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// [snippet:hooks]
std::atomic<long> liveBlocks{0};

// A zero-size request must still give a block (an empty result array is
// one): a null answer is turned into std::bad_alloc.
void* hostNew(unsigned int size) {
    void* block = std::malloc(size > 0 ? size : 1);
    if (block != nullptr) {
        ++liveBlocks;
    }
    return block;
}

void hostDelete(void* block) {
    if (block != nullptr) {
        --liveBlocks;
        std::free(block);
    }
}
// [end:hooks]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    // [snippet:install]
    // First, before the library allocates anything (the first getDefaultVM()
    // already does) and before other threads use it.
    KwPool::setAllocators(&hostNew, &hostDelete, &hostNew, &hostDelete);
    // [end:install]
    try {
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();
        KwInvocationStringDataServer server("default");
        const char* args[] = {"one", "two"};
        int count = 0;
        char** result = server.invokeService("echo", 2, args, &count);
        std::printf("blocks while the result is held: %ld\n", liveBlocks.load());
        for (int i = 0; i < count; ++i) {
            KwPool::deleteArray(result[i]);  // the same pair that made it
        }
        KwPool::deleteArray(result);
        std::printf("blocks after releasing it: %ld\n", liveBlocks.load());
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    // The VM's teardown released the library's own tables.
    std::printf("blocks after the VM is gone: %ld\n", liveBlocks.load());
    return 0;
}
