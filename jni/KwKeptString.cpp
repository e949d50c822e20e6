#include "KwKeptString.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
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

const char* KwKeptString::ask(const KwJvm& jvm, const Ask& ask) {
    replace(askString(jvm, ask));
    return get();
}

const char* KwKeptString::askOnce(const KwJvm& jvm, KwPoolArray& cache, const Ask& ask) {
    if (!cache) {
        cache = askString(jvm, ask);
    }
    return cache.get();
}

KwPoolArray KwKeptString::askString(const KwJvm& jvm, const Ask& ask) {
    // Owned out here, so that a failing detach cannot leak it.
    KwPoolArray text;
    askAndUse(jvm, ask, [&text](JNIEnv_* env, _jstring* answer) {
        text.reset(KwJniUtil::createUTFString(env, answer));
    });
    return text;
}

void KwKeptString::askAndUse(const KwJvm& jvm, const Ask& ask, const Use& use) {
    KwEnv env(jvm);
    KwLocalRef<_jstring*> answer(env, ask(env));
    use(env, answer.get());
}
