#include "KwUtf8.h"

#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwSize.h"
#include "KwStringUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

typedef unsigned char Byte;

bool isContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

#ifdef __SSE2__
// Narrows the run of units in U+0001 to U+007F that `units` (n of them)
// starts with into as many bytes at `out`, 8 at a time, as far as whole
// groups of 8 go; returns how many. U+0000 is no part of it: it goes out as
// two bytes.
size_t narrowAsciiGroups(const uint16_t* units, size_t n, char* out) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
        const __m128i nul = _mm_cmpeq_epi16(v, zero);
        if (_mm_movemask_epi8(_mm_andnot_si128(nul, ascii)) != 0xFFFF) {
            break;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    return i;
}
#endif

// " <number>" after the name of a text, when the number is above 0.
struct NumberText {
    explicit NumberText(int number) {
        if (number > 0) {
            std::snprintf(text, sizeof text, " %d", number);
        }
    }
    char text[16] = "";
};

[[noreturn]] void refuse(const char* what, int number, const char* reason, size_t offset) {
    char offsetText[32];
    std::snprintf(offsetText, sizeof offsetText, "%zu", offset);
    KwPoolArray message(KwStringUtil::concatStrings("Invalid UTF-8 in ", what,
                                                    NumberText(number).text, ": ", reason,
                                                    " at byte ", offsetText, ".", nullptr));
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

bool isSurrogate(uint32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

bool isLowSurrogate(uint32_t value) {
    return value >= 0xDC00 && value <= 0xDFFF;
}

// True when the unit at `i` (of `count`) and the next are a surrogate pair:
// one four-byte character, as measured and as written.
bool startsPair(const uint16_t* units, size_t i, size_t count) {
    return KwUtf8::isHighSurrogate(units[i]) && i + 1 < count && isLowSurrogate(units[i + 1]);
}

char* putThreeBytes(char* out, uint32_t unit) {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    return out;
}

char* putFourBytes(char* out, uint32_t value) {
    *out++ = static_cast<char>(0xF0 | (value >> 18));
    *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (value & 0x3F));
    return out;
}

// The character of a surrogate pair.
uint32_t pairValue(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

uint32_t threeByteValue(const Byte* s) {
    return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
}

// True when the `n` bytes at `s` go on at `i` with a low surrogate in three
// bytes, the second half of a pair as the VM writes it.
bool startsLowSurrogate(const Byte* s, size_t n, size_t i) {
    return n - i >= 3 && s[i] == 0xED && (s[i + 1] & 0xF0) == 0xB0 && isContinuation(s[i + 2]);
}

// Decodes the `n` bytes at `s` from byte `i` on into UTF-16 at `out`,
// checking them as it goes; returns the number of units written. Nothing
// past the n bytes is read.
size_t decode(const Byte* s, size_t n, size_t i, uint16_t* out, const char* what, int number) {
    uint16_t* const begin = out;
    while (i < n) {
        const Byte b = s[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        // The common characters of the basic plane, in two and three bytes.
        const size_t left = n - i;
        if (b >= 0xC2 && b < 0xE0 && left >= 2 && isContinuation(s[i + 1])) {
            *out++ = static_cast<uint16_t>(((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
            i += 2;
            continue;
        }
        if (b >= 0xE0 && b < 0xF0 && left >= 3 && isContinuation(s[i + 1]) &&
            isContinuation(s[i + 2])) {
            const uint32_t unit = threeByteValue(s + i);
            if (unit >= 0x800 && !isSurrogate(unit)) {
                *out++ = static_cast<uint16_t>(unit);
                i += 3;
                continue;
            }
        }
        // Everything else: four bytes, the VM's own forms, and bad bytes.
        const Character c = readCharacter(s, n, i, what, number);
        if (isSurrogate(c.value)) {
            // Only a pair, as the VM writes it, means a character; without
            // its second half the first is the bad byte, whatever follows.
            if (!KwUtf8::isHighSurrogate(c.value) || !startsLowSurrogate(s, n, i + 3)) {
                refuse(what, number, "a lone surrogate", i);
            }
            *out++ = static_cast<uint16_t>(c.value);
            *out++ = static_cast<uint16_t>(threeByteValue(s + i + 3));
            i += 6;
        } else if (c.value > 0xFFFF) {
            *out++ = static_cast<uint16_t>(0xD800 + ((c.value - 0x10000) >> 10));
            *out++ = static_cast<uint16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF));
            i += c.length;
        } else {
            *out++ = static_cast<uint16_t>(c.value);
            i += c.length;
        }
    }
    return static_cast<size_t>(out - begin);
}

}  // namespace

void KwUtf8::Utf16::_refuseLength(const char* what, int number, size_t length) {
    char lengthText[64];
    std::snprintf(lengthText, sizeof lengthText, "%zu bytes, more than %zu", length, MAX_LENGTH);
    KwPoolArray message(KwStringUtil::concatStrings("Too long for a Java string: ", what,
                                                    NumberText(number).text, " of ", lengthText,
                                                    ".", nullptr));
    throw KwServerIllegalArgumentException(message.get());
}

// Out of line, so that ASCII text, the common case, pays for nothing else.
__attribute__((noinline)) void KwUtf8::Utf16::_decode(const char* text, size_t length, size_t ascii,
                                                      const char* what, int number) {
    const Byte* bytes = reinterpret_cast<const Byte*>(text);
    // No character has more UTF-16 units than bytes.
    uint16_t* units = _small;
    if (length > SMALL) {
        _large.reset(new uint16_t[length]);
        units = _large.get();
    }
    for (size_t i = 0; i < ascii; ++i) {
        units[i] = bytes[i];
    }
    _length = ascii + decode(bytes, length, ascii, units + ascii, what, number);
    _units = units;
}

size_t KwUtf8::toUtf16(const char* text, size_t length, uint16_t* out, const char* what,
                       int number) {
    if (length > Utf16::MAX_LENGTH) {
        Utf16::_refuseLength(what, number, length);
    }
    const Byte* bytes = reinterpret_cast<const Byte*>(text);
    const size_t ascii = asciiPrefix(text, length);
    for (size_t i = 0; i < ascii; ++i) {
        out[i] = bytes[i];
    }
    return ascii == length ? length
                           : ascii + decode(bytes, length, ascii, out + ascii, what, number);
}

KwUtf8::JavaForm::JavaForm(const char* text, const char* what, int number) : _chars(text) {
    const Utf16 utf16(text, what, number);
    if (utf16.asTheyAre()) {
        return;
    }
    // Each unit in one to three bytes, U+0000 in two, as the VM writes them.
    _copy.reset(new char[KwSize::bytes(utf16.length(), 3, 1, SIZE_MAX, "the VM's form of a text",
                                       "characters")]);
    char* out = _copy.get();
    for (size_t i = 0; i < utf16.length(); ++i) {
        const uint32_t unit = utf16.units()[i];
        if (unit != 0 && unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out = putThreeBytes(out, unit);
        }
    }
    *out = '\0';
    _chars = _copy.get();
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

size_t KwUtf8::standardLength(const uint16_t* units, size_t count) noexcept {
    size_t length = 0;
    size_t i = 0;
#ifdef __SSE2__
    // Eight units per step, each one byte plus one from U+0080, one more
    // from U+0800 and one for U+0000 (C0 80), less two for each pair (two
    // three-byte units in that sum, one four-byte character in fact). A lone
    // surrogate counts three, as U+FFFD does. The unit after the eight is
    // read too, for the pair that the eighth may start. A comparison gives
    // -1 where it holds, so (unit >= 0x80) is 1 + (unit < 0x80); the extra
    // bytes add up in 16-bit lanes, emptied before they could overflow.
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i above7F = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i above7FF = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i low = _mm_set1_epi16(static_cast<short>(0xDC00));
    while (i + 9 <= count) {
        __m128i extra = zero;
        for (int steps = 0; steps < 4096 && i + 9 <= count; ++steps, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 1));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, above7F), zero);
            const __m128i basic = _mm_cmpeq_epi16(_mm_and_si128(v, above7FF), zero);
            const __m128i nul = _mm_cmpeq_epi16(v, zero);
            const __m128i pair =
                _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(v, surrogateBits), high),
                              _mm_cmpeq_epi16(_mm_and_si128(next, surrogateBits), low));
            const __m128i bytes = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(two, ascii), basic),
                                                _mm_sub_epi16(nul, _mm_add_epi16(pair, pair)));
            extra = _mm_add_epi16(extra, bytes);
        }
        int32_t sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums),
                         _mm_madd_epi16(extra, _mm_set1_epi16(1)));
        length += static_cast<size_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    }
    length += i;
