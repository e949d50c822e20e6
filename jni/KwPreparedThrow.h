#ifndef KW_PREPARED_THROW_H
#define KW_PREPARED_THROW_H

#include "KwJniServerDefs.h"

#include <cxxabi.h>

#include <typeinfo>

// An exception object made in the storage of a C++ throw and not thrown yet.
// Made there, a failure that the library carries out to its entry point is
// thrown without a heap copy to move from. The one owner either releases it
// to be thrown or drops it, which destroys the object and frees the storage.
class KwPreparedThrow {
public:
    // What a throw needs, trivially copied and destroyed: an entry point
    // that keeps nothing else leaves its frame nothing to clean up when it
    // throws, so the unwinder passes it without stopping.
    struct Ready {
        void* thrown;  // null when nothing is prepared
        std::type_info* type;
        void (*destroy)(void*);

        [[noreturn]] __attribute__((always_inline)) void throwHere() const {
            __cxxabiv1::__cxa_throw(thrown, type, destroy);
        }
    };

    KwPreparedThrow() noexcept : _ready{nullptr, nullptr, nullptr} {}
    // Takes over `thrown`, storage from __cxa_allocate_exception holding a
    // constructed object of `type` that `destroy` destroys.
    KwPreparedThrow(void* thrown, const std::type_info& type, void (*destroy)(void*)) noexcept
        : _ready{thrown, const_cast<std::type_info*>(&type), destroy} {}
    KwPreparedThrow(KwPreparedThrow&& other) noexcept : _ready(other.release()) {}
    // Checked inline: a call that did not fail passes an empty one around.
    KwPreparedThrow& operator=(KwPreparedThrow&& other) noexcept {
        if (this != &other) {
            if (_ready.thrown != nullptr) {
                _drop();
            }
            _ready = other.release();
        }
        return *this;
    }
    ~KwPreparedThrow() {
        if (_ready.thrown != nullptr) {
            _drop();
        }
    }

    KwPreparedThrow(const KwPreparedThrow&) = delete;
    KwPreparedThrow& operator=(const KwPreparedThrow&) = delete;

    explicit operator bool() const noexcept { return _ready.thrown != nullptr; }

    // Hands the object over to be thrown; this owner is left empty.
    Ready release() noexcept {
        const Ready ready = _ready;
        _ready = Ready{nullptr, nullptr, nullptr};
        return ready;
    }

private:
    // Destroys the object held and frees its storage.
    void _drop() noexcept;

    Ready _ready;
};

#endif
