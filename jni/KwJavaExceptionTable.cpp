#include "KwJavaExceptionTable.h"

#include "KwJavaFailure.h"
#include "KwTypedJavaException.h"

#include <type_traits>

// The list checked against the classes it names, at compile time: a line
// that names the wrong body, base or order for its class does not build.

namespace {

using Table = KwJavaExceptionTable;
using Kind = Table::Kind;

#define KW_JAVA_EXCEPTION_CHECK(kind, Class, Body, Base, javaClass)                              \
    static_assert(std::is_base_of_v<Body<Class, Base>, Class> && std::is_base_of_v<Base, Class>, \
                  #Class " derives from " #Body "<" #Class ", " #Base ">");
KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_CHECK)
#undef KW_JAVA_EXCEPTION_CHECK

// Each base comes before the classes derived from it: the registry loads a
// base first, and the mapping walks the list backwards to test a class
// before its base.
constexpr bool basesComeFirst() {
    for (std::size_t i = 0; i < Table::SIZE; ++i) {
        const Kind base = Table::baseOf(Table::kindAt(i));
        if (base != Kind::OTHER && static_cast<std::size_t>(base) >= i) {
            return false;
        }
    }
    return true;
}
static_assert(basesComeFirst(), "a base comes before the classes derived from it");

}  // namespace
