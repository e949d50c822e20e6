#ifndef KW_UTF8_H
#define KW_UTF8_H

#include "KwJniServerDefs.h"

#include <cstddef>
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
// byte <offset>." (offset counted from 0): a stray continuation byte, a
// truncated sequence, an overlong form other than C0 80, a code point above
// U+10FFFF, a lone surrogate, and the bytes F5 to FF.
//
// Out: a surrogate pair becomes its four-byte sequence and a lone surrogate
// U+FFFD; U+0000 stays C0 80, because a C string cannot hold a NUL, so that
// what comes out can go back in unchanged.
class KwUtf8 {
public:
    KwUtf8() = delete;

    // The VM's form of a host string, for NewStringUTF, FindClass and the
    // method lookups. Text the VM reads as it is (ASCII, the Basic
    // Multilingual Plane) is the caller's own bytes; text with four-byte
    // characters is rewritten into a copy of its own.
    class JavaForm {
    public:
        // `text` must not be null. `what` names the text in the message of a
        // refusal; a `number` above 0 follows it ("argument" 2).
        JavaForm(const char* text, const char* what, int number = 0);

        JavaForm(const JavaForm&) = delete;
        JavaForm& operator=(const JavaForm&) = delete;

        const char* get() const noexcept { return _chars; }

    private:
        const char* _chars;
        std::unique_ptr<char[]> _copy;
    };

    // Rewrites `length` bytes of the VM's modified UTF-8, as the VM wrote
    // them, into UTF-8 in place, and returns the new length (never more).
    static size_t toStandardInPlace(char* text, size_t length) noexcept;

    // The length of the longest prefix of `text` (UTF-8, `length` bytes)
    // that ends on a character boundary within `limit` bytes.
    static size_t wholeCharacterPrefix(const char* text, size_t length, size_t limit) noexcept;
};

#endif
