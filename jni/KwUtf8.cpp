#include "KwUtf8.h"

#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

typedef unsigned char Byte;

bool isContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

// Eight bytes at once, all of them ASCII: the common case costs one test.
bool isAsciiWord(const Byte* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

[[noreturn]] void refuse(const char* what, int number, const char* reason, size_t offset) {
    char numberText[16] = "";
    if (number > 0) {
        std::snprintf(numberText, sizeof numberText, " %d", number);
    }
    char offsetText[32];
    std::snprintf(offsetText, sizeof offsetText, "%zu", offset);
    KwPoolArray message(KwStringUtil::concatStrings("Invalid UTF-8 in ", what, numberText, ": ",
                                                    reason, " at byte ", offsetText, ".", nullptr));
    throw KwServerIllegalArgumentException(message.get());
}

// One character read by the scan.
struct Character {
    uint32_t value;
    size_t length;  // in bytes
};

// The character whose lead byte is at `i`, or a refusal.
Character readCharacter(const Byte* s, size_t n, size_t i, const char* what, int number) {
    const Byte lead = s[i];
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC0) {
        refuse(what, number, "a stray continuation byte", i);
    }
    if (lead > 0xF4) {
        refuse(what, number, "a byte that never occurs in UTF-8", i);
    }
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    static const uint32_t LEAD_BITS[] = {0, 0, 0x1F, 0x0F, 0x07};
    static const uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t value = lead & LEAD_BITS[length];
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= n || !isContinuation(s[i + k])) {
            refuse(what, number, "a truncated sequence", i);
        }
        value = (value << 6) | (s[i + k] & 0x3F);
    }
    // C0 80 is the VM's own form of U+0000, which a C string cannot hold.
    if (value < SMALLEST[length] && !(length == 2 && value == 0)) {
        refuse(what, number, "an overlong form", i);
    }
    if (value > 0x10FFFF) {
        refuse(what, number, "a code point above U+10FFFF", i);
    }
    return {value, length};
}

bool isHighSurrogate(uint32_t value) {
    return value >= 0xD800 && value <= 0xDBFF;
}

bool isSurrogate(uint32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

// Checks the whole text and returns how many four-byte characters it holds,
// each of which the VM's form writes in two more bytes.
size_t countFourByteCharacters(const Byte* s, size_t n, const char* what, int number) {
    size_t fourByte = 0;
    size_t i = 0;
    for (;;) {
        while (i + 8 <= n && isAsciiWord(s + i)) {
            i += 8;
        }
        if (i >= n) {
            return fourByte;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Character c = readCharacter(s, n, i, what, number);
        if (isSurrogate(c.value)) {
            // Only a pair, as the VM writes it, means a character.
            if (!isHighSurrogate(c.value) || i + 3 >= n || s[i + 3] != 0xED) {
                refuse(what, number, "a lone surrogate", i);
            }
            const Character low = readCharacter(s, n, i + 3, what, number);
            if (!isSurrogate(low.value) || isHighSurrogate(low.value)) {
                refuse(what, number, "a lone surrogate", i);
            }
            i += 6;
            continue;
        }
        if (c.length == 4) {
            ++fourByte;
        }
        i += c.length;
    }
}

char* putThreeBytes(char* out, uint32_t unit) {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    return out;
}

// Copies checked text, writing each four-byte character as a surrogate pair.
void writeJavaForm(const Byte* s, size_t n, char* out) {
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0xF0) {
            *out++ = static_cast<char>(s[i++]);
            continue;
        }
        const uint32_t value = (((s[i] & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) |
                                ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu)) -
                               0x10000;
        out = putThreeBytes(out, 0xD800 + (value >> 10));
        out = putThreeBytes(out, 0xDC00 + (value & 0x3FF));
        i += 4;
    }
    *out = '\0';
}

uint32_t threeByteValue(const Byte* s) {
    return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
}

}  // namespace

KwUtf8::JavaForm::JavaForm(const char* text, const char* what, int number) : _chars(text) {
    const Byte* bytes = reinterpret_cast<const Byte*>(text);
    const size_t length = std::strlen(text);
    const size_t fourByte = countFourByteCharacters(bytes, length, what, number);
    if (fourByte == 0) {
        return;
    }
    _copy.reset(new char[length + 2 * fourByte + 1]);
    writeJavaForm(bytes, length, _copy.get());
    _chars = _copy.get();
}

size_t KwUtf8::toStandardInPlace(char* text, size_t length) noexcept {
    // Every surrogate, paired or not, is written with the lead byte ED; text
    // without one is already UTF-8.
    char* first = static_cast<char*>(std::memchr(text, 0xED, length));
    if (first == nullptr) {
        return length;
    }
    Byte* const s = reinterpret_cast<Byte*>(text);
    size_t in = static_cast<size_t>(first - text);
    size_t out = in;
    while (in < length) {
        const Byte b = s[in];
        if (b != 0xED || in + 2 >= length || s[in + 1] < 0xA0) {
            s[out++] = b;
            ++in;
            continue;
        }
        const uint32_t unit = threeByteValue(s + in);
        if (isHighSurrogate(unit) && in + 5 < length && s[in + 3] == 0xED && s[in + 4] >= 0xB0) {
            const uint32_t value =
                0x10000 + ((unit - 0xD800) << 10) + (threeByteValue(s + in + 3) - 0xDC00);
            s[out++] = static_cast<Byte>(0xF0 | (value >> 18));
            s[out++] = static_cast<Byte>(0x80 | ((value >> 12) & 0x3F));
            s[out++] = static_cast<Byte>(0x80 | ((value >> 6) & 0x3F));
            s[out++] = static_cast<Byte>(0x80 | (value & 0x3F));
            in += 6;
        } else {
            // A lone surrogate is no character: U+FFFD, in as many bytes.
            s[out++] = 0xEF;
            s[out++] = 0xBF;
            s[out++] = 0xBD;
            in += 3;
        }
    }
    return out;
}

size_t KwUtf8::wholeCharacterPrefix(const char* text, size_t length, size_t limit) noexcept {
    if (length <= limit) {
        return length;
    }
    // The byte at `limit` is the first left out: while it continues a
    // character, that character is cut, so it goes whole.
    size_t end = limit;
    while (end > 0 && isContinuation(static_cast<Byte>(text[end]))) {
        --end;
    }
    return end;
}
