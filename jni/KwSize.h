#ifndef KW_SIZE_H
#define KW_SIZE_H

#include "KwJniServerDefs.h"

#include <climits>
#include <cstddef>

// Sizes the library computes from a count or a length, checked where they
// are computed: one that its type or its receiver cannot hold is refused,
// never wrapped.
class KwSize {
public:
    KwSize() = delete;

    // The most bytes one KwPool block can have: the pool takes unsigned int.
    static constexpr size_t POOL_MAX = UINT_MAX;

    // count * unit + extra bytes, when that is at most `limit`. Otherwise a
    // KwServerJniSupportException "Cannot allocate <what> of <count>
    // <units>: more than <limit> bytes."
    // Inline, so that the sizes of every call cost a compare, not a call.
    static size_t bytes(size_t count, size_t unit, size_t extra, size_t limit, const char* what,
                        const char* units) {
        // Each step compared before it is taken, so that none can wrap.
        if (limit >= extra && (unit == 0 || count <= (limit - extra) / unit)) {
            return count * unit + extra;
        }
        _refuse(count, what, units, limit);
    }

    // `value` as an int, or INT_MAX where it is larger: for sizes reported
    // through an int, whose largest value then says "at least this".
    static int clampToInt(size_t value) noexcept {
        return value < static_cast<size_t>(INT_MAX) ? static_cast<int>(value) : INT_MAX;
    }

private:
    [[noreturn]] static void _refuse(size_t count, const char* what, const char* units,
                                     size_t limit);
};

#endif
