// kwinvoke: runs one service of a Java deployment server through the library
// and prints each result string on its own line.

#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwWrappedThrowable.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef KW_VERSION
#define KW_VERSION "unknown"
#endif

namespace {

const char JAR_NAME[] = "KwDeploymentServer.jar";

const char USAGE[] =
    "usage: kwinvoke [OPTION...] SERVICE [ARGUMENT...]\n"
    "       kwinvoke [OPTION...] --list | --property NAME | --properties\n"
    "\n"
    "Runs SERVICE of a Java deployment server embedded through the library and\n"
    "prints each result string on its own line (a null string as \"(null)\").\n"
    "\n"
    "  -cp, --class-path PATH   the VM's class path (default: the bundled\n"
    "                           KwDeploymentServer.jar found beside this program)\n"
    "  -c, --configuration NAME the server configuration (default: default)\n"
    "  --server-class CLASS     the server class, '/'-separated (default: the\n"
    "                           bundled server, or its monitored variant)\n"
    "  --factory METHOD         the static factory method of the server class\n"
    "  --context ID             the client context identifier of the call\n"
    "  --buffer MAXCOUNT SIZE   copy the results into MAXCOUNT slots of SIZE bytes,\n"
    "                           then print count, maxStrSize and whether the\n"
    "                           results were cut\n"
    "  --monitored              use the monitored server\n"
    "  --wait                   wait for the service to initialise first (monitored)\n"
    "  --list                   list the services with their states (monitored)\n"
    "  --property NAME          print the VM's system property NAME\n"
    "  --properties             print every system property of the VM\n"
    "  -h, --help               print this help\n"
    "  --version                print the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the call failed (the exception goes to\n"
    "standard error), 2 for bad usage.\n";

struct Options {
    std::string classPath;
    std::string configuration = "default";
    const char* serverClass = nullptr;
    const char* factory = nullptr;
    const char* context = nullptr;
    bool buffer = false;
    int maxCount = 0;
    int strSize = 0;
    bool monitored = false;
    bool wait = false;
    bool list = false;
    const char* property = nullptr;
    bool properties = false;
    const char* service = nullptr;
    std::vector<const char*> arguments;
};

// Bad usage: a one-line hint and exit status 2.
struct UsageError {
    std::string problem;
};

int parseInt(const char* text, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 1000000) {
        throw UsageError{std::string(what) + " must be a number from 0 to 1000000, not \"" + text + "\""};
    }
    return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    int i = 1;
    auto value = [&](const char* option) -> const char* {
        if (i + 1 >= argc) {
            throw UsageError{std::string(option) + " needs a value"};
        }
        return argv[++i];
    };
    for (; i < argc && options.service == nullptr; ++i) {
        const std::string arg = argv[i];
        if (arg == "-cp" || arg == "--class-path") {
            options.classPath = value(argv[i]);
        } else if (arg == "-c" || arg == "--configuration") {
            options.configuration = value(argv[i]);
        } else if (arg == "--server-class") {
            options.serverClass = value(argv[i]);
        } else if (arg == "--factory") {
            options.factory = value(argv[i]);
        } else if (arg == "--context") {
            options.context = value(argv[i]);
        } else if (arg == "--buffer") {
            options.buffer = true;
            options.maxCount = parseInt(value("--buffer"), "MAXCOUNT");
            options.strSize = parseInt(value("--buffer"), "SIZE");
            if (options.strSize < 1) {
                throw UsageError{"SIZE must be at least 1"};
            }
            // The buffer is allocated whole: keep it to a size a host would use.
            if (static_cast<long long>(options.maxCount) * options.strSize > (64LL << 20)) {
                throw UsageError{"MAXCOUNT times SIZE must not exceed 64 MiB"};
            }
        } else if (arg == "--monitored") {
            options.monitored = true;
        } else if (arg == "--wait") {
            options.wait = options.monitored = true;
        } else if (arg == "--list") {
            options.list = options.monitored = true;
        } else if (arg == "--property") {
            options.property = value(argv[i]);
        } else if (arg == "--properties") {
            options.properties = true;
        } else if (arg == "--") {
            if (++i < argc) {
                options.service = argv[i];
            }
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError{"unknown option " + arg};
        } else {
            options.service = argv[i];
        }
    }
    for (; i < argc; ++i) {
        options.arguments.push_back(argv[i]);
    }
    const int actions = (options.service != nullptr) + options.list + (options.property != nullptr) +
                        options.properties;
    if (actions != 1) {
        throw UsageError{actions == 0 ? "no service given"
                                      : "give one of SERVICE, --list, --property, --properties"};
    }
    return options;
}

