#include "kwjni_vm.h"

#include "kwjni_error.h"

#include <KwJniServer/KwServerJniSupportException.h>

#include <jni.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kwcapi {
namespace {

constexpr const char* CLASS_PATH_OPTION = "-Djava.class.path=";
constexpr const char* BUNDLED_JAR = "KwDeploymentServer.jar";

// What the host asked for, and the block the VM is to be created from.
struct VmInitArgs {
    std::vector<std::string> texts;
    std::vector<JavaVMOption> options;
    JavaVMInitArgs args;
};

struct VmSettings {
    std::optional<std::string> classPath;
    std::vector<std::string> options;
};

std::mutex settingsLock;
VmSettings settings;
// Replaced only once KwJvm has taken the next block, so that the block a VM
// may still be created from stays valid.
std::unique_ptr<VmInitArgs> installedArgs;

bool setsClassPath(const std::string& option) {
    return option.compare(0, std::strlen(CLASS_PATH_OPTION), CLASS_PATH_OPTION) == 0;
}

bool isFile(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// The bundled jar beside this library: java/ in a build tree, the package's
// data folder once installed. Empty when neither holds it.
std::string bundledJar() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundledJar), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::unique_ptr<char, decltype(&std::free)> library(realpath(info.dli_fname, nullptr),
                                                        &std::free);
    if (!library) {
        return std::string();
    }
    std::string folder(library.get());
    folder.erase(folder.find_last_of('/') + 1);
    for (const std::string& jar :
         {folder + "java/" + BUNDLED_JAR, folder + KW_DATA_FROM_LIBRARY_DIR + "/" + BUNDLED_JAR}) {
        if (isFile(jar)) {
            return jar;
        }
    }
    return std::string();
}

// The class path first, then -Xrs, which leaves SIGINT, SIGTERM, SIGHUP and
// SIGQUIT to the host, then the host's options, so that one of them
// (-XX:-ReduceSignalUsage) can take the VM's own handling back.
std::unique_ptr<VmInitArgs> initArgsOf(const VmSettings& wanted) {
    std::unique_ptr<VmInitArgs> made(new VmInitArgs);
    bool optionsSetClassPath = false;
    for (const std::string& option : wanted.options) {
        optionsSetClassPath = optionsSetClassPath || setsClassPath(option);
    }
    if (!optionsSetClassPath) {
        const std::string classPath = wanted.classPath ? *wanted.classPath : bundledJar();
        if (!classPath.empty()) {
            made->texts.push_back(CLASS_PATH_OPTION + classPath);
        }
    }
    made->texts.emplace_back("-Xrs");
    made->texts.insert(made->texts.end(), wanted.options.begin(), wanted.options.end());
    for (std::string& text : made->texts) {
        made->options.push_back(JavaVMOption{&text[0], nullptr});
    }
    made->args.version = JNI_VERSION_1_2;
    made->args.nOptions = static_cast<jint>(made->options.size());
    made->args.options = made->options.data();
    made->args.ignoreUnrecognized = JNI_FALSE;  // a mistyped option is an error
    return made;
}

// Hands KwJvm the block for `wanted`, which becomes the settings; refused as
// KwJvm refuses once a VM exists, the settings unchanged. Under settingsLock.
void install(VmSettings wanted) {
    std::unique_ptr<VmInitArgs> made = initArgsOf(wanted);
    KwJvm::setDefaultVMInitArgs(&made->args);
    installedArgs = std::move(made);
    settings = std::move(wanted);
}

// Runs `body`, which may create the VM; a VM that cannot be created is
// reported with the VM's own reason beside "Can't create Java VM.", since a
// C host has no other way to ask for it.
template <typename Body>
auto creatingVm(Body body) -> decltype(body()) {
    try {
        return body();
    } catch (KwServerJniSupportException& e) {
        const jint result = KwJvm::getCreateJavaVMResult();
        const char* message = e.getMessage();
        if (result == JNI_OK || message == nullptr ||
            std::strcmp(message, "Can't create Java VM.") != 0) {
            throw;
        }
        const std::string reason = std::string(message) + " JNI_CreateJavaVM returned " +
                                   std::to_string(result) + ", " +
                                   KwJvm::describeJniResult(result) + ".";
        throw KwServerJniSupportException(reason.c_str());
    }
}

const KwJvm* makeProcessVm() {
    {
        // A VM that runs already, or one the host configured through the
        // C++ interface, is used as it is.
        std::lock_guard<std::mutex> lock(settingsLock);
        if (!KwJvm::isDefaultVMConfigured()) {
            install(settings);
        }
    }
    return new KwJvm(creatingVm([] { return KwJvm::getDefaultVM(); }));
}

}  // namespace

void setVmClassPath(const char* function, const char* classPath) {
    if (classPath != nullptr) {
        checkText(classPath, "the class path");
    }
    std::lock_guard<std::mutex> lock(settingsLock);
    VmSettings wanted = settings;
    for (const std::string& option : wanted.options) {
        require(classPath == nullptr || !setsClassPath(option), function,
                "the VM options set a class path already (-Djava.class.path=); give it one way.");
    }
    if (classPath != nullptr) {
        wanted.classPath = classPath;
    } else {
        wanted.classPath.reset();
    }
    install(std::move(wanted));
}

void setVmOptions(const char* function, int count, const char* const* options) {
    require(count >= 0, function, "count is negative.");
    require(count == 0 || options != nullptr, function, "options is NULL.");
    VmSettings wanted;
    for (int i = 0; i < count; ++i) {
        require(options[i] != nullptr, function, "an option is NULL.");
        checkText(options[i], "VM option", i + 1);
        wanted.options.emplace_back(options[i]);
    }
    std::lock_guard<std::mutex> lock(settingsLock);
    wanted.classPath = settings.classPath;
    for (const std::string& option : wanted.options) {
        require(!wanted.classPath || !setsClassPath(option), function,
                "kw_vm_set_class_path set the class path already; give it one way.");
    }
    install(std::move(wanted));
}

const KwJvm& processVm() {
    // Never released: a release at exit would tear the VM down there.
    static const KwJvm* const vm = makeProcessVm();
    return *vm;
}

}  // namespace kwcapi
