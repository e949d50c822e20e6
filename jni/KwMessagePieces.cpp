#include "KwMessagePieces.h"

#include "KwJniUtil.h"
#include "KwPool.h"
#include "KwStringUtil.h"

#include <cstring>

namespace {

// Calls `each` with every C string of `list` up to its null pointer, read
// from a copy, so that the list can be read again.
template <typename Each>
void forEachInList(va_list* list, Each each) {
    if (list == nullptr) {
        return;
    }
    va_list copy;
    va_copy(copy, *list);
    KwStringUtil::VaListEnd end{copy};
    for (const char* text = va_arg(copy, const char*); text != nullptr;
         text = va_arg(copy, const char*)) {
        each(text);
    }
}

}  // namespace

std::unique_ptr<char[]> KwMessagePieces::join(JNIEnv_* env) const {
    const char* texts[MAX_PIECES];
    KwPoolArray javaTexts[MAX_PIECES];
    int used = 0;
    size_t length = 0;
    for (; used < _count; ++used) {
        const Piece& piece = _pieces[used];
        if (piece.isJava) {
            javaTexts[used].reset(KwJniUtil::createUTFString(env, piece.javaText));
        }
        const char* text = piece.isJava ? javaTexts[used].get() : piece.text;
        if (text == nullptr && used == 0) {
            text = "";
        }
        if (text == nullptr) {
            break;
        }
        texts[used] = text;
        length += std::strlen(text);
    }
    // The list goes on from the last piece, unless a null one ended the message.
    va_list* rest = used == _count ? _rest : nullptr;
    forEachInList(rest, [&length](const char* text) { length += std::strlen(text); });

    std::unique_ptr<char[]> message(new char[length + 1]);
    char* out = message.get();
    const auto append = [&out](const char* text) {
        const size_t size = std::strlen(text);
        std::memcpy(out, text, size);
        out += size;
    };
    for (int i = 0; i < used; ++i) {
        append(texts[i]);
    }
    forEachInList(rest, append);
    *out = '\0';
    return message;
}
