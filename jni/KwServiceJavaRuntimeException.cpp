/*
 * Copies the service runtime exception as its own class.
 */
#include "KwServiceJavaRuntimeException.h"

KwServiceJavaRuntimeException* KwServiceJavaRuntimeException::clone() const {
    return new KwServiceJavaRuntimeException(*this);
}
