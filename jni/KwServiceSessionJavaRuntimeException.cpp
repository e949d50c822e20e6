/*
 * Copies the session runtime exception as its own class.
 */
#include "KwServiceSessionJavaRuntimeException.h"

KwServiceSessionJavaRuntimeException* KwServiceSessionJavaRuntimeException::clone() const {
    return new KwServiceSessionJavaRuntimeException(*this);
}
