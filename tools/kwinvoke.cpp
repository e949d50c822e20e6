// kwinvoke: runs one service of a Java deployment server through the library
// and prints each result string on its own line.

#include "KwExceptionReport.h"
#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwServerJniSupportException.h"
#include "KwTimeLimit.h"

#include <jni.h>

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The VM options go into a JavaVMInitArgs block, the JNI 1.2 level's.
#if KW_JDK != KW_JDK_12
#error "kwinvoke is built against the JNI 1.2 library"
#endif

#ifndef KW_VERSION
#define KW_VERSION "unknown"
#endif

namespace {

const char JAR_NAME[] = "KwDeploymentServer.jar";
// Beside the jar: its class-data-sharing archive, made at build or install time.
const char ARCHIVE_NAME[] = "KwDeploymentServer.jsa";
const char CLASS_PATH_OPTION[] = "-Djava.class.path=";

// VM options for a run of one call, chosen by measurement (docs/vm.md), each
// undone by its opposite as a -J option:
// - the first compiler alone, which starts sooner and compiles less: kwinvoke
//   echo x in 0.91-0.96 of the wall time, 0.88-0.90 of the CPU time (JDK 17
//   and 25). Its limit: a service that computes for long runs at that
//   compiler's speed, short of the optimising one's;
// - no performance-data file in /tmp, which the VM otherwise creates and
//   maps at start: 0.95-0.98 of the wall time. Its limit: jps and jstat do not
//   see the process.
const char* const START_OPTIONS[] = {"-XX:TieredStopAtLevel=1", "-XX:-UsePerfData"};

const char USAGE[] =
    "usage: kwinvoke [OPTION...] SERVICE [ARGUMENT...]\n"
    "       kwinvoke [OPTION...] --list | --property NAME | --properties\n"
    "\n"
    "Runs SERVICE of a Java deployment server embedded through the library and\n"
    "prints each result string on its own line (a null string as \"(null)\").\n"
    "\n"
    "  -cp, --class-path PATH   jars and folders ahead of the bundled\n"
    "                           KwDeploymentServer.jar found beside this program,\n"
    "                           which ends the class path (-J-Djava.class.path=\n"
    "                           replaces the whole class path instead; the two\n"
    "                           cannot be combined)\n"
    "  -J OPTION                pass OPTION to the VM (-J-Xmx512m, -J-Dname=value);\n"
    "                           repeatable\n"
    "  -c, --configuration NAME the server configuration (default: default)\n"
    "  --server-class CLASS     the server class, '/'-separated (default: the\n"
    "                           bundled server, or its monitored variant)\n"
    "  --factory METHOD         the static factory method of the server class\n"
    "  --deploy PATH            deploy the server from PATH, a jar or class folder\n"
    "                           that is not on the class path, in a class loader\n"
    "                           of its own (its configuration is looked for there\n"
    "                           alone); repeatable, for several paths\n"
    "  --context ID             the client context identifier of the call\n"
    "  --buffer MAXCOUNT SIZE   copy the results into MAXCOUNT slots of SIZE bytes,\n"
    "                           then print count, maxStrSize and whether the\n"
    "                           results were cut\n"
    "  --time-limit MS          fail the service call with a KwServerTimeoutException\n"
    "                           once MS milliseconds (1 or more) have passed, and\n"
    "                           interrupt the service's Java thread; a service that\n"
    "                           ignores the interrupt does not hold up the exit\n"
    "                           (--wait is not limited)\n"
    "  --monitored              use the monitored server\n"
    "  --wait                   wait for the service to initialise first (monitored)\n"
    "  --list                   list the services with their states (monitored)\n"
    "  --property NAME          print the VM's system property NAME\n"
    "  --properties             print every system property of the VM\n"
    "  --check-archive          say on standard error whether the VM used the\n"
    "                           class-data-sharing archive beside the bundled jar\n"
    "  -h, --help               print this help\n"
    "  --version                print the version\n"
    "\n"
    "A long option's value follows it as the next argument or after '='\n"
    "(--context=ID); a short one's as the next argument or joined to it\n"
    "(-c NAME, -cNAME, -J -Xmx512m, -J-Xmx512m), never after '='. An option\n"
    "with a value, other than -J and --deploy, is given once. Options end at\n"
    "SERVICE or at '--'.\n"
    "\n"
    "Exit status: 0 on success, 1 when the call failed or ran out of time (the\n"
    "exception goes to standard error), 2 for bad usage.\n";

struct Options {
    std::string classPath;
    std::vector<std::string> vmOptions;
    std::string configuration = "default";
    const char* serverClass = nullptr;
    const char* factory = nullptr;
    std::vector<const char*> deployPaths;
    const char* context = nullptr;
    bool buffer = false;
    int maxCount = 0;
    int strSize = 0;
    // Set by --time-limit: the service call is a timed one.
    bool timed = false;
    long long timeLimit = 0;
    bool monitored = false;
    bool wait = false;
    bool list = false;
    const char* property = nullptr;
    bool properties = false;
    bool checkArchive = false;
    bool help = false;
    bool version = false;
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
        throw UsageError{std::string(what) + " must be a number from 0 to 1000000, not \"" + text +
                         "\""};
    }
    return static_cast<int>(value);
}

