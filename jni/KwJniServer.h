#ifndef KW_JNI_SERVER_H
#define KW_JNI_SERVER_H

#include "KwJniServerDefs.h"

#include <cstdint>

// The library's static start-up and shut-down: the class locks must exist
// before any VM handle is made. One static object of this class is built
// when the library is loaded and destroyed when it is unloaded.
class KW_API KwJniServer {
public:
    KwJniServer();
    ~KwJniServer();

    KwJniServer(const KwJniServer&) = delete;
    KwJniServer& operator=(const KwJniServer&) = delete;

    // Idempotent; a host may call it itself before the library's own
    // static start-up has run (for example from its own static objects).
    static void initStatics();
    static void destroyStatics();

private:
    KW_INTERNAL static int32_t _staticsInitialized;
};

#endif
