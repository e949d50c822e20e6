#ifndef KW_STRING_UTIL_H
#define KW_STRING_UTIL_H

#include "KwJniServerDefs.h"

#include <cstdarg>
#include <memory>

// String helpers used to compose messages and names. Every returned char* is
// allocated with KwPool::newArray and belongs to the caller, who releases it
// with KwPool::deleteArray; copyText alone gives its copy an owner of the
// global array storage. No state; reentrant.
class KW_API KwStringUtil {
public:
    KwStringUtil() = delete;

    // first followed by each further C string; the list ends with a null
    // pointer (pass the null pointer alone to copy first).
    static char* concatStrings(const char* first, ...) __attribute__((sentinel));

    // The same with the further strings as a variable-argument list and their
    // total length (first included) precomputed, as getTotalStrLen gives it.
    // The list is read from a copy, so the caller's position is unchanged.
    // At most totalLength characters are written, so a short total truncates
    // the result instead of overrunning the block.
    static char* concatStrings(const char* first, unsigned int totalLength, va_list args);
    // The same written into `out`, which has room for totalLength
    // characters and a terminator.
    static void concatInto(char* out, unsigned int totalLength, const char* first, va_list args);

    // Length of first plus the lengths of the further strings up to the null
    // pointer, read from a copy of args.
    static unsigned int getTotalStrLen(const char* first, va_list args);

    // A copy of text, or null for null.
    static char* copy(const char* text);
    // A copy of text in the global array storage (new[], released by its
    // owner with delete[]), or null for null: the storage of the library's
    // own texts, which never reach the host's allocator (exception messages
    // and stack traces, the configured class path, the C interface's error
    // texts).
    static std::unique_ptr<char[]> copyText(const char* text);

    // A copy of str with every from replaced by to; str is not changed. The
    // terminator is not searched, so a from of '\0' replaces nothing.
    static char* replace(const char* str, char from, char to);

    // Ends a variable-argument list (after va_start or va_copy) however the
    // scope is left; made right after the list is started.
    struct VaListEnd {
        va_list& list;
        ~VaListEnd() { va_end(list); }
    };
};

#endif
