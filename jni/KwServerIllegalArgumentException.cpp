/*
 * Gives illegal-argument failures their own class name and a clone of the same class; storing the
 * message is left to the base classes.
 */
#include "KwServerIllegalArgumentException.h"

KwServerIllegalArgumentException::KwServerIllegalArgumentException(const char* message)
    : KwServerJniSupportException(message) {}

KwServerIllegalArgumentException::~KwServerIllegalArgumentException() = default;

KwServerIllegalArgumentException* KwServerIllegalArgumentException::clone() const {
    return new KwServerIllegalArgumentException(*this);
}

const char* KwServerIllegalArgumentException::getClassName() {
    // The inherited toString puts this before the message: "bad port" gives
    // "KwServerIllegalArgumentException: bad port".
    return "KwServerIllegalArgumentException";
}
