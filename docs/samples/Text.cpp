// Text across the boundary: UTF-8 in and out, a result cut between
// characters, and bytes that are not UTF-8 refused.
//
// Run as: Text /path/to/KwDeploymentServer.jar

#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwServerException.h>
#include <KwJniServer/KwServerIllegalArgumentException.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: Text /path/to/KwDeploymentServer.jar\n");
        return 2;
    }
    try {
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwInvocationStringDataServer server("default");
        // [snippet:text]
        // "Grüße 😀" in UTF-8, and the same text as it comes back, cut to fit.
        const char* args[] = {
            "Gr\xc3\xbc\xc3\x9f"
            "e \xf0\x9f\x98\x80"};
        char slot[9];
        int count = 0;
        int maxStrSize = 0;
        const int whole =
            server.invokeService("echo", 1, args, 1, sizeof slot, slot, &count, &maxStrSize);
        // whole is 0, slot holds "Grüße " (8 bytes): the emoji's four bytes did not
        // fit, and none of them is there. maxStrSize is 13.
        std::printf("whole=%d maxStrSize=%d slot=\"%s\"\n", whole, maxStrSize, slot);

        const char* bad[] = {"fine", "caf\xe9"};  // Latin-1, not UTF-8
        try {
            server.invokeService("echo", 2, bad, &count);
        } catch (KwServerIllegalArgumentException& e) {
            std::printf("%s\n", e.getMessage());
        }
        // [end:text]
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
