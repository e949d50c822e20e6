#include "KwPreparedThrow.h"

void KwPreparedThrow::_drop() noexcept {
    _ready.destroy(_ready.thrown);
    __cxxabiv1::__cxa_free_exception(_ready.thrown);
    _ready = Ready{nullptr, nullptr, nullptr};
}
