/*
 * Builds and throws the refusal for KwSize::bytes, whose inline compare comes here only when a
 * size does not fit its limit.
 */
#include "KwSize.h"

#include "KwPool.h"
#include "KwServerJniSupportException.h"
#include "KwStringUtil.h"

#include <cstdio>

void KwSize::_refuse(size_t count, const char* what, const char* units, size_t limit) {
    // 32 characters hold any 64-bit size_t: at most 20 digits and the terminator.
    char countText[32];
    std::snprintf(countText, sizeof countText, "%zu", count);
    char limitText[32];
    std::snprintf(limitText, sizeof limitText, "%zu", limit);
    KwPoolArray message(KwStringUtil::concatStrings("Cannot allocate ", what, " of ", countText,
                                                    " ", units, ": more than ", limitText,
                                                    " bytes.", nullptr));
    throw KwServerJniSupportException(message.get());
}
