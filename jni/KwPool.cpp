/*
 * Sends each allocation and release through one of four replaceable function pointers, with the
 * global operators standing in for a null one. The slots are read anew on every call, so a change
 * takes effect at once, also for blocks allocated earlier.
 */
#include "KwPool.h"

#include <new>

KwPool::NewFunc KwPool::_objectNewFunc = nullptr;
KwPool::DeleteFunc KwPool::_objectDeleteFunc = nullptr;
KwPool::NewFunc KwPool::_arrayNewFunc = nullptr;
KwPool::DeleteFunc KwPool::_arrayDeleteFunc = nullptr;

namespace {

void* allocate(KwPool::NewFunc func, unsigned int size) {
    if (func == nullptr) {
        return ::operator new(size);
    }
    void* p = func(size);
    // Only host functions need this test, as ::operator new throws by itself. A host function that
    // answers size 0 with null also ends here.
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Deallocation must not throw: it runs in destructors and cleanup paths. A
// host function that throws anyway ends the program through noexcept.
void release(KwPool::DeleteFunc func, void* p) noexcept {
    if (func == nullptr) {
        ::operator delete(p);
    } else {
        func(p);
    }
}

}  // namespace

void KwPool::setAllocators(NewFunc objectNew, DeleteFunc objectDelete, NewFunc arrayNew,
                           DeleteFunc arrayDelete) {
    // Pairs are not checked: a host that sets arrayNew must set the matching arrayDelete too.
    _objectNewFunc = objectNew;
    _objectDeleteFunc = objectDelete;
    _arrayNewFunc = arrayNew;
    _arrayDeleteFunc = arrayDelete;
}

void* KwPool::newObject(unsigned int size) {
    return allocate(_objectNewFunc, size);
}

void KwPool::deleteObject(void* p) noexcept {
    release(_objectDeleteFunc, p);
}

void* KwPool::newArray(unsigned int size) {
    return allocate(_arrayNewFunc, size);
}

void KwPool::deleteArray(void* p) noexcept {
    release(_arrayDeleteFunc, p);
}
