/*
 * Brings Java strings into native, pool-owned storage and hands out plain pointers to them. Each
 * Java call runs through askAndUse, which holds the attachment; askString turns the answer into an
 * owned text, which ask adds to a list and askOnce puts in a single cache.
 */
#include "KwKeptString.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwStringUtil.h"

#include <cstring>
#include <utility>

KwKeptString::Strings KwKeptString::of(const char* text) {
    Strings kept;
    replace(kept, KwPoolArray(KwStringUtil::copy(text)));
    return kept;
}

void KwKeptString::replace(Strings& kept, KwPoolArray string) {
    const char* now = current(kept);
    // Only the last string is compared, so the answers "a", "b", "a" leave three entries.
    if (string && (now == nullptr || std::strcmp(now, string.get()) != 0)) {
        kept.push_back(std::move(string));
    }
}

const char* KwKeptString::ask(Strings& kept, const KwJvm& jvm, const Ask& ask) {
    replace(kept, askString(jvm, ask));
    return current(kept);
}

const char* KwKeptString::askOnce(const KwJvm& jvm, KwPoolArray& cache, const Ask& ask) {
    if (!cache) {
        // A null answer leaves the cache empty, so the next call asks Java again.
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
    // Declared after `env`, so the reference is deleted before the attachment ends.
    KwLocalRef<_jstring*> answer(env, ask(env));
    use(env, answer.get());
}
