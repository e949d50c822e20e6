/*
 * Implements the base of the native-side JNI failures, which adds a message to KwServerException.
 */
#include "KwServerJniSupportException.h"

KwServerJniSupportException::KwServerJniSupportException(const char* message) {
    // The base part is already complete, so if this copy fails its destructor still runs.
    setMessage(message);
}

KwServerJniSupportException::~KwServerJniSupportException() = default;

KwServerJniSupportException* KwServerJniSupportException::clone() const {
    return new KwServerJniSupportException(*this);
}

const char* KwServerJniSupportException::getClassName() {
    return "KwServerJniSupportException";
}