bool readable(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// The bundled jar, beside this program: in the build tree
// (<build>/tools/kwinvoke, <build>/java/) or in an installation
// (<prefix>/bin/kwinvoke, <prefix>/share/KwJniServer/).
std::string findBundledJar() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string directory(path.data(), static_cast<size_t>(length));
    directory.erase(directory.rfind('/'));
    for (const char* relative : {"/../java/", "/../share/KwJniServer/", "/"}) {
        const std::string candidate = directory + relative + JAR_NAME;
        if (readable(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

void printString(const char* text) {
    std::printf("%s\n", text != nullptr ? text : "(null)");
}

void printAndRelease(char** strings, int count) {
    for (int i = 0; i < count; ++i) {
        printString(strings[i]);
    }
    KwJniUtil::deleteResultStrs(strings, count);
}

void invoke(KwInvocationStringDataServer& server, const Options& options) {
    const char** args = const_cast<const char**>(options.arguments.data());
    const int argCount = static_cast<int>(options.arguments.size());
    if (!options.buffer) {
        int count = 0;
        char** results = options.context != nullptr
                             ? server.invokeService(options.service, options.context, argCount, args, &count)
                             : server.invokeService(options.service, argCount, args, &count);
        printAndRelease(results, count);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(options.maxCount) * static_cast<size_t>(options.strSize) + 1);
    int count = 0;
    int maxStrSize = 0;
    const int whole =
        options.context != nullptr
            ? server.invokeService(options.service, options.context, argCount, args, options.maxCount,
                                   options.strSize, buffer.data(), &count, &maxStrSize)
            : server.invokeService(options.service, argCount, args, options.maxCount, options.strSize,
                                   buffer.data(), &count, &maxStrSize);
    const int copied = count < options.maxCount ? count : options.maxCount;
    for (int i = 0; i < copied; ++i) {
        printString(buffer.data() + static_cast<size_t>(i) * static_cast<size_t>(options.strSize));
    }
    std::printf("count=%d maxStrSize=%d cut=%s\n", count, maxStrSize, whole ? "no" : "yes");
}

void list(KwMonitoredInvocationStringDataServer& server) {
    // Released with deleteResultStrs however the listing ends.
    KwJniUtil::ResultStrs names;
    names.strings = server.getServiceNames(&names.count);
    for (int i = 0; i < names.count; ++i) {
        KwPoolArray state(server.getServiceState(names.strings[i]));
        std::printf("%s %s\n", names.strings[i], state ? state.get() : "(unknown)");
    }
}

// Returns the exit status.
int run(const Options& options) {
    std::unique_ptr<KwInvocationStringDataServer> server;
    KwMonitoredInvocationStringDataServer* monitored = nullptr;
    if (options.monitored) {
        monitored = new KwMonitoredInvocationStringDataServer(options.configuration.c_str(),
                                                              options.serverClass, options.factory);
        server.reset(monitored);
    } else {
        server.reset(new KwInvocationStringDataServer(options.configuration.c_str(), options.serverClass,
                                                      options.factory));
    }
    if (options.property != nullptr) {
        KwPoolArray value(server->getSystemProperty(options.property));
        if (!value) {
            std::fprintf(stderr, "kwinvoke: the system property %s is not set\n", options.property);
            return 1;
        }
        printString(value.get());
    } else if (options.properties) {
        KwPoolArray all(server->getSystemPropertiesList());
        std::fputs(all ? all.get() : "", stdout);
    } else if (options.list) {
        list(*monitored);
    } else {
        if (options.wait) {
            monitored->waitForServiceInitialization(options.service);
        }
        invoke(*server, options);
    }
    return 0;
}

// The exception, its texts and the chain of its source throwables.
void report(KwServerException& e) {
    std::fprintf(stderr, "kwinvoke: %s: %s\n", e.getClassName(), e.getMessage() != nullptr ? e.getMessage() : "");
    if (const char* trace = e.getStackTrace()) {
        std::fprintf(stderr, "%s", trace);
    }
    if (auto* java = dynamic_cast<KwJavaException*>(&e)) {
        std::unique_ptr<KwWrappedThrowable> source(java->getNextSourceThrowable());
        while (source) {
            const char* message = source->getMessage();
            std::fprintf(stderr, "source: %s: %s\n", source->getClassName(), message != nullptr ? message : "");
            source.reset(source->getNextSourceThrowable());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kwinvoke %s (JNI level %s)\n", KW_VERSION, KW_JDK == KW_JDK_11 ? "1.1" : "1.2");
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
    }
    Options options;
    try {
        options = parse(argc, argv);
    } catch (UsageError& e) {
        std::fprintf(stderr, "kwinvoke: %s (see kwinvoke --help)\n", e.problem.c_str());
        return 2;
    }
    if (options.classPath.empty()) {
        options.classPath = findBundledJar();
        if (options.classPath.empty()) {
            std::fprintf(stderr, "kwinvoke: cannot find %s beside this program; give --class-path\n", JAR_NAME);
            return 1;
        }
    }
    try {
        KwJvm::setDefaultVMClassPath(options.classPath.c_str());
        return run(options);
    } catch (KwServerException& e) {
        report(e);
        return 1;
    }
}
