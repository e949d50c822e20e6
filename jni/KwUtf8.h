#ifndef KW_UTF8_H
#define KW_UTF8_H

#include "KwJniServerDefs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Text at the host boundary is standard UTF-8; the VM speaks modified UTF-8.
// The two agree on everything but U+0000 (the VM writes C0 80) and the
// characters beyond U+FFFF (the VM writes a surrogate pair as two three-byte
// sequences, where UTF-8 has one four-byte sequence). This class converts
// between them where they differ and refuses bytes that are neither.
//
// In: UTF-8 and the VM's own forms (C0 80, surrogate pairs written as two
// three-byte sequences) are accepted with their meaning. Refused with a
// KwServerIllegalArgumentException "Invalid UTF-8 in <what>: <reason> at
// byte <offset>." (offset counted from 0): a stray continuation byte, a
// truncated sequence, an overlong form other than C0 80, a code point above
// U+10FFFF, a lone surrogate, and the bytes F5 to FF.
//
// Out (from the UTF-16 of a Java string): a surrogate pair becomes its
// four-byte sequence and a lone surrogate U+FFFD; U+0000 stays C0 80, because
// a C string cannot hold a NUL, so that what comes out can go back in
// unchanged.
class KwUtf8 {
public:
    KwUtf8() = delete;

    // Checked host text, with its UTF-16 code units where it is not ASCII.
    // ASCII is what the VM's NewStringUTF reads fastest, and the same bytes
    // in both forms; any other text is decoded here once, for NewString,
    // which the VM takes faster than it decodes UTF-8 itself.
    class Utf16 {
    public:
        // `text` must not be null. `what` names the text in the message of a
        // refusal; a `number` above 0 follows it ("argument" 2). Callers on
        // a hot path measure the text with shortLength() first, which needs
        // no object, and pass on the length they learn from it.
        Utf16(const char* text, const char* what, int number = 0)
            : Utf16(text, std::strlen(text), what, number) {}
        // `length` is the text's, without its terminator.
        Utf16(const char* text, size_t length, const char* what, int number) {
            _check(text, length, what, number);
        }

        Utf16(const Utf16&) = delete;
        Utf16& operator=(const Utf16&) = delete;

        // True when the caller's bytes go to the VM as they are
        // (NewStringUTF): ASCII, which both forms write alike. Otherwise
        // units() is the text's UTF-16, for NewString.
        bool asTheyAre() const noexcept { return _units == nullptr; }
        // Valid unless asTheyAre().
        const uint16_t* units() const noexcept { return _units; }
        size_t length() const noexcept { return _length; }

        // What shortLength() answers for a text it does not measure.
        static constexpr size_t LONG = ~size_t(0);
        // The length of a short text, every text of up to 16 bytes among
        // them, and in `ascii` whether it is ASCII; LONG for a longer text,
        // with `ascii` false. With SSE2 the text is read in the two aligned
        // 16-byte blocks its first byte lies in: an aligned load never
        // crosses a page, and the second block is read only when the text
        // goes on into it, so no byte is read from a page that holds none of
        // the text.
#ifdef __SSE2__
        __attribute__((no_sanitize_address)) static size_t shortLength(const char* text,
                                                                       bool& ascii) noexcept {
            const uintptr_t address = reinterpret_cast<uintptr_t>(text);
            const __m128i* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t(15));
            const unsigned skip = static_cast<unsigned>(address & 15);
            const __m128i zero = _mm_setzero_si128();
            __m128i bytes = _mm_load_si128(block);
            uint32_t ends =
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) >> skip;
            uint32_t highs = static_cast<uint32_t>(_mm_movemask_epi8(bytes)) >> skip;
            size_t before = 0;
            bool asciiBefore = true;
            if (ends == 0) {
                before = 16 - skip;
                asciiBefore = highs == 0;
                bytes = _mm_load_si128(block + 1);
                ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
                highs = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
                if (ends == 0) {
                    ascii = false;
                    return LONG;
                }
            }
            // The bytes before the first terminator: none may have its high
            // bit. Counting to the terminator, rather than masking with
            // arithmetic on the whole word, keeps the answer free of the
            // bytes after it for memory checkers as well.
            const unsigned end = static_cast<unsigned>(__builtin_ctz(ends));
            ascii = asciiBefore && (highs & ((1u << end) - 1)) == 0;
            return before + end;
        }
#else
        static size_t shortLength(const char* text, bool& ascii) noexcept {
            ascii = false;
            size_t length = 0;
            unsigned char any = 0;
            for (; length <= 16 && text[length] != '\0'; ++length) {
                any |= static_cast<unsigned char>(text[length]);
            }
            if (length > 16) {
                return LONG;
            }
            ascii = any < 0x80;
            return length;
        }
#endif
        // The most bytes shortLength() measures: the rest of the first
        // block and all but the terminator of the second.
        static constexpr size_t SHORT_MAX = 31;
        // Checks a text that shortLength() measured (`length` bytes, at most
        // SHORT_MAX) and writes its UTF-16 to `units`, which has room for
        // SHORT_MAX; returns the number of units. Refuses bad text as the
        // constructor does. No object: the hot path of short text.
        static size_t decodeShort(const char* text, size_t length, uint16_t* units,
                                  const char* what, int number);
        // True for short ASCII text, every ASCII text of up to 16 bytes
        // among it.
        static bool isShortAscii(const char* text) noexcept {
            bool ascii;
            shortLength(text, ascii);
            return ascii;
        }

    private:
        void _check(const char* text, size_t length, const char* what, int number);
        void _decode(const char* text, size_t length, size_t ascii, const char* what, int number);

        static constexpr size_t SMALL = 128;
        const uint16_t* _units = nullptr;
        size_t _length = 0;
        std::unique_ptr<uint16_t[]> _large;
        uint16_t _small[SMALL];
    };

    // The VM's form of a host string, for FindClass and the method lookups:
    // the caller's own bytes where they are ASCII, a converted copy otherwise.
    class JavaForm {
    public:
        // As for Utf16.
        JavaForm(const char* text, const char* what, int number = 0);

        JavaForm(const JavaForm&) = delete;
        JavaForm& operator=(const JavaForm&) = delete;

        const char* get() const noexcept { return _chars; }

    private:
        const char* _chars;
        std::unique_ptr<char[]> _copy;
    };

    // True for the first unit of a surrogate pair.
    static constexpr bool isHighSurrogate(uint32_t unit) noexcept {
        return unit >= 0xD800 && unit <= 0xDBFF;
    }
    // The most bytes of UTF-8 that `count` UTF-16 code units can give.
    static constexpr size_t maxStandardLength(size_t count) noexcept {
        return 3 * count;
    }
    // The length of the UTF-8 of `count` UTF-16 code units, as fromUtf16
    // writes it.
    static size_t standardLength(const uint16_t* units, size_t count) noexcept;
    // Writes the UTF-8 of `count` UTF-16 code units into `out`, which has
    // room for maxStandardLength(count) bytes, without a terminator; returns
    // its length.
    static size_t fromUtf16(const uint16_t* units, size_t count, char* out) noexcept;

    // The length of the longest prefix of `text` (UTF-8, `length` bytes)
    // that ends on a character boundary within `limit` bytes.
    static size_t wholeCharacterPrefix(const char* text, size_t length, size_t limit) noexcept;
};

#endif
