#include "KwPreparedThrow.h"

#include "KwJavaException.h"

#include <cxxabi.h>

#include <typeinfo>

// The symbol's name as the assembler spells it, with the platform's prefix
// for C names (none on ELF).
#define KW_TEXT_OF(x) #x
#define KW_EXPANDED_TEXT_OF(x) KW_TEXT_OF(x)
#define KW_CXA_THROW KW_EXPANDED_TEXT_OF(__USER_LABEL_PREFIX__) "__cxa_throw"

template <>
struct KwPreparedThrow::_CxaThrow<char**> {
    static char** call(void* thrown, std::type_info* type,
                       void (*destroy)(void*)) __asm__(KW_CXA_THROW);
};

template <>
struct KwPreparedThrow::_CxaThrow<int> {
    static int call(void* thrown, std::type_info* type,
                    void (*destroy)(void*)) __asm__(KW_CXA_THROW);
};

template <typename Result>
Result KwPreparedThrow::throwReleased(KwJavaException* exception) {
    return _CxaThrow<Result>::call(exception, const_cast<std::type_info*>(&typeid(*exception)),
                                   &destroyThrown);
}

template char** KwPreparedThrow::throwReleased<char**>(KwJavaException*);
template int KwPreparedThrow::throwReleased<int>(KwJavaException*);

void KwPreparedThrow::destroyThrown(void* thrown) noexcept {
    // The destructor is virtual: the object's own class is destroyed.
    static_cast<KwJavaException*>(thrown)->~KwJavaException();
}

void KwPreparedThrow::_drop() noexcept {
    destroyThrown(_exception);
    __cxxabiv1::__cxa_free_exception(_exception);
    _exception = nullptr;
}
