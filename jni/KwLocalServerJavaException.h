#ifndef KW_LOCAL_SERVER_JAVA_EXCEPTION_H
#define KW_LOCAL_SERVER_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwServerJavaException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.local.KwLocalServerException".
class KW_API KwLocalServerJavaException
    : public KwTypedLocalServerException<KwLocalServerJavaException, KwServerJavaException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwLocalServerJavaException>();

    using KwTypedLocalServerException::KwTypedLocalServerException;

    KwLocalServerJavaException* clone() const override;
};

// Keeps including files from instantiating the base implicitly; the program needs one explicit
// instantiation to link against.
extern template class KwTypedLocalServerException<KwLocalServerJavaException,
                                                  KwServerJavaException>;

#endif
