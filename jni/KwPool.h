#ifndef KW_POOL_H
#define KW_POOL_H

#include "KwJniServerDefs.h"

#include <memory>

// The library's replaceable allocation functions. Every C string and result
// array handed to a caller, the strings the library's objects keep, and the
// attachment table's buckets go through the array slots, so that a host can
// route them to its own heap; the object slots are offered to hosts and not
// used by the library itself. A block must be released
// through the same slot pair that allocated it, so a host installs its
// functions before the library allocates anything.
class KW_API KwPool {
public:
    typedef void* (*NewFunc)(unsigned int size);
    typedef void (*DeleteFunc)(void* p);

    KwPool() = delete;

    // A null argument selects the global allocation or deallocation function
    // for its slot. Not synchronised: call before other threads use the
    // library.
    static void setAllocators(NewFunc objectNew, DeleteFunc objectDelete, NewFunc arrayNew,
                              DeleteFunc arrayDelete);

    // The allocating functions never return null: a host function that
    // reports failure with a null pointer gets std::bad_alloc thrown instead,
    // because no caller in the library could use a null block.
    static void* newObject(unsigned int size);
    static void deleteObject(void* p) noexcept;
    static void* newArray(unsigned int size);
    static void deleteArray(void* p) noexcept;

private:
    KW_INTERNAL static NewFunc _objectNewFunc;
    KW_INTERNAL static DeleteFunc _objectDeleteFunc;
    KW_INTERNAL static NewFunc _arrayNewFunc;
    KW_INTERNAL static DeleteFunc _arrayDeleteFunc;
};

// Owns a block from KwPool::newArray and releases it through the pool.
struct KwPoolArrayDeleter {
    void operator()(char* p) const noexcept { KwPool::deleteArray(p); }
};
using KwPoolArray = std::unique_ptr<char[], KwPoolArrayDeleter>;

#endif
