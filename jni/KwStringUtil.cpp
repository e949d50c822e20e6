#include "KwStringUtil.h"

#include "KwPool.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Sizes are unsigned int throughout the pool, so a length that does not fit
// cannot be allocated; report it as the allocation failure it is.
unsigned int addLength(unsigned int total, std::size_t length) {
    // Compared by subtraction, since the sum itself could wrap: with total at UINT_MAX - 2, a
    // length of 2 passes and 3 throws.
    if (length > UINT_MAX - total) {
        throw std::bad_array_new_length();
    }
    return total + static_cast<unsigned int>(length);
}

char* newBlock(unsigned int length) {
    // Here length + 1 would wrap to 0 and leave no room for the terminator.
    if (length == UINT_MAX) {
        throw std::bad_array_new_length();
    }
    return static_cast<char*>(KwPool::newArray(length + 1));
}

// The one walk of the texts, `first` and then each that `next` gives up to a
// null one: the list forms read them from a variable-argument list, the
// typed form from an array.
template <typename Next>
unsigned int lengthOf(const char* first, Next next) {
    unsigned int total = 0;
    for (const char* s = first; s != nullptr; s = next()) {
        total = addLength(total, std::strlen(s));
    }
    return total;
}

// Writes at most `room` characters of the texts and a terminator.
template <typename Next>
void copyInto(char* out, unsigned int room, const char* first, Next next) {
    for (const char* s = first; s != nullptr && room > 0; s = next()) {
        std::size_t length = std::strlen(s);
        if (length > room) {
            length = room;
        }
        std::memcpy(out, s, length);
        out += length;
        room -= static_cast<unsigned int>(length);
    }
    *out = '\0';
}

}  // namespace

char* KwStringUtil::concatStrings(const char* first, ...) {
    va_list args;
    va_start(args, first);
    VaListEnd end{args};
    return concatStrings(first, getTotalStrLen(first, args), args);
}

char* KwStringUtil::concatStrings(const char* first, unsigned int totalLength, va_list args) {
    char* result = newBlock(totalLength);
    concatInto(result, totalLength, first, args);
    return result;
}

void KwStringUtil::concatInto(char* out, unsigned int totalLength, const char* first,
                              va_list args) {
    va_list copy;
    va_copy(copy, args);
    VaListEnd end{copy};
    copyInto(out, totalLength, first, [&copy] { return va_arg(copy, const char*); });
}

unsigned int KwStringUtil::getTotalStrLen(const char* first, va_list args) {
    va_list copy;
    va_copy(copy, args);
    VaListEnd end{copy};
    return lengthOf(first, [&copy] { return va_arg(copy, const char*); });
}

char* KwStringUtil::_concatList(const char* const* texts) {
    const auto after = [texts] { return [next = texts + 1]() mutable { return *next++; }; };
    const unsigned int length = lengthOf(texts[0], after());
    char* result = newBlock(length);
    copyInto(result, length, texts[0], after());
    return result;
}

char* KwStringUtil::replace(const char* str, char from, char to) {
    std::size_t length = std::strlen(str);
    char* result = newBlock(addLength(0, length));
    std::memcpy(result, str, length + 1);
    // strchr finds the terminator when asked for '\0', so the next search would start past the
    // block.
    if (from != '\0') {
        for (char* p = std::strchr(result, from); p != nullptr; p = std::strchr(p + 1, from)) {
            *p = to;
        }
    }
    return result;
}

std::unique_ptr<char[]> KwStringUtil::copyText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

char* KwStringUtil::copy(const char* text) {
    return text != nullptr ? concatStrings(text, static_cast<const char*>(nullptr)) : nullptr;
}
