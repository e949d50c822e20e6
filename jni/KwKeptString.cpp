#include "KwKeptString.h"

#include "KwStringUtil.h"

namespace {
KwPoolArray copyOf(const char* text) {
    return KwPoolArray(text != nullptr ? KwStringUtil::concatStrings(text, nullptr) : nullptr);
}
}  // namespace

KwKeptString::KwKeptString(const KwKeptString& other) {
    replace(copyOf(other.get()));
}

KwKeptString& KwKeptString::operator=(const KwKeptString& other) {
    if (this != &other) {
        KwKeptString copy(other);
        _strings.swap(copy._strings);
    }
    return *this;
}

void KwKeptString::replace(KwPoolArray string) {
    if (string) {
        _strings.push_back(std::move(string));
    }
}
