/*
 * Copies the service exception on the heap as its own class.
 */
#include "KwServiceJavaException.h"

KwServiceJavaException* KwServiceJavaException::clone() const {
    return new KwServiceJavaException(*this);
}
