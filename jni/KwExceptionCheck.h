#ifndef KW_EXCEPTION_CHECK_H
#define KW_EXCEPTION_CHECK_H

#include "KwJniServerDefs.h"

#include <jni.h>

class KwJvm;
class KwMessagePieces;

// The way out of KwJvm::checkForException: the check itself is the handle's
// (one ExceptionCheck); a pending throwable comes here to be taken and thrown
// as the native exception that its class maps to. A room of the error model,
// above the VM host: the library's start-up hands throwPending to KwJvm, so
// that the VM host knows no exception class.
class KwExceptionCheck {
public:
    KwExceptionCheck() = delete;

    // Clears the throwable pending on `env` and throws it, with the message
    // joined from `message`. The throw is made in this frame, which takes
    // the place of KwJvm's (a tail call): nothing is left to clean up.
    [[noreturn]] static void throwPending(const KwJvm& jvm, JNIEnv_* env,
                                          const KwMessagePieces& message);
};

#endif
