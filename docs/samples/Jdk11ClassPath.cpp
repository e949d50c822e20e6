// A JNI 1.1 host that configures a class path alone: the library starts from
// the JNI 1.1 defaults, whose class path is the bundled KwDeploymentServer.jar,
// and appends the configured path to it.
//
// Run as: Jdk11ClassPath /path/to/greeting.jar

#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJniUtil.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwServerException.h>

#include <cstdio>

#if KW_JDK != KW_JDK_11
#error "This host is built for the JNI 1.1 level: -DKW_JDK=KW_JDK_11"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s greeting.jar\n", argv[0]);
        return 2;
    }
    try {
        // [snippet:class-path]
        // Only the host's own jar: the default class path brings the bundled one.
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();
        KwInvocationStringDataServer server("greeting");
        KwPoolArray classPath(server.getSystemProperty("java.class.path"));
        std::printf("java.class.path=%s\n", classPath ? classPath.get() : "(not set)");
        // [end:class-path]
        const char* args[] = {"Ada"};
        int count = 0;
        char** result = server.invokeService("greet", 1, args, &count);
        for (int i = 0; i < count; ++i) {
            std::printf("greet: %s\n", result[i] != nullptr ? result[i] : "(null)");
        }
        KwJniUtil::deleteResultStrs(result, count);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
