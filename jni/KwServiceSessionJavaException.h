#ifndef KW_SERVICE_SESSION_JAVA_EXCEPTION_H
#define KW_SERVICE_SESSION_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServiceJavaException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServiceSessionException".
class KW_API KwServiceSessionJavaException
    : public KwTypedServiceSessionException<KwServiceSessionJavaException, KwServiceJavaException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServiceSessionJavaException>();

    using KwTypedServiceSessionException::KwTypedServiceSessionException;

    // Each class needs its own override: an inherited clone would build an object of the class
    // that defined it and lose the session part.
    KwServiceSessionJavaException* clone() const override;
};

extern template class KwTypedServiceSessionException<KwServiceSessionJavaException,
                                                     KwServiceJavaException>;

#endif
