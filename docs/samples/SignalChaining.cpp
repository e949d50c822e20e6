// A host with signal handlers of its own beside the VM's: a crash handler for
// SIGSEGV installed after the VM exists (chained by libjsig.so), and a SIGTERM
// handler that the VM leaves alone because it runs with -Xrs.
//
// Run as: LD_PRELOAD=$JAVA_HOME/lib/libjsig.so SignalChaining /path/to/KwDeploymentServer.jar
// or link libjsig.so into the host ahead of the VM library.

#include "KwEnv.h"
#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <dlfcn.h>
#include <jni.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

volatile sig_atomic_t terminationRequested = 0;
volatile sig_atomic_t hostFaults = 0;

void onTerminate(int) {
    terminationRequested = 1;
}

// [snippet:crash-handler]
// The host's crash handler. Chained behind the VM's handler, it sees only the
// faults the VM does not claim as its own.
void onFault(int, siginfo_t* info, void*) {
    if (info->si_code == SI_TKILL) {
        hostFaults = 1;  // raised by this sample on purpose: nothing is broken
        return;
    }
    static const char text[] = "host crash handler: fatal fault\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(70);
}

// libjsig.so defines the functions the VM calls around installing its own
// handlers; the VM itself looks for them this way.
bool libjsigLoaded() {
    return dlsym(RTLD_DEFAULT, "JVM_begin_signal_setting") != nullptr;
}
// [end:crash-handler]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    // [snippet:setup]
    if (!libjsigLoaded()) {
        // Without it, a handler installed after the VM exists replaces the
        // VM's, and the VM's next fault of its own ends the process.
        std::fprintf(stderr, "libjsig.so is not loaded\n");
        return 1;
    }
    std::printf("libjsig.so loaded: yes\n");

    // With -Xrs the VM installs no handlers for SIGTERM, SIGINT, SIGHUP and
    // SIGQUIT, so this one stays the host's.
    struct sigaction terminate = {};
    terminate.sa_handler = &onTerminate;
    sigemptyset(&terminate.sa_mask);
    sigaction(SIGTERM, &terminate, nullptr);

    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    std::string reduceSignals = "-Xrs";
    JavaVMOption options[] = {{&classPath[0], nullptr}, {&reduceSignals[0], nullptr}};
    JavaVMInitArgs initArgs = {JNI_VERSION_1_2, 2, options, JNI_FALSE};
    // [end:setup]
    try {
        KwJvm::setDefaultVMInitArgs(&initArgs);
        KwJvm jvm = KwJvm::getDefaultVM();

        // [snippet:after-vm]
        // Installed after the VM's own handler: libjsig keeps the VM's in
        // place and chains this one behind it.
        struct sigaction fault = {};
        fault.sa_sigaction = &onFault;
        fault.sa_flags = SA_SIGINFO;
        sigemptyset(&fault.sa_mask);
        sigaction(SIGSEGV, &fault, nullptr);
        // [end:after-vm]

        // [snippet:check]
        // The VM still handles its own faults: String.valueOf((char[]) null)
        // reads the length of a null array, which the VM's SIGSEGV handler
        // turns into a NullPointerException.
        KwEnv env(jvm);
        KwLocalRef<_jclass*> string(env, KwJniUtil::findClass(env, "java/lang/String"));
        _jmethodID* valueOf =
            KwJniUtil::getStaticMethodID(env, string.get(), "valueOf", "([C)Ljava/lang/String;");
        try {
            KwLocalRef<_jobject*> text(env, static_cast<JNIEnv_*>(env)->CallStaticObjectMethod(
                                                string.get(), valueOf, nullptr));
            jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        } catch (KwJavaException& e) {
            std::printf("the VM's fault: %s\n", e.getClassName());
        }
        // A fault the VM does not claim reaches the host's handler.
        raise(SIGSEGV);
        std::printf("the host's fault reached the host's handler: %s\n", hostFaults ? "yes" : "no");
        raise(SIGTERM);
        std::printf("SIGTERM reached the host's handler: %s\n",
                    terminationRequested ? "yes" : "no");
        // [end:check]

        KwInvocationStringDataServer server("default");
        const char* args[] = {"still running"};
        int count = 0;
        char** result = server.invokeService("echo", 1, args, &count);
        std::printf("echo: %s\n", result[0]);
        KwPool::deleteArray(result[0]);
        KwPool::deleteArray(result);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
