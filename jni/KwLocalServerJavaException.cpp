/*
 * Clones with the copy constructor, so the copy keeps this exact type.
 */
#include "KwLocalServerJavaException.h"

KwLocalServerJavaException* KwLocalServerJavaException::clone() const {
    return new KwLocalServerJavaException(*this);
}
