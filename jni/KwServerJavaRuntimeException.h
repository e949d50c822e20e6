#ifndef KW_SERVER_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVER_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaExceptionTable.h"
#include "KwJavaException.h"
#include "KwTypedJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServerRuntimeException".
class KW_API KwServerJavaRuntimeException
    : public KwTypedServerException<KwServerJavaRuntimeException, KwJavaException> {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        KwJavaExceptionTable::javaClassNameOf<KwServerJavaRuntimeException>();

    using KwTypedServerException::KwTypedServerException;

    // The template is instantiated for this class separately, so its base is a different type from
    // the base of KwServerJavaException.
    KwServerJavaRuntimeException* clone() const override;
};

// The explicit instantiation this refers to must exist exactly once in the program.
extern template class KwTypedServerException<KwServerJavaRuntimeException, KwJavaException>;

#endif
