#include "KwHashtableEntry.h"

#include "KwServerIllegalArgumentException.h"

#include <cstring>

KwHashtableEntry::KwHashtableEntry(int hash, KwHashable* key, KwHashable* value,
                                   KwHashtableEntry* next)
    : _hash(hash), _key(key), _value(value), _next(next) {}

KwHashtableEntry::KwHashtableEntry(const KwHashtableEntry& other)
    : _hash(other._hash), _key(other._key), _value(other._value), _next(_copyChain(other._next)) {}

KwHashtableEntry& KwHashtableEntry::operator=(const KwHashtableEntry& other) {
    if (this != &other) {
        // Copy before destroying the own chain: other may be part of it, and a
        // failed copy then leaves this entry unchanged.
        KwHashtableEntry* next = _copyChain(other._next);
        KwHashtableEntry* old = _next;
        _hash = other._hash;
        _key = other._key;
        _value = other._value;
        _next = next;
        _deleteChain(old);
    }
    return *this;
}

KwHashtableEntry::~KwHashtableEntry() {
    _deleteChain(_next);
}

// Copies a chain entry by entry in a loop; recursion through the copy
// constructor would overflow the stack on a long chain (a poor hash function).
KwHashtableEntry* KwHashtableEntry::_copyChain(const KwHashtableEntry* source) {
    KwHashtableEntry* head = nullptr;
    KwHashtableEntry** tail = &head;
    try {
        for (; source != nullptr; source = source->_next) {
            *tail = new KwHashtableEntry(source->_hash, source->_key, source->_value, nullptr);
            tail = &(*tail)->_next;
        }
    } catch (...) {
        _deleteChain(head);
        throw;
    }
    return head;
}

// Unlinks each entry before deleting it, so no destructor recurses.
void KwHashtableEntry::_deleteChain(KwHashtableEntry* head) noexcept {
    while (head != nullptr) {
        KwHashtableEntry* next = head->_next;
        head->_next = nullptr;
        delete head;
        head = next;
    }
}

KwHashtableEntry* KwHashtableEntry::clone() const {
    return new KwHashtableEntry(*this);
}

const char* KwHashtableEntry::getClassName() const {
    return "KwHashtableEntry";
}

namespace {

boolean_t sameOrEqual(const KwHashable* mine, const KwHashable* theirs) {
    if (mine == nullptr || theirs == nullptr) {
        return mine == theirs;
    }
    return mine->equals(*theirs) ? 1 : 0;
}

}  // namespace

boolean_t KwHashtableEntry::equals(const KwHashable& other) const {
    if (&other == static_cast<const KwHashable*>(this)) {
        return 1;
    }
    if (std::strcmp(other.getClassName(), getClassName()) != 0) {
        return 0;
    }
    // A matching name alone does not make other an entry; only an entry has a
    // key and a value to compare.
    const KwHashtableEntry* entry = dynamic_cast<const KwHashtableEntry*>(&other);
    if (entry == nullptr) {
        return 0;
    }
    return sameOrEqual(_key, entry->_key) && sameOrEqual(_value, entry->_value);
}

int KwHashtableEntry::hashCode() const {
    return _value == nullptr ? _hash : (_hash ^ _value->hashCode());
}

KwHashable* KwHashtableEntry::getKey() const {
    return _key;
}

KwHashable* KwHashtableEntry::getValue() const {
    return _value;
}

KwHashable* KwHashtableEntry::setValue(KwHashable* value) {
    if (value == nullptr) {
        throw KwServerIllegalArgumentException("KwHashtableEntry::setValue value cannot be NULL");
    }
    KwHashable* previous = _value;
    _value = value;
    return previous;
}

int KwHashtableEntry::getHash() const {
    return _hash;
}

const KwHashtableEntry* KwHashtableEntry::getNext() const {
    return _next;
}
