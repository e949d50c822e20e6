// A host that links the shared library as hosts do and catches every kind of
// failure the library throws by its own class and by each of its bases: across
// the library's boundary that takes the exception classes' type information
// exported.
//
// Run as: ExceptionClassesHost CLASSPATH

#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwLocalServerJavaException.h"
#include "KwLocalServerJavaRuntimeException.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwServerTimeoutException.h"
#include "KwServiceSessionJavaException.h"
#include "KwServiceSessionJavaRuntimeException.h"
#include "KwUID.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <typeinfo>

namespace {

// Runs a table of failing calls and checks each failure against a list of handler classes. main
// starts the VM, fills the global server and walks the cases: missedBy makes the call under a
// handler for one class, firstMissed repeats that for each class listed, and the outcome is
// printed and folded into the exit status. The calls use the global server and main's locals when
// they run, not when the table is built, so both must stay alive until the loop ends.
typedef std::function<void()> Failing;

// Null when a handler for `Class` catches what `failing` throws; otherwise the
// name of the class.
template <typename Class>
const char* missedBy(const Failing& failing) {
    // A call that returns normally and one that throws an unrelated class end alike: both fall
    // through to the return of the class name and count as a miss.
    try {
        failing();
    } catch (Class&) {
        return nullptr;
    } catch (...) {
    }
    return typeid(Class).name();
}

// The first of the classes whose handler misses, or null.
template <typename... Classes>
const char* firstMissed(const Failing& failing) {
    // The pack expands to one missedBy call per class, and the whole list is built before the loop
    // looks at it. So `failing` runs once for each class even after a miss: three times for the
    // "server" case.
    for (const char* missed : {missedBy<Classes>(failing)...}) {
        if (missed != nullptr) {
            return missed;
        }
    }
    return nullptr;
}

// Global so that lambdas without a capture can reach it; main fills it before any case runs.
std::unique_ptr<KwInvocationStringDataServer> server;

// The bundled "fail" service throws the server's exception that `kind` names.
Failing serviceFailure(const char* kind) {
    // Only the pointer is captured, so the text behind `kind` must outlive the returned function;
    // the callers pass string literals.
    return [kind] {
        const char* args[] = {kind, "failure asked for"};
        int count = 0;
        server->invokeService("fail", "client-1", 2, args, &count);
    };
}

struct Case {
    const char* failure;
    Failing failing;
    // A plain function pointer, so that instantiations for different class lists fit in one table.
    const char* (*firstMissed)(const Failing&);
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    KwJvm::setDefaultVMClassPath(argv[1]);
    KwJvm jvm = KwJvm::getDefaultVM();
    KwEnv env(jvm);
    server.reset(new KwInvocationStringDataServer("default"));
    // The test fixtures' services that stall, for a call that times out.
    KwInvocationStringDataServer stalling("kwtest-timed");

    const Case cases[] = {
        {"server", serviceFailure("server"),
         &firstMissed<KwServerJavaException, KwJavaException, KwServerException>},
        {"serverRuntime", serviceFailure("serverRuntime"),
         &firstMissed<KwServerJavaRuntimeException, KwJavaException, KwServerException>},
        {"localServer", serviceFailure("localServer"),
         &firstMissed<KwLocalServerJavaException, KwServerJavaException, KwJavaException,
                      KwServerException>},
        {"localServerRuntime", serviceFailure("localServerRuntime"),
         &firstMissed<KwLocalServerJavaRuntimeException, KwServerJavaRuntimeException,
                      KwJavaException, KwServerException>},
        {"service", serviceFailure("service"),
         &firstMissed<KwServiceJavaException, KwServerJavaException, KwJavaException,
                      KwServerException>},
        {"serviceRuntime", serviceFailure("serviceRuntime"),
         &firstMissed<KwServiceJavaRuntimeException, KwServerJavaRuntimeException, KwJavaException,
                      KwServerException>},
        {"serviceSession", serviceFailure("serviceSession"),
         &firstMissed<KwServiceSessionJavaException, KwServiceJavaException, KwServerJavaException,
                      KwJavaException, KwServerException>},
        {"serviceSessionRuntime", serviceFailure("serviceSessionRuntime"),
         &firstMissed<KwServiceSessionJavaRuntimeException, KwServiceJavaRuntimeException,
                      KwServerJavaRuntimeException, KwJavaException, KwServerException>},
        {"missing class", [&] { KwJniUtil::findClass(env, "no/Such"); },
         &firstMissed<KwServerJniSupportException, KwServerException>},
        {"bad UTF-8",
         [] {
             const char* args[] = {"\xC0"};
             int count = 0;
             server->invokeService("echo", 1, args, &count);
         },
         &firstMissed<KwServerIllegalArgumentException, KwServerJniSupportException,
                      KwServerException>},
        {"not a KwUID",
         [&] {
             KwLocalRef<_jstring*> text(env, KwJniUtil::createMethodStringObjectArg(env, "x"));
             KwUID uid(jvm, env, text.get());
         },
         &firstMissed<KwServerJniClassCastException, KwServerJniSupportException,
                      KwServerException>},
        {"timed out",
         [&stalling] {
             const char* args[] = {"sleep"};
             int count = 0;
             stalling.invokeService("stall", 1, args, &count, KwTimeLimit(20));
         },
         &firstMissed<KwServerTimeoutException, KwServerJniSupportException, KwServerException>},
    };
    int status = 0;
    for (const Case& c : cases) {
        const char* missed = c.firstMissed(c.failing);
        std::printf("%s: %s%s\n", c.failure, missed == nullptr ? "caught" : "missed by ",
                    missed == nullptr ? "" : missed);
        status |= missed != nullptr;
    }
    server.reset();
    return status;
}
