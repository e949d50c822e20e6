/*
 * Copies the session exception on the heap as its own class.
 */
#include "KwServiceSessionJavaException.h"

KwServiceSessionJavaException* KwServiceSessionJavaException::clone() const {
    return new KwServiceSessionJavaException(*this);
}
