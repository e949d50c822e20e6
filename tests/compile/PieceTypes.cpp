// Compiled on its own by the tests (tests/CMakeLists.txt), once for each case:
// KW_PIECE is the type of one argument, KW_CALL the call it is given to. The
// typed pieces take C strings and Java strings where each can be read and
// refuse any other type at compile time; the same source with a type they
// take compiles, so a refusal is the type's.

#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwStringUtil.h"

#include <cstdarg>

using Piece = KW_PIECE;

#define KW_CHECK 1
#define KW_CONCAT 2
#define KW_LIST 3

#if KW_CALL == KW_CHECK
void check(const KwJvm& jvm, JNIEnv_* env, const Piece& piece) {
    jvm.checkForException(env, "text ", piece, " more", nullptr);
}
#elif KW_CALL == KW_CONCAT
char* concat(const Piece& piece) {
    return KwStringUtil::concatStrings("text ", piece, " more", nullptr);
}
#elif KW_CALL == KW_LIST
// A length and a list go to the list form, whatever the length's type.
char* concatList(const char* first, ...) {
    va_list rest;
    va_start(rest, first);
    KwStringUtil::VaListEnd end{rest};
    return KwStringUtil::concatStrings(first, Piece(8), rest);
}
#else
#error "KW_CALL names no call"
#endif
