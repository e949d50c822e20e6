#ifndef KW_HASHTABLE_ENTRY_H
#define KW_HASHTABLE_ENTRY_H

#include "KwJniServerDefs.h"

#include "KwCloneable.h"
#include "KwHashable.h"

// One element of a KwHashtable chain. Key and value are not owned; the entry
// owns the rest of its chain, so destroying or copying an entry destroys or
// copies every later entry. Chains are walked iteratively, so their length is
// not limited by the stack. Final because the destructor is not virtual and
// chain entries are deleted as KwHashtableEntry: a derived entry in a chain
// could not be destroyed correctly.
class KW_API KwHashtableEntry final : public KwCloneable, public KwHashable {
public:
    KwHashtableEntry(int hash, KwHashable* key, KwHashable* value, KwHashtableEntry* next);
    // Shares key and value; the rest of the chain is copied.
    KwHashtableEntry(const KwHashtableEntry& other);
    KwHashtableEntry& operator=(const KwHashtableEntry& other);
    ~KwHashtableEntry();

    KwHashtableEntry* clone() const override;
    const char* getClassName() const override;
    // True for this very entry, or for an entry of the same class whose key
    // and value are equal to this one's (two nulls are equal).
    boolean_t equals(const KwHashable& other) const override;
    // The stored hash XOR the value's hash, or the stored hash alone for a
    // null value.
    int hashCode() const override;

    KwHashable* getKey() const;
    KwHashable* getValue() const;
    // Returns the previous value; a null value throws
    // KwServerIllegalArgumentException and leaves the entry unchanged.
    KwHashable* setValue(KwHashable* value);
    // The key's hash as taken when the entry was made.
    int getHash() const;
    const KwHashtableEntry* getNext() const;

private:
    friend class KwHashtable;

    KW_INTERNAL static KwHashtableEntry* _copyChain(const KwHashtableEntry* source);
    KW_INTERNAL static void _deleteChain(KwHashtableEntry* head) noexcept;

    int _hash;
    KwHashable* _key;
    KwHashable* _value;
    KwHashtableEntry* _next;
};

#endif
