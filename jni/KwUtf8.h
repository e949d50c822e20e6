#ifndef KW_UTF8_H
#define KW_UTF8_H

#include "KwJniServerDefs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Text at the host boundary is standard UTF-8; the VM speaks modified UTF-8.
// The two agree on everything but U+0000 (the VM writes C0 80) and the
// characters beyond U+FFFF (the VM writes a surrogate pair as two three-byte
// sequences, where UTF-8 has one four-byte sequence). This class converts
// between them where they differ and refuses bytes that are neither.
//
// In: UTF-8 and the VM's own forms (C0 80, surrogate pairs written as two
// three-byte sequences) are accepted with their meaning. Refused with a
// KwServerIllegalArgumentException "Invalid UTF-8 in <what>: <reason> at
// byte <offset>." (offset counted from 0, the first bad byte): a stray
// continuation byte, a truncated sequence, an overlong form other than C0 80,
// a code point above U+10FFFF, a lone surrogate, and the bytes F5 to FF. A
// text longer than a Java string can be is refused too ("Too long for a Java
// string: <what> of <n> bytes, more than 2147483647.").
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
    // which the VM takes faster than it decodes UTF-8 itself. Every text
    // that goes to the VM is checked here and nowhere else.
    class Utf16 {
    public:
        // `text` must not be null. `what` names the text in the message of a
        // refusal; a `number` above 0 follows it ("argument" 2).
        Utf16(const char* text, const char* what, int number = 0)
            : Utf16(text, std::strlen(text), what, number) {}
        // The `length` bytes at `text`, which need no terminator: nothing
        // past them is read. A text of more than MAX_LENGTH bytes is refused
        // before any of it is read.
        Utf16(const char* text, size_t length, const char* what, int number) : _length(length) {
            if (length > MAX_LENGTH) {
                _refuseLength(what, number, length);
            }
            const size_t ascii = asciiPrefix(text, length);
            if (ascii != length) {
                _decode(text, length, ascii, what, number);
            }
        }

        Utf16(const Utf16&) = delete;
        Utf16& operator=(const Utf16&) = delete;

        // The most bytes a text may have: a Java string's length is a jsize.
        static constexpr size_t MAX_LENGTH = 0x7FFFFFFF;

        // True when the caller's bytes go to the VM as they are
        // (NewStringUTF): ASCII, which both forms write alike. Otherwise
        // units() is the text's UTF-16, for NewString.
        bool asTheyAre() const noexcept { return _units == nullptr; }
        // Valid unless asTheyAre().
        const uint16_t* units() const noexcept { return _units; }
        // The number of UTF-16 units (the bytes, for ASCII).
        size_t length() const noexcept { return _length; }

        // The refusal of a text longer than MAX_LENGTH.
        [[noreturn]] static void _refuseLength(const char* what, int number, size_t length);

    private:
        void _decode(const char* text, size_t length, size_t ascii, const char* what, int number);

        static constexpr size_t SMALL = 128;
        const uint16_t* _units = nullptr;
        size_t _length = 0;
        std::unique_ptr<uint16_t[]> _large;
        uint16_t _small[SMALL];
    };

    // Checks the `length` bytes at `text` as Utf16 does, with its refusals,
    // and writes their UTF-16 into `out`, which has room for `length` units
    // (no character has more units than bytes); returns the number of units.
    static size_t toUtf16(const char* text, size_t length, uint16_t* out, const char* what,
                          int number);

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
    static constexpr size_t maxStandardLength(size_t count) noexcept { return 3 * count; }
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

    // The length of the ASCII run that `text` (`length` bytes) starts with.
    // Inline for the short text of most calls.
    static size_t asciiPrefix(const char* text, size_t length) noexcept {
#ifdef __SSE2__
        if (length >= 64) {
            return _asciiPrefixVector(text, length);
        }
#endif
        return _asciiPrefixScalar(text, length);
    }

    // The loops that SSE2 speeds up, written without it: the same answers
    // for the same input. Builds without SSE2 run these; the tests hold the
    // two forms to each other.
    static size_t _asciiPrefixScalar(const char* text, size_t length) noexcept {
        const uint64_t HIGH_BITS = 0x8080808080808080ull;
        // Words copied out of the text, never read past its end.
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word & HIGH_BITS) != 0) {
                break;
            }
        }
        while (i < length && static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        }
        return i;
    }
    static size_t _standardLengthScalar(const uint16_t* units, size_t count) noexcept;
    static size_t _fromUtf16Scalar(const uint16_t* units, size_t count, char* out) noexcept;

private:
#ifdef __SSE2__
    static size_t _asciiPrefixVector(const char* text, size_t length) noexcept;
#endif
};

#endif
