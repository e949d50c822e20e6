#ifndef KW_SERVER_JAVA_EXCEPTION_H
#define KW_SERVER_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwJavaException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServerException".
class KW_API KwServerJavaException
    : public KwTypedServerException<KwServerJavaException, KwJavaException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServerJavaException>();

    using KwTypedServerException::KwTypedServerException;

    KwServerJavaException* clone() const override;
};

// Keeps including files from instantiating the template's members implicitly; one source file must
// instantiate them explicitly.
extern template class KwTypedServerException<KwServerJavaException, KwJavaException>;

#endif
