/*
 * Maps keys to values through an array of linked chains, the chain being chosen from the key's
 * hash. A lookup, insert or removal asks the key for its hash once, walks one chain and compares
 * stored hashes before it asks equals. put links a new entry at the head of its chain, and grows
 * the table first when the count has reached the threshold. put, rehash and assignment do whatever
 * can fail before they change a member.
 */
#include "KwHashtable.h"

#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

// The arguments are checked while the delegated call is being prepared, so bad ones throw before a
// bucket is allocated.
KwHashtable::KwHashtable(int initialCapacity, float loadFactor)
    : KwHashtable(_uncheckedTag(), _checkedCapacity(initialCapacity, loadFactor), loadFactor) {}

KwHashtable::KwHashtable(int initialCapacity) : KwHashtable(initialCapacity, 0.75f) {}

KwHashtable::KwHashtable() : KwHashtable(101, 0.75f) {}

KwHashtable::KwHashtable(_uncheckedTag, int capacity, float loadFactor)
    : _table(_newBuckets(capacity)),
      _capacity(capacity),
      _count(0),
      _threshold(_thresholdFor(capacity, loadFactor)),
      _loadFactor(loadFactor) {}

// The delegated constructor completes the empty table first, so if copying a
// chain fails the destructor frees the chains copied so far and the buckets.
KwHashtable::KwHashtable(const KwHashtable& other)
    : KwHashtable(_uncheckedTag(), other._capacity, other._loadFactor) {
    // The capacities are equal, so each chain keeps its index and order and no key is asked for
    // its hash.
    for (int i = 0; i < _capacity; ++i) {
        _table[i] = KwHashtableEntry::_copyChain(other._table[i]);
    }
    _count = other._count;
    _threshold = other._threshold;
}

KwHashtable& KwHashtable::operator=(const KwHashtable& other) {
    if (this != &other) {
        // After the swap `copy` holds the old buckets and entries, and its destructor frees them.
        KwHashtable copy(other);
        _swap(copy);
    }
    return *this;
}

KwHashtable::~KwHashtable() {
    // The entries go first, since freeing the bucket array frees only the pointers to them. The
    // array came from the pool and must go back there.
    clear();
    KwPool::deleteArray(_table);
}

int KwHashtable::_checkedCapacity(int initialCapacity, float loadFactor) {
    if (initialCapacity < 0) {
        throw KwServerIllegalArgumentException("KwHashtable::KwHashtable Illegal Capacity");
    }
    // Written as "not above" so that NaN is rejected too: it would make every
    // threshold meaningless.
    if (!(loadFactor > 0.0f)) {
        throw KwServerIllegalArgumentException("KwHashtable::KwHashtable Illegal Load");
    }
    // A capacity of 0 would make _indexFor divide by zero.
    return initialCapacity == 0 ? 1 : initialCapacity;
}

// Truncates toward zero; a product beyond the int range (a huge load factor)
// is clamped, as converting it would be undefined.
int KwHashtable::_thresholdFor(int capacity, float loadFactor) {
    // Capacity 101 at 0.75 gives 75.75, so 75: the 76th new key grows the table to 203, with
    // threshold 152. Capacity 1 gives 0, so even the first put grows the table, to 3.
    float threshold = static_cast<float>(capacity) * loadFactor;
    // The bound is 2 to the 31st, which a float holds exactly; INT_MAX itself would be rounded up
    // to it. An infinite product is caught here too.
    if (threshold >= 2147483648.0f) {
        return INT_MAX;
    }
    return static_cast<int>(threshold);
}

KwHashtableEntry** KwHashtable::_newBuckets(int capacity) {
    // The pool takes sizes as unsigned int.
    if (static_cast<unsigned int>(capacity) > UINT_MAX / sizeof(KwHashtableEntry*)) {
        throw std::bad_array_new_length();
    }
    unsigned int size = static_cast<unsigned int>(capacity * sizeof(KwHashtableEntry*));
    KwHashtableEntry** buckets = static_cast<KwHashtableEntry**>(KwPool::newArray(size));
    // Chain walks and clear follow every slot, so each must be null before the table is used.
    for (int i = 0; i < capacity; ++i) {
        buckets[i] = nullptr;
    }
    return buckets;
}

int KwHashtable::_indexFor(int hash, int capacity) {
    // Clearing the sign bit keeps the remainder from being negative: hash -1 becomes 2147483647,
    // which gives index 33 for capacity 101.
    return (hash & 0x7FFFFFFF) % capacity;
}

KwHashtableEntry* KwHashtable::_find(KwHashable* key, int hash) const {
    // A key must not change its hash while stored: the entry keeps the old hash and bucket, so a
    // search with the new one misses it.
    for (KwHashtableEntry* e = _table[_indexFor(hash, _capacity)]; e != nullptr; e = e->_next) {
        // The stored key is the receiver of equals.
        if (e->_hash == hash && e->_key->equals(*key)) {
            return e;
        }
    }
    return nullptr;
}

