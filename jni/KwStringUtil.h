#ifndef KW_STRING_UTIL_H
#define KW_STRING_UTIL_H

#include "KwJniServerDefs.h"

#include <cstdarg>
#include <memory>
#include <type_traits>
#include <utility>

// String helpers used to compose messages and names. Every returned char* is
// allocated with KwPool::newArray and belongs to the caller, who releases it
// with KwPool::deleteArray; copyText alone gives its copy an owner of the
// global array storage. No state; reentrant.
class KW_API KwStringUtil {
    // Whether the arguments after `first` are those of the list form of
    // concatStrings: a length and a variable-argument list. (va_list is told
    // by overload resolution, unevaluated: its attributes do not survive as
    // a template argument.)
    static std::true_type _isList(va_list);
    static std::false_type _isList(...);
    template <typename Length, typename List>
    static constexpr bool _isListForm(int) {
        return std::is_integral_v<Length> && decltype(_isList(std::declval<List&>()))::value;
    }
    template <typename...>
    static constexpr bool _isListForm(long) {
        return false;
    }
    // The typed form's texts, up to the first null pointer (the array ends
    // with one).
    // Exported: the typed concatStrings is inline.
    static char* _concatList(const char* const* texts);

public:
    KwStringUtil() = delete;

    // first followed by each further C string; the list ends with a null
    // pointer (pass the null pointer alone to copy first).
    //
    // The typed form below is chosen for every call with strings after
    // `first`, so this one is left for a call with none, which its sentinel
    // check refuses (a warning: an error where warnings are), and for
    // callers that take its address.
    static char* concatStrings(const char* first, ...) __attribute__((sentinel));

    // Whether a value of type T is taken as a C string: a char pointer or
    // array, or nullptr.
    template <typename T>
    static constexpr bool isText =
        std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*> ||
        std::is_null_pointer_v<T>;

    // The same, typed: C strings only, each read as one, up to the first
    // null one (the nullptr that ends the list is taken as that). Any other
    // type is refused at compile time, a Java string too: it has no
    // characters without an environment. The arguments of the list form
    // below, a length and a list, go to that form.
    template <typename... Texts, typename = std::enable_if_t<!_isListForm<Texts...>(0)>>
    static char* concatStrings(const char* first, const Texts&... rest) {
        static_assert((isText<Texts> && ...), "concatStrings joins C strings (const char*) only");
        const char* const texts[] = {first, rest..., nullptr};
        return _concatList(texts);
    }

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
