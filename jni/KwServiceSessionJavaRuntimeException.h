#ifndef KW_SERVICE_SESSION_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVICE_SESSION_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServiceJavaRuntimeException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServiceSessionRuntimeException".
class KW_API KwServiceSessionJavaRuntimeException
    : public KwTypedServiceSessionException<KwServiceSessionJavaRuntimeException,
                                            KwServiceJavaRuntimeException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServiceSessionJavaRuntimeException>();

    using KwTypedServiceSessionException::KwTypedServiceSessionException;

    // Defined in the source file and not here, so users of the header need only the declaration.
    KwServiceSessionJavaRuntimeException* clone() const override;
};

// A new exception class of this kind needs such a declaration and a matching explicit
// instantiation in one source file.
extern template class KwTypedServiceSessionException<KwServiceSessionJavaRuntimeException,
                                                     KwServiceJavaRuntimeException>;

#endif
