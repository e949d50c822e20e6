#ifndef KW_HASHTABLE_H
#define KW_HASHTABLE_H

#include "KwJniServerDefs.h"

#include "KwCloneable.h"
#include "KwHashable.h"
#include "KwHashtableEntry.h"

// A chained hash table of KwHashable keys and values. The table stores
// pointers and never owns keys or values: it allocates and frees only its
// bucket array (through KwPool) and its chain entries. Keys are never null.
// Not synchronised; a shared table is guarded by its user.
class KW_API KwHashtable : public KwHashable, public KwCloneable {
public:
    // Throws KwServerIllegalArgumentException for a negative capacity or a
    // load factor that is not above 0.0; a capacity of 0 is taken as 1.
    KwHashtable(int initialCapacity, float loadFactor);
    explicit KwHashtable(int initialCapacity);  // load factor 0.75
    KwHashtable();                              // capacity 101, load factor 0.75
    // Same capacity, load factor, threshold and entries; keys and values are
    // shared (the same pointers), the entries are the copy's own.
    KwHashtable(const KwHashtable& other);
    // Leaves this table unchanged if the copy fails.
    KwHashtable& operator=(const KwHashtable& other);
    virtual ~KwHashtable();

    const char* getClassName() const override;
    // Identity: a table equals only itself.
    boolean_t equals(const KwHashable& other) const override;
    int hashCode() const override;
    KwHashtable* clone() const override;

    int size() const;
    boolean_t isEmpty() const;
    boolean_t containsKey(KwHashable* key) const;
    // Throws KwServerIllegalArgumentException for a null value.
    boolean_t containsValue(KwHashable* value) const;
    KwHashable* get(KwHashable* key) const;
    // Returns the value previously stored under an equal key (whose key object
    // stays in the table), or null for a new key. Throws
    // KwServerIllegalArgumentException for a null value, and leaves the table
    // unchanged if an allocation fails.
    KwHashable* put(KwHashable* key, KwHashable* value);
    // Returns the removed value, or null if no key is equal; neither the key
    // nor the value is deleted.
    KwHashable* remove(KwHashable* key);
    // Frees every entry; the capacity stays.
    void clear();
    // Grows to twice the capacity plus one; put calls it when the count has
    // reached the threshold. Leaves the table unchanged if allocation fails.
    void rehash();

    int getCapacity() const;
    // put grows the table when it finds the count at or above this value.
    int getThreshold() const;

private:
    struct KW_INTERNAL _uncheckedTag {};

    KW_INTERNAL KwHashtable(_uncheckedTag, int capacity, float loadFactor);

    KW_INTERNAL static int _checkedCapacity(int initialCapacity, float loadFactor);
    KW_INTERNAL static int _thresholdFor(int capacity, float loadFactor);
    KW_INTERNAL static KwHashtableEntry** _newBuckets(int capacity);
    KW_INTERNAL static int _indexFor(int hash, int capacity);
    KW_INTERNAL KwHashtableEntry* _find(KwHashable* key, int hash) const;
    KW_INTERNAL void _swap(KwHashtable& other) noexcept;

    KwHashtableEntry** _table;
    int _capacity;
    int _count;
    int _threshold;
    float _loadFactor;
};

#endif
