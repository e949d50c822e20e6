// A host that links nothing but the library: the VM library must be found
// through the library's own run path.

#include "KwEnv.h"
#include "KwJvm.h"

#include <cstdio>

// Run as: LinkOnlyHost CLASSPATH
int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    KwJvm::setDefaultVMClassPath(argv[1]);
    KwJvm jvm = KwJvm::getDefaultVM();
    KwEnv env(jvm);
    std::printf("attached: %s\n", static_cast<JNIEnv_*>(env) == jvm.getEnv() ? "yes" : "no");
    return 0;
}
