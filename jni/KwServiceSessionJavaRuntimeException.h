#ifndef KW_SERVICE_SESSION_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVICE_SESSION_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServiceJavaRuntimeException.h"
#include "KwKeptString.h"

// The native class of the Java "com.corvellan.server.base.KwServiceSessionRuntimeException".
// Adds the client context identifier of the session. The string handed out
// stays valid until the exception is destroyed or assigned, even when a
// later call replaces it.
class KwServiceSessionJavaRuntimeException : public KwServiceJavaRuntimeException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.base.KwServiceSessionRuntimeException";

    KwServiceSessionJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                         const char* message = nullptr);
    KwServiceSessionJavaRuntimeException(const KwServiceSessionJavaRuntimeException& other);
    KwServiceSessionJavaRuntimeException(KwServiceSessionJavaRuntimeException&& other) noexcept;
    KwServiceSessionJavaRuntimeException& operator=(
        const KwServiceSessionJavaRuntimeException& other);

    KwServiceSessionJavaRuntimeException* clone() const override;
    ~KwServiceSessionJavaRuntimeException() override;
    // Asks Java every time; when Java gives null, the string kept from an
    // earlier call (or null).
    virtual const char* getClientContextId() const;
    // A local reference the caller deletes, or null.
    virtual _jstring* getClientContextId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serviceSessionJavaRuntimeExceptionClass; }

protected:
    static _jclass* _serviceSessionJavaRuntimeExceptionClass;
    static _jmethodID* _getClientContextIdMID;

private:
    mutable KwKeptString _clientContextId;
};

#endif
