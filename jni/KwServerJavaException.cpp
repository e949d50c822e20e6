/*
 * Copies the exception as its own class, whatever pointer type the caller holds.
 */
#include "KwServerJavaException.h"

KwServerJavaException* KwServerJavaException::clone() const {
    return new KwServerJavaException(*this);
}
