// A host whose service ends the process (System.exit or Runtime.halt): the
// status is the service's, atexit handlers and static destructors run, the
// VM's exit hook is told first, and neither the host's stack destructors nor
// its catch blocks run.
//
// Run as: ExitingServiceHost CLASSPATH exit|halt STATUS

#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwServerException.h"

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Announcer {
    const char* text;
    ~Announcer() { std::printf("%s\n", text); }
};

Announcer staticObject{"static destructor ran"};

void exitHook(jint status) {
    std::printf("exit hook: %d\n", static_cast<int>(status));
}

void atexitHandler() {
    std::printf("atexit handler ran\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    std::atexit(&atexitHandler);
    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    JavaVMOption options[] = {
        {&classPath[0], nullptr},
        {const_cast<char*>("exit"), reinterpret_cast<void*>(&exitHook)},
    };
    JavaVMInitArgs initArgs = {JNI_VERSION_1_2, 2, options, JNI_FALSE};
    try {
        Announcer onTheStack{"stack destructor ran"};
        KwJvm::setDefaultVMInitArgs(&initArgs);
        KwInvocationStringDataServer server("kwtest-plain");
        const char* args[] = {argv[2], argv[3]};
        int count = 0;
        server.invokeService("misbehaving", 2, args, &count);
        std::printf("returned\n");
    } catch (...) {
        std::printf("caught\n");
    }
    return 0;
}
