// The default VM's handles: counted, the last one tears the VM down, and the
// VM cannot be made a second time in the same process.
//
// Run as: VmLifetime /path/to/KwDeploymentServer.jar

#include "KwExceptionReport.h"
#include "KwJvm.h"
#include "KwServerException.h"
#include "KwServerJniSupportException.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    try {
        // [snippet:handles]
        KwJvm::setDefaultVMClassPath(argv[1]);
        {
            KwJvm first = KwJvm::getDefaultVM();   // creates the VM on this thread
            KwJvm second = KwJvm::getDefaultVM();  // counts one more handle
            KwJvm copy = first;                    // so does a copy
            std::printf("one VM: %s\n", first.getVM() == second.getVM() ? "yes" : "no");
            try {
                KwJvm::setDefaultVMClassPath("/elsewhere.jar");
            } catch (KwServerJniSupportException& e) {
                // Configuration is refused while a handle exists.
                std::printf("%s\n", e.getMessage());
            }
        }  // the last handle goes: the VM is destroyed, here on its own thread
        try {
            KwJvm again = KwJvm::getDefaultVM();
        } catch (KwServerJniSupportException& e) {
            // HotSpot refuses to create a second VM in one process.
            std::printf("%s\n", e.getMessage());
        }
        // [end:handles]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
