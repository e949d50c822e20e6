#ifndef KW_SERVICE_JAVA_EXCEPTION_H
#define KW_SERVICE_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServerJavaException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServiceException".
class KW_API KwServiceJavaException
    : public KwTypedServiceException<KwServiceJavaException, KwServerJavaException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServiceJavaException>();

    using KwTypedServiceException::KwTypedServiceException;

    KwServiceJavaException* clone() const override;
};

// Both arguments must match the base class above, or the declaration would cover a different
// instantiation.
extern template class KwTypedServiceException<KwServiceJavaException, KwServerJavaException>;

#endif