// A limit below 1 ms is bad usage, as SIZE below 1 is: refused before a VM
// starts, though the library would refuse it too.
long long parseTimeLimit(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno == ERANGE || value < 1) {
        throw UsageError{"MS must be a number from 1 to " + std::to_string(LLONG_MAX) + ", not \"" +
                         text + "\""};
    }
    return value;
}

// Long options without a short form have codes above any character.
enum LongOnly {
    SERVER_CLASS = 256,
    FACTORY,
    DEPLOY,
    CONTEXT,
    BUFFER,
    TIME_LIMIT,
    MONITORED,
    WAIT,
    LIST,
    PROPERTY,
    PROPERTIES,
    CHECK_ARCHIVE,
    VERSION,
};

const option LONG_OPTIONS[] = {
    {"class-path", required_argument, nullptr, 'p'},
    {"configuration", required_argument, nullptr, 'c'},
    {"server-class", required_argument, nullptr, SERVER_CLASS},
    {"factory", required_argument, nullptr, FACTORY},
    {"deploy", required_argument, nullptr, DEPLOY},
    {"context", required_argument, nullptr, CONTEXT},
    {"buffer", required_argument, nullptr, BUFFER},
    {"time-limit", required_argument, nullptr, TIME_LIMIT},
    {"monitored", no_argument, nullptr, MONITORED},
    {"wait", no_argument, nullptr, WAIT},
    {"list", no_argument, nullptr, LIST},
    {"property", required_argument, nullptr, PROPERTY},
    {"properties", no_argument, nullptr, PROPERTIES},
    {"check-archive", no_argument, nullptr, CHECK_ARCHIVE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};
// '+': options end at the service name, so that its arguments may start with
// '-'; ':': a missing value is reported as such.
const char SHORT_OPTIONS[] = "+:c:J:h";

// The usage error for what getopt_long refused (code '?' or ':'); `given` is
// the last argument it read, and optopt the option's code, if it knows one.
UsageError refused(int code, const char* given) {
    const std::string text = given;
    if (code == ':') {
        return UsageError{text + " needs a value"};
    }
    const std::string longName = text.substr(0, text.find('='));
    for (const option& o : LONG_OPTIONS) {
        if (optopt != 0 && o.val == optopt && o.has_arg == no_argument &&
            text.compare(0, 2, "--") == 0) {
            return UsageError{longName + " takes no value"};
        }
    }
    if (optopt != 0) {
        return UsageError{std::string("unknown option -") + static_cast<char>(optopt)};
    }
    return UsageError{"unknown option " + longName};
}

// The short options with a value, and the two spellings of each that work.
struct ShortSpelling {
    const char* name;
    const char* spellings;
};
const ShortSpelling SHORT_SPELLINGS[] = {
    {"-cp", "-cp PATH or --class-path=PATH"},
    {"-c", "-c NAME or --configuration=NAME"},
    {"-J", "-J OPTION or -JOPTION"},
};

// A short option written with '=' would take a value that starts with '='
// (-c=mine, the configuration "=mine"): refused with the spellings that work.
void refuseShortWithEquals(const char* argument) {
    for (const ShortSpelling& s : SHORT_SPELLINGS) {
        const size_t length = std::strlen(s.name);
        if (std::strncmp(argument, s.name, length) == 0 && argument[length] == '=') {
            throw UsageError{std::string(argument) + ": a short option takes no '='; write " +
                             s.spellings};
        }
    }
}

// The name a usage error gives an option that takes one value.
const char* nameOf(int code) {
    if (code == 'p') {
        return "-cp/--class-path";
    }
    if (code == 'c') {
        return "-c/--configuration";
    }
    for (const option& o : LONG_OPTIONS) {
        if (o.val == code) {
            return o.name;
        }
    }
    return "an option";
}

// An option given twice would drop its first value: refused.
void refuseRepeated(std::vector<int>& given, int code) {
    if (code == 'J' || code == DEPLOY || code == 'h' || code == MONITORED || code == WAIT ||
        code == LIST || code == PROPERTIES || code == CHECK_ARCHIVE || code == VERSION) {
        return;  // repeatable, or a flag that repeating changes nothing of
    }
    for (int earlier : given) {
        if (earlier == code) {
            const std::string name = nameOf(code);
            throw UsageError{(code == 'p' || code == 'c' ? name : "--" + name) +
                             " is given twice; give it once"};
        }
    }
    given.push_back(code);
}

bool setsClassPath(const std::string& vmOption) {
    return vmOption.compare(0, sizeof CLASS_PATH_OPTION - 1, CLASS_PATH_OPTION) == 0;
}

// -J-Djava.class.path= replaces the class path that -cp and the bundled jar
// make, so that -cp would be dropped: the pair is refused.
void refuseTwoClassPaths(const Options& options, bool classPathGiven) {
    for (const std::string& vmOption : options.vmOptions) {
        if (classPathGiven && setsClassPath(vmOption)) {
            throw UsageError{
                "-cp and -J-Djava.class.path= cannot be combined: the VM option replaces the "
                "whole class path, -cp and the bundled jar included; give -cp alone (the "
                "bundled jar follows it) or the VM option alone"};
        }
    }
}

Options parse(int argc, char** argv) {
    Options options;
    std::vector<int> given;
    opterr = 0;  // the errors below keep the one-line form
    optind = 1;
    for (;;) {
        if (optind < argc) {
            refuseShortWithEquals(argv[optind]);
        }
        // "-cp" is the JDK's spelling; getopt would read it as -c with the value "p".
        if (optind < argc && std::strcmp(argv[optind], "-cp") == 0) {
            if (optind + 1 >= argc) {
                throw UsageError{"-cp needs a value"};
            }
            refuseRepeated(given, 'p');
            options.classPath = argv[optind + 1];
            optind += 2;
            continue;
        }
        const int code = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (code == -1) {
            break;
        }
        refuseRepeated(given, code);
        switch (code) {
            case 'p':
                options.classPath = optarg;
                break;
            case 'J':
                options.vmOptions.emplace_back(optarg);
                break;
            case 'c':
                options.configuration = optarg;
                break;
            case SERVER_CLASS:
                options.serverClass = optarg;
                break;
            case FACTORY:
                options.factory = optarg;
                break;
            case DEPLOY:
                options.deployPaths.push_back(optarg);
                break;
            case CONTEXT:
                options.context = optarg;
                break;
            case BUFFER: {
                // Two values: MAXCOUNT is getopt's, SIZE the next argument.
                if (optind >= argc) {
                    throw UsageError{"--buffer needs MAXCOUNT and SIZE"};
                }
                options.buffer = true;
                options.maxCount = parseInt(optarg, "MAXCOUNT");
                options.strSize = parseInt(argv[optind++], "SIZE");
                if (options.strSize < 1) {
                    throw UsageError{"SIZE must be at least 1"};
                }
                // The buffer is allocated whole: keep it to a size a host would use.
                if (static_cast<long long>(options.maxCount) * options.strSize > (64LL << 20)) {
                    throw UsageError{"MAXCOUNT times SIZE must not exceed 64 MiB"};
                }
                break;
            }
            case TIME_LIMIT:
                options.timeLimit = parseTimeLimit(optarg);
                options.timed = true;
                break;
            case MONITORED:
                options.monitored = true;
                break;
            case WAIT:
                options.wait = options.monitored = true;
                break;
            case LIST:
                options.list = options.monitored = true;
                break;
            case PROPERTY:
                options.property = optarg;
                break;
            case PROPERTIES:
                options.properties = true;
                break;
            case CHECK_ARCHIVE:
                options.checkArchive = true;
                break;
            case 'h':
                options.help = true;
                return options;
            case VERSION:
                options.version = true;
                return options;
            default:  // '?' or ':'
                throw refused(code, argv[optind - 1]);
        }
    }
    if (optind < argc) {
        options.service = argv[optind++];
    }
    options.arguments.assign(argv + optind, argv + argc);
    refuseTwoClassPaths(options, std::find(given.begin(), given.end(), 'p') != given.end());
    if (!options.deployPaths.empty() &&
        (options.serverClass != nullptr || options.factory != nullptr)) {
        throw UsageError{
            "--deploy cannot be combined with --server-class or --factory: a deployed "
            "server is of the bundled server class"};
    }
    const int actions = (options.service != nullptr) + options.list +
                        (options.property != nullptr) + options.properties;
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

// One invocation, with the time limit when there is one; `args` are those
// of the untimed form.
template <typename... Args>
auto callService(KwInvocationStringDataServer& server, const Options& options, Args... args) {
    if (options.timed) {
        return server.invokeService(args..., KwTimeLimit(options.timeLimit));
    }
    return server.invokeService(args...);
}

void invoke(KwInvocationStringDataServer& server, const Options& options) {
    const char** args = const_cast<const char**>(options.arguments.data());
    const int argCount = static_cast<int>(options.arguments.size());
    if (!options.buffer) {
        int count = 0;
        char** results =
            options.context != nullptr
                ? callService(server, options, options.service, options.context, argCount, args,
                              &count)
                : callService(server, options, options.service, argCount, args, &count);
        printAndRelease(results, count);
        return;
    }
    std::vector<char> buffer(
        static_cast<size_t>(options.maxCount) * static_cast<size_t>(options.strSize) + 1);
    int count = 0;
    int maxStrSize = 0;
    const int whole =
        options.context != nullptr
            ? callService(server, options, options.service, options.context, argCount, args,
                          options.maxCount, options.strSize, buffer.data(), &count, &maxStrSize)
            : callService(server, options, options.service, argCount, args, options.maxCount,
                          options.strSize, buffer.data(), &count, &maxStrSize);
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
    const int pathCount = static_cast<int>(options.deployPaths.size());
    const char* const* paths = options.deployPaths.data();
    if (options.monitored && pathCount > 0) {
        monitored = new KwMonitoredInvocationStringDataServer(options.configuration.c_str(),
                                                              pathCount, paths);
        server.reset(monitored);
    } else if (pathCount > 0) {
        server.reset(
            new KwInvocationStringDataServer(options.configuration.c_str(), pathCount, paths));
    } else if (options.monitored) {
        monitored = new KwMonitoredInvocationStringDataServer(options.configuration.c_str(),
                                                              options.serverClass, options.factory);
        server.reset(monitored);
    } else {
        server.reset(new KwInvocationStringDataServer(options.configuration.c_str(),
                                                      options.serverClass, options.factory));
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

// The class path and the -J options in one block, since the two configuration
// calls (class path, initialisation arguments) replace each other. The VM reads
// the block when the first handle creates it.
class VmInitArgs {
public:
    VmInitArgs(const std::string& classPath, const std::vector<std::string>& vmOptions)
        : _texts{"-Djava.class.path=" + classPath} {
        _texts.insert(_texts.end(), vmOptions.begin(), vmOptions.end());
        for (std::string& text : _texts) {
            _options.push_back(JavaVMOption{&text[0], nullptr});
        }
        _args.version = JNI_VERSION_1_2;
        _args.nOptions = static_cast<jint>(_options.size());
        _args.options = _options.data();
        _args.ignoreUnrecognized = JNI_FALSE;  // a mistyped -J option is an error
    }
    VmInitArgs(const VmInitArgs&) = delete;
    VmInitArgs& operator=(const VmInitArgs&) = delete;

    void* get() { return &_args; }

private:
    std::vector<std::string> _texts;
    std::vector<JavaVMOption> _options;
    JavaVMInitArgs _args;
};

// The user's class path ahead of the bundled jar, which holds the support
// classes of the library and the bundled server; empty when there is neither.
std::string vmClassPath(const std::string& userClassPath, const std::string& bundled) {
    if (userClassPath.empty() || bundled.empty()) {
        return userClassPath + bundled;
    }
    return userClassPath + ":" + bundled;
}

// The bundled jar's class-data-sharing archive, as kwinvoke offers it to the
// VM: only when the class path is that jar alone, since an archive serves only
// the class path it was made with. The VM then maps the classes a run loads
// instead of reading them.
struct ClassArchive {
    enum Offer { NOT_THE_BUNDLED_JAR_ALONE, MISSING, OFFERED };
    Offer offer = NOT_THE_BUNDLED_JAR_ALONE;
    std::string path;
};

ClassArchive findClassArchive(const std::string& classPath, const std::string& bundled,
                              const std::vector<std::string>& vmOptions) {
    ClassArchive archive;
    if (bundled.empty() || classPath != bundled ||
        std::any_of(vmOptions.begin(), vmOptions.end(), setsClassPath)) {
        return archive;
    }
    // The bundled jar's path ends with its name.
    archive.path = bundled.substr(0, bundled.size() - (sizeof JAR_NAME - 1)) + ARCHIVE_NAME;
    archive.offer = readable(archive.path) ? ClassArchive::OFFERED : ClassArchive::MISSING;
    return archive;
}

// A VM that cannot use the archive (another JDK build, a rebuilt jar) ignores
// it; its complaints about it are silenced, and --check-archive tells.
std::vector<std::string> archiveOptions(const ClassArchive& archive) {
    if (archive.offer != ClassArchive::OFFERED) {
        return {};
    }
    return {"-XX:SharedArchiveFile=" + archive.path, "-Xlog:cds*=off"};
}

// The first class that the first handle loads from the bundled jar.
const char FIRST_BUNDLED_CLASS[] = "COM.vantorique.utilities.KwWrappedExceptionSupport";

// Where the VM loaded the classes of a run, as it logs them into a temporary
// file that this object makes and removes (for --check-archive alone). Only
// a class's source tells whether the VM used an archive: a VM may map an
// archive and then refuse it, keeping its pages mapped (Temurin 25, for a jar
// changed since), and java.vm.info reads "sharing" for as long as the JDK's
// own base archive is mapped, which it still is when the VM refuses the
// archive layered on it.
class ClassLoadLog {
public:
    enum class Source { ARCHIVE, ELSEWHERE, UNKNOWN };

    ClassLoadLog() {
        // The log option's syntax keeps ':', ',' and '"' out of the file name.
        const char* folder = std::getenv("TMPDIR");
        if (folder == nullptr || *folder == '\0' || std::strpbrk(folder, ":,\"") != nullptr) {
            folder = "/tmp";
        }
        std::string path = std::string(folder) + "/kwinvoke-class-load-XXXXXX";
        const int fd = mkstemp(&path[0]);
        if (fd >= 0) {
            close(fd);
            _path = path;
        }
    }
    ~ClassLoadLog() {
        if (!_path.empty()) {
            unlink(_path.c_str());
        }
    }
    ClassLoadLog(const ClassLoadLog&) = delete;
    ClassLoadLog& operator=(const ClassLoadLog&) = delete;

    // Lines "<class> source: <source>", appended to the file made above
    // (filecount=0: the VM keeps no older copies).
    std::vector<std::string> vmOptions() const {
        if (_path.empty()) {
            return {};
        }
        return {"-Xlog:class+load=info:file=" + _path + ":none:filecount=0"};
    }

    // The VM writes each line as the class loads.
    Source sourceOf(const char* className) const {
        const char SHARED[] = "shared objects file";
        std::ifstream log(_path);
        const std::string prefix = std::string(className) + " source: ";
        std::string line;
        while (log && std::getline(log, line)) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                return line.compare(prefix.size(), sizeof SHARED - 1, SHARED) == 0
                           ? Source::ARCHIVE
                           : Source::ELSEWHERE;
            }
        }
        return Source::UNKNOWN;
    }

private:
    std::string _path;
};

// One line on standard error: whether the VM uses the archive, and if not, why.
// `log` is that of an archive offered.
void reportClassArchive(const ClassArchive& archive, const ClassLoadLog* log) {
    const char PREFIX[] = "kwinvoke: class-data-sharing archive";
    switch (archive.offer) {
        case ClassArchive::NOT_THE_BUNDLED_JAR_ALONE:
            std::fprintf(stderr, "%s not used: the class path is not the bundled jar alone\n",
                         PREFIX);
            return;
        case ClassArchive::MISSING:
            std::fprintf(stderr, "%s not used: there is no %s\n", PREFIX, archive.path.c_str());
            return;
        case ClassArchive::OFFERED:
            break;
    }
    switch (log->sourceOf(FIRST_BUNDLED_CLASS)) {
        case ClassLoadLog::Source::ARCHIVE:
            std::fprintf(stderr, "%s used: %s\n", PREFIX, archive.path.c_str());
            return;
        case ClassLoadLog::Source::ELSEWHERE:
            std::fprintf(stderr,
                         "%s not used: the VM refused %s (made by another JDK build or for "
                         "another jar; -J-Xlog:cds says why)\n",
                         PREFIX, archive.path.c_str());
            return;
        case ClassLoadLog::Source::UNKNOWN:
            std::fprintf(stderr, "%s: cannot tell whether the VM used %s\n", PREFIX,
                         archive.path.c_str());
            return;
    }
}

// Whether a failure of the first handle means that the VM lacks the support
// classes: the first handle loads them and reports a class it cannot find.
bool lacksSupportClasses(KwServerException& e) {
    const char PREFIX[] = "Cannot find class ";
    // A native exception's message asks no Java, so it cannot fail.
    if (dynamic_cast<KwServerJniSupportException*>(&e) == nullptr) {
        return false;
    }
    const char* message = e.getMessage();
    return message != nullptr && std::strncmp(message, PREFIX, sizeof PREFIX - 1) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (UsageError& e) {
        std::fprintf(stderr, "kwinvoke: %s (see kwinvoke --help)\n", e.problem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kwinvoke %s (JNI level 1.2)\n", KW_VERSION);
        return 0;
    }
    const std::string bundled = findBundledJar();
    const std::string classPath = vmClassPath(options.classPath, bundled);
    if (classPath.empty()) {
        std::fprintf(stderr, "kwinvoke: cannot find %s beside this program; give --class-path\n",
                     JAR_NAME);
        return 1;
    }
    const ClassArchive archive = findClassArchive(classPath, bundled, options.vmOptions);
    // The user's -J options last, so that they win.
    std::vector<std::string> vmOptions(std::begin(START_OPTIONS), std::end(START_OPTIONS));
    const std::vector<std::string> archiveVmOptions = archiveOptions(archive);
    vmOptions.insert(vmOptions.end(), archiveVmOptions.begin(), archiveVmOptions.end());
    std::unique_ptr<ClassLoadLog> classLoadLog;
    if (options.checkArchive && archive.offer == ClassArchive::OFFERED) {
        classLoadLog.reset(new ClassLoadLog);
        const std::vector<std::string> logVmOptions = classLoadLog->vmOptions();
        vmOptions.insert(vmOptions.end(), logVmOptions.begin(), logVmOptions.end());
    }
    vmOptions.insert(vmOptions.end(), options.vmOptions.begin(), options.vmOptions.end());
    VmInitArgs vmInitArgs(classPath, vmOptions);
    bool started = false;
    try {
        KwJvm::setDefaultVMInitArgs(vmInitArgs.get());
        KwJvm jvm = KwJvm::getDefaultVM();
        started = true;
        if (options.checkArchive) {
            reportClassArchive(archive, classLoadLog.get());
            // Gone before the call, which may end the process; the VM goes on
            // writing into the file it has open.
            classLoadLog.reset();
        }
        const int status = run(options);
        // Out before the exit: a VM that a late call or a failed open keeps
        // runs on while the exit destroys its statics, and may still write.
        std::fflush(stdout);
        return status;
    } catch (KwServerException& e) {
        // Its class, texts and sources; a Java failure that cannot describe
        // itself is reported with what can be had.
        KwExceptionReport::print(stderr, e, "kwinvoke: ");
        if (!started && KwJvm::getCreateJavaVMResult() != JNI_OK) {
            const jint result = KwJvm::getCreateJavaVMResult();
            std::fprintf(stderr, "kwinvoke: JNI_CreateJavaVM returned %d, %s\n",
                         static_cast<int>(result), KwJvm::describeJniResult(result));
        } else if (!started && lacksSupportClasses(e)) {
            std::fprintf(stderr,
                         "kwinvoke: the class path must hold %s (-cp keeps the bundled one; "
                         "-J-Djava.class.path replaces it)\n",
                         JAR_NAME);
        }
        return 1;
    }
}
