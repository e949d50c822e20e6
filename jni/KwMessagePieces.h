#ifndef KW_MESSAGE_PIECES_H
#define KW_MESSAGE_PIECES_H

#include "KwJniServerDefs.h"

#include <jni.h>

#include <cstdarg>
#include <memory>

// The pieces of a failure's context message: C strings and the characters of
// Java strings, joined with nothing between them. A null piece ends the
// message at its place; a null first text counts as empty. Java strings are
// read only when the message is joined, after the pending throwable has been
// cleared: no other JNI call may run while one is pending.
class KwMessagePieces {
public:
    // One piece: a C string or a Java string.
    struct Piece {
        Piece() noexcept : text(nullptr), javaText(nullptr), isJava(false) {}
        Piece(const char* text) noexcept : text(text), javaText(nullptr), isJava(false) {}
        Piece(_jstring* javaText) noexcept : text(nullptr), javaText(javaText), isJava(true) {}
        const char* text;
        _jstring* javaText;
        bool isJava;
    };

    template <typename... Pieces>
    explicit KwMessagePieces(const char* first, Pieces... pieces) noexcept
        : _pieces{Piece(first), Piece(pieces)...}, _count(1 + sizeof...(Pieces)), _rest(nullptr) {
        static_assert(sizeof...(Pieces) < MAX_PIECES, "room for every piece");
    }

    // `first`, then the C strings of `rest` up to its null pointer; `rest`
    // stays started until the message is joined.
    static KwMessagePieces withList(const char* first, va_list* rest) noexcept {
        KwMessagePieces pieces(first);
        pieces._rest = rest;
        return pieces;
    }

    // The message, in the global array storage of exception texts.
    std::unique_ptr<char[]> join(JNIEnv_* env) const;

private:
    static constexpr int MAX_PIECES = 5;
    Piece _pieces[MAX_PIECES];
    int _count;
    va_list* _rest;
};

#endif
