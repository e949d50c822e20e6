#ifndef KW_JAVA_EXCEPTION_TABLE_H
#define KW_JAVA_EXCEPTION_TABLE_H

#include "KwJniServerDefs.h"

#include <cstddef>

// The typed Java exceptions, one line each:
//
//     X(kind, native class, body, base, Java class)
//
// The body is the member template of KwTypedJavaException.h that the class
// takes its members from, the base the class it derives from in its tree. A
// base comes before the classes derived from it, and each class of the
// checked tree before its twin in the runtime tree: the support-class
// registry loads the classes in this order and unloads them in the reverse
// one. The kinds, the throw by kind, the mapping of a throwable, the report's
// names, the registry's entries and the bodies' instantiations are made from
// this list, and each class's JAVA_CLASS_NAME is its Java class here. A new
// class is its header and source, its line here and its #include in
// KwJavaFailure.h, which makes every class of the list complete for the code
// made from it; KwTypedJavaException.cpp checks the list against the classes.
// (A header alone: a source here that included the classes would tie this
// list into their circle.)
#define KW_JAVA_EXCEPTION_TABLE(X)                                                              \
    X(SERVER, KwServerJavaException, KwTypedServerException, KwJavaException,                   \
      "com.corvellan.server.base.KwServerException")                                            \
    X(SERVER_RUNTIME, KwServerJavaRuntimeException, KwTypedServerException, KwJavaException,    \
      "com.corvellan.server.base.KwServerRuntimeException")                                     \
    X(LOCAL_SERVER, KwLocalServerJavaException, KwTypedLocalServerException,                    \
      KwServerJavaException, "com.corvellan.server.local.KwLocalServerException")               \
    X(LOCAL_SERVER_RUNTIME, KwLocalServerJavaRuntimeException, KwTypedLocalServerException,     \
      KwServerJavaRuntimeException, "com.corvellan.server.local.KwLocalServerRuntimeException") \
    X(SERVICE, KwServiceJavaException, KwTypedServiceException, KwServerJavaException,          \
      "com.corvellan.server.base.KwServiceException")                                           \
    X(SERVICE_RUNTIME, KwServiceJavaRuntimeException, KwTypedServiceException,                  \
      KwServerJavaRuntimeException, "com.corvellan.server.base.KwServiceRuntimeException")      \
    X(SERVICE_SESSION, KwServiceSessionJavaException, KwTypedServiceSessionException,           \
      KwServiceJavaException, "com.corvellan.server.base.KwServiceSessionException")            \
    X(SERVICE_SESSION_RUNTIME, KwServiceSessionJavaRuntimeException,                            \
      KwTypedServiceSessionException, KwServiceJavaRuntimeException,                            \
      "com.corvellan.server.base.KwServiceSessionRuntimeException")

class KwJavaException;
#define KW_JAVA_EXCEPTION_DECLARE(kind, Class, ...) class Class;
KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_DECLARE)
#undef KW_JAVA_EXCEPTION_DECLARE

// What the list says, as constant expressions: nothing of it needs a class
// of the list complete. Public, as the list is (KwJavaFailure.h).
class KW_API KwJavaExceptionTable {
public:
    KwJavaExceptionTable() = delete;

    // The native classes of the list, in its order; OTHER stands for
    // KwJavaException itself, the class of a throwable of none of them.
    enum class Kind : unsigned char {
#define KW_JAVA_EXCEPTION_KIND(kind, ...) kind,
        KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_KIND)
#undef KW_JAVA_EXCEPTION_KIND
        // None of the list.
        OTHER,
    };
    static constexpr std::size_t SIZE = static_cast<std::size_t>(Kind::OTHER);

    // The kind of the native class Exception: OTHER for a class outside the
    // list.
    template <class Exception>
    struct KindOf {
        static constexpr Kind KIND = Kind::OTHER;
    };

    static constexpr Kind kindAt(std::size_t index) {
        return static_cast<Kind>(index);
    }

    // "KwServiceJavaException", ...; "KwJavaException" for OTHER.
    static constexpr const char* nativeClassName(Kind kind) {
        switch (kind) {
#define KW_JAVA_EXCEPTION_NAME(kind, Class, ...) \
    case Kind::kind:                             \
        return #Class;
            KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_NAME)
#undef KW_JAVA_EXCEPTION_NAME
            case Kind::OTHER:
                break;
        }
        return "KwJavaException";
    }

    // The dotted Java class name; null for OTHER.
    static constexpr const char* javaClassName(Kind kind) {
        switch (kind) {
#define KW_JAVA_EXCEPTION_JAVA_NAME(kind, Class, Body, Base, javaClass) \
    case Kind::kind:                                                    \
        return javaClass;
            KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_JAVA_NAME)
#undef KW_JAVA_EXCEPTION_JAVA_NAME
            case Kind::OTHER:
                break;
        }
        return nullptr;
    }

    template <class Exception>
    static constexpr const char* javaClassNameOf() {
        return javaClassName(KindOf<Exception>::KIND);
    }

    // The kind of the base; OTHER for the root of a tree, whose base is
    // KwJavaException, and for OTHER itself.
    static constexpr Kind baseOf(Kind kind);
    // The root of the kind's tree: the kind itself for a root.
    static constexpr Kind rootOf(Kind kind) {
        while (baseOf(kind) != Kind::OTHER) {
            kind = baseOf(kind);
        }
        return kind;
    }
    // How many classes of the list the kind's class is (its own included).
    static constexpr int depthOf(Kind kind) {
        int depth = 0;
        for (; kind != Kind::OTHER; kind = baseOf(kind)) {
            ++depth;
        }
        return depth;
    }
};

#define KW_JAVA_EXCEPTION_KIND_OF(kind, Class, ...)                                          \
    template <>                                                                              \
    struct KwJavaExceptionTable::KindOf<Class> {                                             \
        static constexpr KwJavaExceptionTable::Kind KIND = KwJavaExceptionTable::Kind::kind; \
    };
KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_KIND_OF)
#undef KW_JAVA_EXCEPTION_KIND_OF

constexpr KwJavaExceptionTable::Kind KwJavaExceptionTable::baseOf(Kind kind) {
    switch (kind) {
#define KW_JAVA_EXCEPTION_BASE(kind, Class, Body, Base, javaClass) \
    case Kind::kind:                                               \
        return KindOf<Base>::KIND;
        KW_JAVA_EXCEPTION_TABLE(KW_JAVA_EXCEPTION_BASE)
#undef KW_JAVA_EXCEPTION_BASE
        case Kind::OTHER:
            break;
    }
    return Kind::OTHER;
}

#endif
