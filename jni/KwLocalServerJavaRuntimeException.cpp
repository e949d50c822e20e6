/*
 * Clones onto the heap by copy construction, keeping the runtime exception's own type.
 */
#include "KwLocalServerJavaRuntimeException.h"

KwLocalServerJavaRuntimeException* KwLocalServerJavaRuntimeException::clone() const {
    return new KwLocalServerJavaRuntimeException(*this);
}
