#ifndef KW_KEPT_STRING_H
#define KW_KEPT_STRING_H

#include "KwJniServerDefs.h"
#include "KwPool.h"

#include <jni.h>

#include <functional>
#include <vector>

class KwJvm;

// The strings an object keeps from the Java calls that gave one, the current
// one last. Getters hand out the current string; a caller may still hold one
// that a later call replaced, so replaced strings stay valid until the object
// is destroyed or assigned to. A copy keeps a copy of the current string only.
// The objects hold the strings themselves (a Strings member, declared as its
// vector in the public headers), and these functions work on them.
//
// Also the two ways in which the library's objects ask Java for a string
// with the calling thread attached: every time, keeping the last non-null
// answer (ask), and once, keeping the first non-null one (askOnce).
class KwKeptString {
public:
    typedef std::vector<KwPoolArray> Strings;
    // Asks Java for a string on the environment given: a local reference,
    // which the caller of the Ask deletes, or null.
    typedef std::function<_jstring*(JNIEnv_*)> Ask;
    // Takes the answer (null or a local reference that stays the caller's)
    // while the thread is attached.
    typedef std::function<void(JNIEnv_*, _jstring*)> Use;

    KwKeptString() = delete;

    // Strings that keep a copy of `text` (none for null).
    static Strings of(const char* text);
    // Strings that keep a copy of the current string of `kept` only.
    static Strings copyOf(const Strings& kept) { return of(current(kept)); }
    // The current string, or null when none was ever kept.
    static const char* current(const Strings& kept) {
        return kept.empty() ? nullptr : kept.back().get();
    }
    // Makes `string` (a KwPool string) the current one; null changes nothing,
    // and a text equal to the current one keeps the current string, so that
    // repeated answers do not pile up copies.
    static void replace(Strings& kept, KwPoolArray string);

    // Attaches the calling thread, asks, keeps a non-null answer and returns
    // the current string.
    static const char* ask(Strings& kept, const KwJvm& jvm, const Ask& ask);
    // Asks only while `cache` holds nothing, and keeps a non-null answer
    // there; returns what `cache` holds.
    static const char* askOnce(const KwJvm& jvm, KwPoolArray& cache, const Ask& ask);
    // Attaches the calling thread and asks; the answer's characters as a
    // KwPool string (null for null), owned until the attachment has ended.
    static KwPoolArray askString(const KwJvm& jvm, const Ask& ask);
    // Attaches the calling thread, asks, and hands the answer to `use`
    // before the attachment ends.
    static void askAndUse(const KwJvm& jvm, const Ask& ask, const Use& use);
};

#endif
