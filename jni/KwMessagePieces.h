#ifndef KW_MESSAGE_PIECES_H
#define KW_MESSAGE_PIECES_H

#include "KwJniServerDefs.h"
#include "KwStringUtil.h"

#include <jni.h>

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// The pieces of a failure's context message: C strings and the characters of
// Java strings, joined with nothing between them. A null piece ends the
// message at its place; a null first text counts as empty. Java strings are
// read only when the message is joined, after the pending throwable has been
// cleared: no other JNI call may run while one is pending.
//
// Public because KwJvm's typed exception check builds its pieces inline, in
// the caller's code; hosts do not use it.
class KW_API KwMessagePieces {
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

    // Whether a value of type T is a piece: a C string (or nullptr) or a Java
    // string. A Java string is `_jstring*` itself: another object reference
    // may be no string at all.
    template <typename T>
    static constexpr bool isPiece =
        KwStringUtil::isText<T> || std::is_same_v<std::decay_t<T>, _jstring*>;

    // `first`, then `pieces`, each read as its own type; any other type is
    // refused at compile time. A `nullptr` ends the pieces as a null piece
    // would, so the one that ends a list of texts is no piece.
    template <typename... Pieces>
    explicit KwMessagePieces(const char* first, const Pieces&... pieces) noexcept
        : KwMessagePieces(std::make_index_sequence<_countBeforeNull<Pieces...>()>(), first,
                          std::forward_as_tuple(pieces...)) {}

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

    template <typename... Pieces>
    static constexpr std::size_t _countBeforeNull() {
        static_assert((isPiece<Pieces> && ...),
                      "a message piece is a C string (const char*) or a Java string (_jstring*)");
        const bool isNull[] = {std::is_null_pointer_v<Pieces>..., true};
        std::size_t count = 0;
        while (!isNull[count]) {
            ++count;
        }
        return count;
    }

    template <std::size_t... Used, typename Tuple>
    KwMessagePieces(std::index_sequence<Used...>, const char* first, const Tuple& pieces) noexcept
        : _pieces{Piece(first), Piece(std::get<Used>(pieces))...},
          _count(1 + sizeof...(Used)),
          _rest(nullptr) {
        static_assert(sizeof...(Used) < MAX_PIECES, "room for every piece");
    }

    Piece _pieces[MAX_PIECES];
    int _count;
    va_list* _rest;
};

#endif
