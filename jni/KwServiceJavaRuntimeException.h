#ifndef KW_SERVICE_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVICE_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServerJavaRuntimeException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServiceRuntimeException".
class KW_API KwServiceJavaRuntimeException
    : public KwTypedServiceException<KwServiceJavaRuntimeException, KwServerJavaRuntimeException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServiceJavaRuntimeException>();

    using KwTypedServiceException::KwTypedServiceException;

    // The narrower return type lets a caller that knows the class use the copy without a cast; the
    // call stays virtual through a base pointer.
    KwServiceJavaRuntimeException* clone() const override;
};

extern template class KwTypedServiceException<KwServiceJavaRuntimeException,
                                              KwServerJavaRuntimeException>;

#endif
