// A host of the JNI 1.1 level (built with KW_JDK=KW_JDK_11 against the _jdk11
// library): the VM is made from a JDK1_1InitArgs block, which
// libKwJni11Invocation translates for the modern VM.
//
// Run as: Jdk11Host /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJdk11InitArgs.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <jni.h>

#include <cstdio>

#if KW_JDK != KW_JDK_11
#error "This host is built for the JNI 1.1 level: -DKW_JDK=KW_JDK_11"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    // [snippet:block]
    JDK1_1InitArgs initArgs;
    initArgs.version = JNI_VERSION_1_1;
    // The defaults: the bundled jar as class path, remote code verified,
    // classes collected.
    if (JNI_GetDefaultJavaVMInitArgs(&initArgs) != JNI_OK) {
        std::fprintf(stderr, "no JNI 1.1 defaults\n");
        return 1;
    }
    initArgs.classpath = argv[1];  // replaces the default
    char level[] = "example.level=1.1";
    char* properties[] = {level, nullptr};
    initArgs.properties = properties;
    initArgs.maxHeapSize = 256 * 1024 * 1024;  // becomes -Xmx268435456
    // [end:block]
    try {
        KwJvm::setDefaultVMInitArgs(&initArgs);
        KwJvm jvm = KwJvm::getDefaultVM();
        KwInvocationStringDataServer server("default");
        const char* names[] = {"example.level", "java.class.path"};
        for (const char* name : names) {
            KwPoolArray value(server.getSystemProperty(name));
            std::printf("%s=%s\n", name, value ? value.get() : "(not set)");
        }
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
