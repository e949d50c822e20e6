// Java failures as native exceptions: catching them by kind, their texts and
// the chain of source throwables.
//
// Run as: Exceptions /path/to/KwDeploymentServer.jar

#include "KwEnv.h"
#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwLocalServerJavaException.h"
#include "KwPool.h"
#include "KwServerJavaException.h"
#include "KwServerJavaRuntimeException.h"
#include "KwServerJniSupportException.h"
#include "KwServiceJavaException.h"
#include "KwServiceSessionJavaException.h"
#include "KwWrappedThrowable.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// [snippet:by-kind]
// The bundled "fail" service throws what its first argument names. The most
// specific class is caught first: every handler below also catches the
// classes derived from its own.
void runFailing(KwInvocationStringDataServer& server, const char* kind) {
    const char* args[] = {kind, "the failure asked for"};
    int count = 0;
    try {
        server.invokeService("fail", "client-7", 2, args, &count);  // always throws
    } catch (KwServiceSessionJavaException& e) {
        std::printf("%s: session of %s failed for client %s\n", kind,
                    e.getServiceId().getServiceName(), e.getClientContextId());
    } catch (KwServiceJavaException& e) {
        std::printf("%s: service %s failed\n", kind, e.getServiceId().getServiceName());
    } catch (KwLocalServerJavaException& e) {
        std::printf("%s: local server %s failed\n", kind, e.getServerId().getConfigurationName());
    } catch (KwServerJavaException& e) {
        e.consume();  // marks the Java exception as handled
        std::printf("%s: server failure, consumed: %d\n", kind, e.isConsumed());
    } catch (KwServerJavaRuntimeException& e) {
        std::printf("%s: server runtime failure %s\n", kind, e.getClassName());
    } catch (KwJavaException& e) {
        std::printf("%s: other Java throwable %s\n", kind, e.getClassName());
    }
}
// [end:by-kind]

// [snippet:texts]
// The texts of one exception and the throwables behind it.
void printTexts(KwJavaException& e) {
    std::printf("class name: %s\n", e.getClassName());
    std::printf("message:    %s\n", e.getMessage());
    std::printf("toString:   %s\n", e.toString());
    // The stack trace, without its frames: one display line per throwable
    // of the chain of source throwables.
    const char* trace = e.getStackTrace();
    for (const char* line = trace; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (std::strncmp(line, "\tat ", 4) != 0) {
            std::printf("trace:      %.*s\n", static_cast<int>(length), line);
        }
        line += length + (end != nullptr ? 1 : 0);
    }
    // The chain, one new wrapper per step, each the caller's to delete.
    std::unique_ptr<KwWrappedThrowable> next(e.getNextSourceThrowable());
    while (next) {
        std::printf("source:     %s\n", next->toString());
        next.reset(next->getNextSourceThrowable());
    }
    // The last throwable of the chain belongs to the exception.
    std::printf("original:   %s\n", e.getOriginalSourceThrowable()->getClassName());
}
// [end:texts]

// [snippet:report]
// A handler that cannot fail in turn: the report asks for each text and
// writes what it got, or which text could not be had and why.
void runAndReport(KwInvocationStringDataServer& server) {
    const char* args[] = {"illegalState", "reported"};
    int count = 0;
    try {
        server.invokeService("fail", 2, args, &count);  // always throws
    } catch (KwServerException& e) {
        KwExceptionReport::print(stdout, e, "failed: ", KwExceptionReport::BRIEF);
    }
}
// [end:report]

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
        for (const char* kind : {"serviceSession", "service", "localServer", "server",
                                 "serverRuntime", "illegalState"}) {
            runFailing(server, kind);
        }

        // A Java exception that is not one of the server's: wrapped by the
        // server in a KwServiceException with the original as its source.
        const char* args[] = {"illegalState", "state lost"};
        int count = 0;
        try {
            server.invokeService("fail", 2, args, &count);
        } catch (KwJavaException& e) {
            printTexts(e);
        }

        // [snippet:own-jni]
        // The host's own JNI calls get the same treatment through the
        // exception check of the handle.
        KwEnv env(jvm);
        KwLocalRef<_jclass*> integer(env, KwJniUtil::findClass(env, "java.lang.Integer"));
        _jmethodID* parseInt =
            KwJniUtil::getStaticMethodID(env, integer.get(), "parseInt", "(Ljava/lang/String;)I");
        KwLocalRef<_jstring*> text(env, KwJniUtil::createMethodStringObjectArg(env, "twelve"));
        try {
            static_cast<JNIEnv_*>(env)->CallStaticIntMethod(integer.get(), parseInt, text.get());
            jvm.checkForException(env, "Cannot parse the count.", nullptr);
        } catch (KwJavaException& e) {
            std::printf("%s\n", e.getMessage());
        }
        // [end:own-jni]

        // [snippet:support]
        // Failures on the native side are KwServerJniSupportException.
        try {
            KwLocalRef<_jclass*> missing(env, KwJniUtil::findClass(env, "example.Missing"));
        } catch (KwServerJniSupportException& e) {
            std::printf("%s\n", e.toString());
        }
        // [end:support]

        runAndReport(server);
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
