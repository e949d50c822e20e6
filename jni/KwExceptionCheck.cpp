#include "KwExceptionCheck.h"

#include "KwJavaFailure.h"
#include "KwJvm.h"
#include "KwMessagePieces.h"

void KwExceptionCheck::throwPending(const KwJvm& jvm, JNIEnv_* env,
                                    const KwMessagePieces& message) {
    // The parts are taken out of their owner first, so that the throw has
    // nothing to clean up.
    const KwJavaFailure::Parts failure = KwJavaFailure::take(jvm, env, message).release();
    KwJavaFailure::throwParts(failure);
}
