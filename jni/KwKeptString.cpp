#include "KwKeptString.h"

#include "KwJniUtil.h"
#include "KwStringUtil.h"

#include <cstring>
#include <utility>

KwKeptString::KwKeptString(const char* text) {
    replace(KwPoolArray(KwStringUtil::copy(text)));
}

KwKeptString::KwKeptString(const KwKeptString& other) : KwKeptString(other.get()) {}

KwKeptString& KwKeptString::operator=(const KwKeptString& other) {
    if (this != &other) {
        KwKeptString copy(other);
        _strings.swap(copy._strings);
    }
    return *this;
}

void KwKeptString::replace(KwPoolArray string) {
    const char* current = get();
    if (string && (current == nullptr || std::strcmp(current, string.get()) != 0)) {
        _strings.push_back(std::move(string));
    }
}

void KwKeptString::replace(JNIEnv_* env, _jstring* string) {
    replace(KwPoolArray(KwJniUtil::createUTFString(env, string)));
}
