#ifndef KW_KEPT_STRING_H
#define KW_KEPT_STRING_H

#include "KwJniServerDefs.h"
#include "KwPool.h"

#include <vector>

// The string an object keeps from the last Java call that gave one. Getters
// hand out the kept string; a caller may still hold one that a later call
// replaced, so replaced strings stay valid until the holder is destroyed or
// assigned to. A copy keeps a copy of the current string only.
class KwKeptString {
public:
    KwKeptString() = default;
    KwKeptString(const KwKeptString& other);
    KwKeptString& operator=(const KwKeptString& other);
    KwKeptString(KwKeptString&& other) noexcept = default;
    KwKeptString& operator=(KwKeptString&& other) noexcept = default;

    // The current string, or null when none was ever kept.
    const char* get() const { return _strings.empty() ? nullptr : _strings.back().get(); }
    // Makes `string` (a KwPool string, or null to change nothing) the current one.
    void replace(KwPoolArray string);

private:
    std::vector<KwPoolArray> _strings;
};

#endif
