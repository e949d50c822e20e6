#include "KwPreparedThrow.h"

KwPreparedThrow& KwPreparedThrow::operator=(KwPreparedThrow&& other) noexcept {
    if (this != &other) {
        _drop();
        _ready = other.release();
    }
    return *this;
}

void KwPreparedThrow::_drop() noexcept {
    if (_ready.thrown != nullptr) {
        _ready.destroy(_ready.thrown);
        __cxxabiv1::__cxa_free_exception(_ready.thrown);
        _ready.thrown = nullptr;
    }
}
