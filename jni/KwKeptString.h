#ifndef KW_KEPT_STRING_H
#define KW_KEPT_STRING_H

#include "KwJniServerDefs.h"
#include "KwPool.h"

#include <jni.h>

#include <functional>
#include <vector>

class KwJvm;

// The string an object keeps from the last Java call that gave one. Getters
// hand out the kept string; a caller may still hold one that a later call
// replaced, so replaced strings stay valid until the holder is destroyed or
// assigned to. A copy keeps a copy of the current string only.
//
// Also the two ways in which the library's objects ask Java for a string
// with the calling thread attached: every time, keeping the last non-null
// answer (ask), and once, keeping the first non-null one (askOnce).
class KwKeptString {
public:
    // Asks Java for a string on the environment given: a local reference,
    // which the caller of the Ask deletes, or null.
    typedef std::function<_jstring*(JNIEnv_*)> Ask;
    // Takes the answer (null or a local reference that stays the caller's)
    // while the thread is attached.
    typedef std::function<void(JNIEnv_*, _jstring*)> Use;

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

    // Attaches the calling thread, asks, keeps a non-null answer and returns
    // the current string.
    const char* ask(const KwJvm& jvm, const Ask& ask);
    // Asks only while `cache` holds nothing, and keeps a non-null answer
    // there; returns what `cache` holds.
    static const char* askOnce(const KwJvm& jvm, KwPoolArray& cache, const Ask& ask);
    // Attaches the calling thread and asks; the answer's characters as a
    // KwPool string (null for null), owned until the attachment has ended.
    static KwPoolArray askString(const KwJvm& jvm, const Ask& ask);
    // Attaches the calling thread, asks, and hands the answer to `use`
    // before the attachment ends.
    static void askAndUse(const KwJvm& jvm, const Ask& ask, const Use& use);

private:
    std::vector<KwPoolArray> _strings;
};

#endif
