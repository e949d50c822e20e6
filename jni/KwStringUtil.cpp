#include "KwStringUtil.h"

#include "KwPool.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Sizes are unsigned int throughout the pool, so a length that does not fit
// cannot be allocated; report it as the allocation failure it is.
unsigned int addLength(unsigned int total, std::size_t length) {
    if (length > UINT_MAX - total) {
        throw std::bad_array_new_length();
    }
    return total + static_cast<unsigned int>(length);
}

char* newBlock(unsigned int length) {
    if (length == UINT_MAX) {
        throw std::bad_array_new_length();
    }
    return static_cast<char*>(KwPool::newArray(length + 1));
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
    unsigned int room = totalLength;
    va_list copy;
    va_copy(copy, args);
    VaListEnd end{copy};
    for (const char* s = first; s != nullptr && room > 0; s = va_arg(copy, const char*)) {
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

unsigned int KwStringUtil::getTotalStrLen(const char* first, va_list args) {
    va_list copy;
    va_copy(copy, args);
    VaListEnd end{copy};
    unsigned int total = 0;
    for (const char* s = first; s != nullptr; s = va_arg(copy, const char*)) {
        total = addLength(total, std::strlen(s));
    }
    return total;
}

char* KwStringUtil::replace(const char* str, char from, char to) {
    std::size_t length = std::strlen(str);
    char* result = newBlock(addLength(0, length));
    std::memcpy(result, str, length + 1);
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