#endif
    return length + _standardLengthScalar(units + i, count - i);
}

size_t KwUtf8::_standardLengthScalar(const uint16_t* units, size_t count) noexcept {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = units[i];
        if (unit == 0 || unit >= 0x800) {
            if (startsPair(units, i, count)) {
                length += 4;
                ++i;
            } else {
                length += unit == 0 ? 2 : 3;
            }
        } else {
            length += unit < 0x80 ? 1 : 2;
        }
    }
    return length;
}

size_t KwUtf8::fromUtf16(const uint16_t* units, size_t count, char* out) noexcept {
    size_t i = 0;
#ifdef __SSE2__
    i = narrowAsciiGroups(units, count, out);
#endif
    return i + _fromUtf16Scalar(units + i, count - i, out + i);
}

size_t KwUtf8::_fromUtf16Scalar(const uint16_t* units, size_t count, char* out) noexcept {
    char* p = out;
    // One test a unit, in the order of how common the lengths are, and only
    // the bytes a character has are stored: faster on mixed text than
    // storing three bytes for every unit and keeping only its length.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = units[i];
        if (unit - 1 < 0x7F) {
            *p++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            // U+0000 among them: the two-byte form, C0 80.
            *p++ = static_cast<char>(0xC0 | (unit >> 6));
            *p++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (!isSurrogate(unit)) {
            p = putThreeBytes(p, unit);
        } else if (startsPair(units, i, count)) {
            p = putFourBytes(p, pairValue(unit, units[i + 1]));
            ++i;
        } else {
            // A lone surrogate is no character.
            p = putThreeBytes(p, 0xFFFD);
        }
    }
    return static_cast<size_t>(p - out);
}

#ifdef __SSE2__
size_t KwUtf8::_asciiPrefixVector(const char* text, size_t length) noexcept {
    // Long runs go 64 bytes per test, so that ASCII text costs little more
    // than reading it.
    size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        const __m128i* p = reinterpret_cast<const __m128i*>(text + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
    }
    return i + _asciiPrefixScalar(text + i, length - i);
}
#endif
