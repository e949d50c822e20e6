/*
 * Copies the runtime exception on the heap as its own class.
 */
#include "KwServerJavaRuntimeException.h"

KwServerJavaRuntimeException* KwServerJavaRuntimeException::clone() const {
    return new KwServerJavaRuntimeException(*this);
}
