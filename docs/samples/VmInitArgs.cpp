// A VM made from a complete JavaVMInitArgs block (the JNI 1.2 level): the
// class path, a heap limit and a system property of the host's own. Prints
// that property, the class path and the further system properties it is
// asked for.
//
// Run as: VmInitArgs /path/to/KwDeploymentServer.jar [PROPERTY...]

#include "KwEnv.h"
#include "KwExceptionReport.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <jni.h>

#include <cstdio>
#include <string>

namespace {

// The value of a system property, printed; "(not set)" for none.
void printProperty(const KwJvm& jvm, KwEnv& env, const char* name) {
    KwLocalRef<_jstring*> key(env, KwJniUtil::createMethodStringObjectArg(env, name));
    KwLocalRef<_jstring*> value(env, jvm.getSystemProperty(env, key.get()));
    KwPoolArray text(KwJniUtil::createUTFString(env, value.get()));
    std::printf("%s=%s\n", name, text ? text.get() : "(not set)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar [PROPERTY...]\n", argv[0]);
        return 2;
    }
    // [snippet:init-args]
    // The block and the option texts are read when the VM is created, so they
    // live until the first getDefaultVM() has returned.
    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    std::string maxHeap = "-Xmx256m";
    std::string property = "-Dexample.host=VmInitArgs";
    JavaVMOption options[] = {
        {&classPath[0], nullptr},
        {&maxHeap[0], nullptr},
        {&property[0], nullptr},
    };
    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = sizeof options / sizeof options[0];
    initArgs.options = options;
    initArgs.ignoreUnrecognized = JNI_FALSE;  // a mistyped option fails the creation
    try {
        KwJvm::setDefaultVMInitArgs(&initArgs);
        KwJvm jvm = KwJvm::getDefaultVM();
        // [end:init-args]
        KwEnv env(jvm);
        printProperty(jvm, env, "example.host");
        printProperty(jvm, env, "java.class.path");
        for (int i = 2; i < argc; ++i) {
            printProperty(jvm, env, argv[i]);
        }
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