void KwHashtable::_swap(KwHashtable& other) noexcept {
    std::swap(_table, other._table);
    std::swap(_capacity, other._capacity);
    std::swap(_count, other._count);
    std::swap(_threshold, other._threshold);
    std::swap(_loadFactor, other._loadFactor);
}

const char* KwHashtable::getClassName() const {
    return "KwHashtable";
}

boolean_t KwHashtable::equals(const KwHashable& other) const {
    return &other == static_cast<const KwHashable*>(this) ? 1 : 0;
}

int KwHashtable::hashCode() const {
    // The low 32 bits of the address.
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
}

KwHashtable* KwHashtable::clone() const {
    return new KwHashtable(*this);
}

int KwHashtable::size() const {
    return _count;
}

boolean_t KwHashtable::isEmpty() const {
    return _count == 0 ? 1 : 0;
}

boolean_t KwHashtable::containsKey(KwHashable* key) const {
    return _find(key, key->hashCode()) != nullptr ? 1 : 0;
}

boolean_t KwHashtable::containsValue(KwHashable* value) const {
    if (value == nullptr) {
        throw KwServerIllegalArgumentException("KwHashtable::containsValue argument is NULL.");
    }
    // Values have no index, so this walks every chain until one matches.
    for (int i = _capacity - 1; i >= 0; --i) {
        for (const KwHashtableEntry* e = _table[i]; e != nullptr; e = e->_next) {
            if (e->_value->equals(*value)) {
                return 1;
            }
        }
    }
    return 0;
}

KwHashable* KwHashtable::get(KwHashable* key) const {
    KwHashtableEntry* e = _find(key, key->hashCode());
    // Null means that the key is absent, as put refuses null values.
    return e != nullptr ? e->_value : nullptr;
}

KwHashable* KwHashtable::put(KwHashable* key, KwHashable* value) {
    if (value == nullptr) {
        throw KwServerIllegalArgumentException("KwHashtable::put value is NULL.");
    }
    int hash = key->hashCode();
    if (KwHashtableEntry* e = _find(key, hash)) {
        // Only the value pointer changes, so the count stays and no growth is needed. The old
        // value is handed back because the table does not own it.
        KwHashable* previous = e->_value;
        e->_value = value;
        return previous;
    }
    // Allocate the entry before growing, so that a failure of either leaves
    // the table as it was.
    std::unique_ptr<KwHashtableEntry> entry(new KwHashtableEntry(hash, key, value, nullptr));
    if (_count >= _threshold) {
        rehash();
    }
    // The index is taken only now, because rehash may have changed the capacity.
    int index = _indexFor(hash, _capacity);
    entry->_next = _table[index];
    _table[index] = entry.release();
    ++_count;
    return nullptr;
}

KwHashable* KwHashtable::remove(KwHashable* key) {
    int hash = key->hashCode();
    // `link` is the address of the pointer that leads to the entry, either the bucket slot or the
    // previous entry's _next, so the head of a chain needs no case of its own.
    for (KwHashtableEntry** link = &_table[_indexFor(hash, _capacity)]; *link != nullptr;
         link = &(*link)->_next) {
        KwHashtableEntry* e = *link;
        if (e->_hash == hash && e->_key->equals(*key)) {
            *link = e->_next;
            --_count;
            KwHashable* value = e->_value;
            e->_next = nullptr;  // destroy only this entry, not the rest of its chain
            delete e;
            return value;
        }
    }
    return nullptr;
}

void KwHashtable::clear() {
    for (int i = _capacity - 1; i >= 0; --i) {
        // Deleting the head destroys its whole chain through the entry's destructor.
        delete _table[i];
        _table[i] = nullptr;
    }
    _count = 0;
}

void KwHashtable::rehash() {
    // Computed in long long, as doubling a capacity above 1073741823 would overflow int.
    long long newCapacity = 2LL * _capacity + 1;
    if (newCapacity > INT_MAX) {
        throw std::bad_array_new_length();
    }
    int capacity = static_cast<int>(newCapacity);
    KwHashtableEntry** buckets = _newBuckets(capacity);
    // Entries are moved, not copied, and keys are not asked again: the index
    // comes from the stored hash.
    for (int i = _capacity - 1; i >= 0; --i) {
        for (KwHashtableEntry* e = _table[i]; e != nullptr;) {
            // Saved first, because relinking the entry overwrites its _next.
            KwHashtableEntry* next = e->_next;
            int index = _indexFor(e->_hash, capacity);
            e->_next = buckets[index];
            buckets[index] = e;
            e = next;
        }
    }
    // Only the old array is freed; its entries now hang in the new buckets.
    KwPool::deleteArray(_table);
    _table = buckets;
    _capacity = capacity;
    _threshold = _thresholdFor(capacity, _loadFactor);
}

int KwHashtable::getCapacity() const {
    return _capacity;
}

int KwHashtable::getThreshold() const {
    return _threshold;
}
