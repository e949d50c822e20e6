#include "KwServerTimeoutException.h"

KwServerTimeoutException::KwServerTimeoutException(const char* message)
    : KwServerJniSupportException(message) {}

KwServerTimeoutException::~KwServerTimeoutException() = default;

KwServerTimeoutException* KwServerTimeoutException::clone() const {
    return new KwServerTimeoutException(*this);
}

const char* KwServerTimeoutException::getClassName() {
    return "KwServerTimeoutException";
}
