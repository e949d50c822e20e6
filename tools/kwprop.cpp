// kwprop: prints system properties of a Java VM embedded through the library.
//
//   kwprop [--class-path PATH] [NAME...]
//
// With names, prints "NAME=VALUE" for each; without, the whole list. The
// class path defaults to the bundled deployment server jar.

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns command-line arguments into a class path and a list of property names, then queries the
// default Java VM and prints the results. The class path is settled first, either from the option
// or by searching near the executable, and is handed to KwJvm before the VM is requested. Results
// go to stdout and diagnostics to stderr, so output can be piped while the exit code reports
// failure.
const char JAR_NAME[] = "KwDeploymentServer.jar";

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: kwprop [--class-path PATH] [NAME...]\n"
                 "Prints the named system properties of the embedded Java VM as NAME=VALUE,\n"
                 "or every property when no name is given.\n");
}

bool exists(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// The bundled jar, looked up beside this program: in the build tree
// (<build>/tools/kwprop, <build>/java/) or in an installation
// (<prefix>/bin/kwprop, <prefix>/share/KwJniServer/).
std::string findBundledJar() {
    std::vector<char> path(4096);
    // readlink does not add a terminating null, so the string below is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string directory(path.data(), static_cast<size_t>(length));
    // Drops the last slash and the program name: /b/tools/kwprop becomes /b/tools, and the first
    // candidate is then /b/tools/../java/ plus the jar name.
    directory.erase(directory.rfind('/'));
    for (const char* relative : {"/../java/", "/../share/KwJniServer/", "/"}) {
        const std::string candidate = directory + relative + JAR_NAME;
        if (exists(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

// A null conversion result yields an empty string, so callers can use c_str() without a check.
std::string toString(JNIEnv_* env, _jstring* string) {
    KwPoolArray chars(KwJniUtil::createUTFString(env, string));
    return chars ? std::string(chars.get()) : std::string();
}

// Returns the process exit code.
int printProperties(const std::vector<const char*>& names) {
    KwJvm jvm = KwJvm::getDefaultVM();
    KwEnv env(jvm);
    if (names.empty()) {
        KwLocalRef<_jstring*> list(env, jvm.getSystemPropertiesList(env));
        std::fputs(toString(env, list.get()).c_str(), stdout);
        return 0;
    }
    int status = 0;
    for (const char* name : names) {
        KwLocalRef<_jstring*> javaName(env, KwJniUtil::createMethodStringObjectArg(env, name));
        KwLocalRef<_jstring*> value(env, jvm.getSystemProperty(env, javaName.get()));
        if (value) {
            std::printf("%s=%s\n", name, toString(env, value.get()).c_str());
        } else {
            // An unset name does not stop the loop; later names are still printed, and the final
            // status stays 1.
            std::fprintf(stderr, "kwprop: %s is not set\n", name);
            status = 1;
        }
    }
    return status;
}

}  // namespace

// Exits with 2 for a bad command line, and with 1 for a missing jar, an unset property or a
// KwServerException.
int main(int argc, char** argv) {
    std::string classPath;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--class-path") == 0 || std::strcmp(argv[i], "-cp") == 0) {
            // Steps onto the value; if none is left, argv[i - 1] is the option itself, as typed.
            if (++i == argc) {
                std::fprintf(stderr, "kwprop: %s needs a value (see --help)\n", argv[i - 1]);
                return 2;
            }
            classPath = argv[i];
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "kwprop: unknown option %s (see --help)\n", argv[i]);
            return 2;
        } else {
            names.push_back(argv[i]);
        }
    }
    // An explicitly empty class path also lands here and triggers the search.
    if (classPath.empty()) {
        classPath = findBundledJar();
        if (classPath.empty()) {
            std::fprintf(stderr, "kwprop: cannot find %s; give --class-path\n", JAR_NAME);
            return 1;
        }
    }
    try {
        // Must precede printProperties, which obtains the default VM. The string outlives both
        // calls, so the pointer stays valid throughout.
        KwJvm::setDefaultVMClassPath(classPath.c_str());
        return printProperties(names);
    } catch (KwServerException& e) {
        std::fprintf(stderr, "kwprop: %s\n", e.toString());
        return 1;
    }
}
