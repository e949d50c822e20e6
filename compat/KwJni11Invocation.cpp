// The JNI 1.1 invocation interface on a VM that only knows the later levels.
//
// Current VMs refuse a JDK1_1InitArgs block. Linked into a host ahead of the
// VM library, this library stands in for JNI_GetDefaultJavaVMInitArgs and
// JNI_CreateJavaVM: it fills and accepts JNI 1.1 blocks, translates them into
// JavaVMInitArgs and creates the real VM. Blocks of any later level are passed
// to the VM unchanged.

#include "KwJdk11InitArgs.h"

#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);
typedef jint(JNICALL* GetDefaultJavaVMInitArgsFunction)(void*);

// The default class path: the library's own Java side, the bundled
// KwDeploymentServer.jar beside this library (installed under
// <prefix>/share/KwJniServer/, or in the build tree's java/), or none. Not
// the current directory, whose classes would then be loaded by any host
// started there.
const char* defaultClassPath() {
    static const std::string path = [] {
        Dl_info info;
        // An internal function, so that the address is this library's own even
        // where a host interposes the exported ones.
        if (dladdr(reinterpret_cast<void*>(&defaultClassPath), &info) == 0 ||
            info.dli_fname == nullptr) {
            return std::string();
        }
        std::string directory = info.dli_fname;
        directory.erase(directory.rfind('/') + 1);
        for (const char* relative :
             {"../share/KwJniServer/", "../../share/KwJniServer/", "java/"}) {
            const std::string candidate = directory + relative + "KwDeploymentServer.jar";
            if (access(candidate.c_str(), R_OK) == 0) {
                return candidate;
            }
        }
        return std::string();
    }();
    return path.empty() ? nullptr : path.c_str();
}

// The VM library's own definition of `name`. The library is found through
// this library's run path; when the host has loaded it already, dlopen
// returns the loaded one.
void* vmFunction(const char* name) {
    static void* const vmLibrary = dlopen("libjvm.so", RTLD_NOW | RTLD_GLOBAL);
    return vmLibrary != nullptr ? dlsym(vmLibrary, name) : nullptr;
}

bool isJni11Block(const void* args) {
    return args != nullptr && static_cast<const JDK1_1InitArgs*>(args)->version == JNI_VERSION_1_1;
}

// The option texts a JNI 1.1 block stands for. Fields without a counterpart
// in current VMs (checkSource, javaStackSize, disableAsyncGC, debugging,
// debugPort) are not translated; sizes of 0 leave the VM's defaults.
std::vector<std::string> translateOptions(const JDK1_1InitArgs& block) {
    std::vector<std::string> options;
    if (block.classpath != nullptr) {
        options.push_back(std::string("-Djava.class.path=") + block.classpath);
    }
    for (char** property = block.properties; property != nullptr && *property != nullptr;
         ++property) {
        options.push_back(std::string("-D") + *property);
    }
    if (block.nativeStackSize > 0) {
        options.push_back("-Xss" + std::to_string(block.nativeStackSize));
    }
    if (block.minHeapSize > 0) {
        options.push_back("-Xms" + std::to_string(block.minHeapSize));
    }
    if (block.maxHeapSize > 0) {
        options.push_back("-Xmx" + std::to_string(block.maxHeapSize));
    }
    if (block.verifyMode == 0) {
        options.push_back("-XX:-BytecodeVerificationRemote");
    } else if (block.verifyMode == 2) {
        options.push_back("-XX:+BytecodeVerificationLocal");
    }
    if (block.enableClassGC == 0) {
        options.push_back("-Xnoclassgc");
    }
    if (block.enableVerboseGC != 0) {
        options.push_back("-verbose:gc");
    }
    if (block.verbose != 0) {
        options.push_back("-verbose:class");
    }
    return options;
}

void addHook(std::vector<JavaVMOption>& options, const char* name, void* hook) {
    if (hook != nullptr) {
        JavaVMOption option;
        option.optionString = const_cast<char*>(name);
        option.extraInfo = hook;
        options.push_back(option);
    }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    if (!isJni11Block(args)) {
        auto forward = reinterpret_cast<GetDefaultJavaVMInitArgsFunction>(
            vmFunction("JNI_GetDefaultJavaVMInitArgs"));
        return forward != nullptr ? forward(args) : JNI_ERR;
    }
    JDK1_1InitArgs* block = static_cast<JDK1_1InitArgs*>(args);
    std::memset(block, 0, sizeof *block);
    block->version = JNI_VERSION_1_1;
    block->verifyMode = 1;
    block->classpath = const_cast<char*>(defaultClassPath());
    block->enableClassGC = 1;
    return JNI_OK;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    auto create = reinterpret_cast<CreateJavaVMFunction>(vmFunction("JNI_CreateJavaVM"));
    if (create == nullptr) {
        return JNI_ERR;
    }
    if (!isJni11Block(args)) {
        return create(pvm, penv, args);
    }
    const JDK1_1InitArgs& block = *static_cast<const JDK1_1InitArgs*>(args);
    // The VM copies what it needs; the texts only have to outlive the call.
    const std::vector<std::string> texts = translateOptions(block);
    std::vector<JavaVMOption> options;
    for (const std::string& text : texts) {
        JavaVMOption option;
        option.optionString = const_cast<char*>(text.c_str());
        option.extraInfo = nullptr;
        options.push_back(option);
    }
    addHook(options, "vfprintf", reinterpret_cast<void*>(block.vfprintf));
    addHook(options, "exit", reinterpret_cast<void*>(block.exit));
    addHook(options, "abort", reinterpret_cast<void*>(block.abort));

    JavaVMInitArgs modern;
    modern.version = JNI_VERSION_1_2;
    modern.nOptions = static_cast<jint>(options.size());
    modern.options = options.empty() ? nullptr : options.data();
    modern.ignoreUnrecognized = JNI_FALSE;
    return create(pvm, penv, &modern);
}

}  // extern "C"
