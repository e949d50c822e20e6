#ifndef KW_LOCAL_SERVER_JAVA_RUNTIME_EXCEPTION_H
#define KW_LOCAL_SERVER_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServerJavaRuntimeException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.local.KwLocalServerRuntimeException".
class KW_API KwLocalServerJavaRuntimeException
    : public KwTypedLocalServerException<KwLocalServerJavaRuntimeException,
                                         KwServerJavaRuntimeException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwLocalServerJavaRuntimeException>();

    using KwTypedLocalServerException::KwTypedLocalServerException;

    // The covariant return type spares callers holding this type a cast.
    KwLocalServerJavaRuntimeException* clone() const override;
};

// Both arguments must match the base clause, since another pair names a different class.
extern template class KwTypedLocalServerException<KwLocalServerJavaRuntimeException,
                                                  KwServerJavaRuntimeException>;

#endif
