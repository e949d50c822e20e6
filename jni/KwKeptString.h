#ifndef KW_KEPT_STRING_H
#define KW_KEPT_STRING_H

#include "KwJniServerDefs.h"
#include "KwPool.h"

#include <jni.h>

#include <vector>

// The string an object keeps from the last Java call that gave one. Getters
// hand out the kept string; a caller may still hold one that a later call
// replaced, so replaced strings stay valid until the holder is destroyed or
// assigned to. A copy keeps a copy of the current string only.
class KwKeptString {
public:
    KwKeptString() = default;
    // Keeps a copy of `text` (nothing for null).
    explicit KwKeptString(const char* text);
    KwKeptString(const KwKeptString& other);
    KwKeptString& operator=(const KwKeptString& other);
    KwKeptString(KwKeptString&& other) noexcept = default;
    KwKeptString& operator=(KwKeptString&& other) noexcept = default;

    // The current string, or null when none was ever kept.
    const char* get() const { return _strings.empty() ? nullptr : _strings.back().get(); }
    // Makes `string` (a KwPool string) the current one; null changes nothing,
    // and a text equal to the current one keeps the current string, so that
    // repeated answers do not pile up copies.
    void replace(KwPoolArray string);
    // The same with the characters of a Java string (null changes nothing).
    void replace(JNIEnv_* env, _jstring* string);

private:
    std::vector<KwPoolArray> _strings;
};

#endif
