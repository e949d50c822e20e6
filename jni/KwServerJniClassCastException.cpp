/*
 * Gives wrong-type failures, such as those of the wrapper constructors, their own class name and
 * clone; the message is handled by the base classes.
 */
#include "KwServerJniClassCastException.h"

KwServerJniClassCastException::KwServerJniClassCastException(const char* message)
    : KwServerJniSupportException(message) {}

KwServerJniClassCastException::~KwServerJniClassCastException() = default;

KwServerJniClassCastException* KwServerJniClassCastException::clone() const {
    return new KwServerJniClassCastException(*this);
}

const char* KwServerJniClassCastException::getClassName() {
    return "KwServerJniClassCastException";
}
