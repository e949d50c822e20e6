#include "KwSize.h"

#include "KwPool.h"
#include "KwServerJniSupportException.h"
#include "KwStringUtil.h"

#include <cstdio>

size_t KwSize::bytes(size_t count, size_t unit, size_t extra, size_t limit, const char* what,
                     const char* units) {
    // Each step compared before it is taken, so that none can wrap.
    if (limit >= extra && (unit == 0 || count <= (limit - extra) / unit)) {
        return count * unit + extra;
    }
    char countText[32];
    std::snprintf(countText, sizeof countText, "%zu", count);
    char limitText[32];
    std::snprintf(limitText, sizeof limitText, "%zu", limit);
    KwPoolArray message(KwStringUtil::concatStrings("Cannot allocate ", what, " of ", countText,
                                                    " ", units, ": more than ", limitText,
                                                    " bytes.", nullptr));
    throw KwServerJniSupportException(message.get());
}
