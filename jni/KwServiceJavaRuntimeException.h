#ifndef KW_SERVICE_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVICE_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServerJavaRuntimeException.h"
#include "KwServiceId.h"

// The native class of the Java "com.corvellan.server.base.KwServiceRuntimeException".
// Adds the identifier of the service that raised it.
class KwServiceJavaRuntimeException : public KwServerJavaRuntimeException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.base.KwServiceRuntimeException";

    KwServiceJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                  const char* message = nullptr);
    KwServiceJavaRuntimeException(const KwServiceJavaRuntimeException& other) = default;
    KwServiceJavaRuntimeException(KwServiceJavaRuntimeException&& other) noexcept = default;
    KwServiceJavaRuntimeException& operator=(const KwServiceJavaRuntimeException& other) = default;

    KwServiceJavaRuntimeException* clone() const override;
    ~KwServiceJavaRuntimeException() override;
    virtual KwServiceId getServiceId() const;
    virtual KwServiceId getServiceId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serviceJavaRuntimeExceptionClass; }

protected:
    static _jclass* _serviceJavaRuntimeExceptionClass;
    static _jmethodID* _getServiceIdMID;
};

#endif
