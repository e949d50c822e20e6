#ifndef KW_SERVICE_JAVA_EXCEPTION_H
#define KW_SERVICE_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServerJavaException.h"
#include "KwServiceId.h"

// The native class of the Java "com.corvellan.server.base.KwServiceException".
// Adds the identifier of the service that raised it.
class KwServiceJavaException : public KwServerJavaException {
public:
    static constexpr const char* JAVA_CLASS_NAME = "com.corvellan.server.base.KwServiceException";

    KwServiceJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                           const char* message = nullptr);
    KwServiceJavaException(const KwServiceJavaException& other) = default;
    KwServiceJavaException(KwServiceJavaException&& other) noexcept = default;
    KwServiceJavaException& operator=(const KwServiceJavaException& other) = default;

    KwServiceJavaException* clone() const override;
    ~KwServiceJavaException() override;
    virtual KwServiceId getServiceId() const;
    virtual KwServiceId getServiceId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serviceJavaExceptionClass; }

protected:
    static _jclass* _serviceJavaExceptionClass;
    static _jmethodID* _getServiceIdMID;
};

#endif
