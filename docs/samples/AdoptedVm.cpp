// A host that runs its own VM and lets the library use it: the library adopts
// the VM, never destroys it, and leaves it to the host.
//
// Run as: AdoptedVm /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <jni.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    // [snippet:adopt]
    // The host creates the VM itself, with the library's jar on its class path.
    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    JavaVMOption option = {&classPath[0], nullptr};
    JavaVMInitArgs initArgs = {JNI_VERSION_1_2, 1, &option, JNI_FALSE};
    JavaVM* vm = nullptr;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &initArgs) != JNI_OK) {
        std::fprintf(stderr, "no VM\n");
        return 1;
    }
    try {
        // This thread's environment: the thread that makes the first
        // getDefaultVM() call below, which becomes the VM's own thread.
        KwJvm::setDefaultVM(vm, static_cast<JNIEnv*>(env));
        KwJvm jvm = KwJvm::getDefaultVM();  // adopts the VM, loads the support classes
        KwInvocationStringDataServer server("default");
        const char* args[] = {"adopted"};
        int count = 0;
        char** result = server.invokeService("echo", 1, args, &count);
        std::printf("echo: %s\n", result[0]);
        KwPool::deleteArray(result[0]);
        KwPool::deleteArray(result);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    // The library's last handle has gone; the VM is still the host's.
    std::printf("destroyed by the host: %s\n", vm->DestroyJavaVM() == JNI_OK ? "yes" : "no");
    // [end:adopt]
    return 0;
}
