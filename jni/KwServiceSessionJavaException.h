#ifndef KW_SERVICE_SESSION_JAVA_EXCEPTION_H
#define KW_SERVICE_SESSION_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServiceJavaException.h"
#include "KwKeptString.h"

// The native class of the Java "com.corvellan.server.base.KwServiceSessionException".
// Adds the client context identifier of the session. The string handed out
// stays valid until the exception is destroyed or assigned, even when a
// later call replaces it.
class KwServiceSessionJavaException : public KwServiceJavaException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.base.KwServiceSessionException";

    KwServiceSessionJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                  const char* message = nullptr);
    KwServiceSessionJavaException(const KwServiceSessionJavaException& other);
    KwServiceSessionJavaException(KwServiceSessionJavaException&& other) noexcept;
    KwServiceSessionJavaException& operator=(const KwServiceSessionJavaException& other);

    KwServiceSessionJavaException* clone() const override;
    ~KwServiceSessionJavaException() override;
    // Asks Java every time; when Java gives null, the string kept from an
    // earlier call (or null).
    virtual const char* getClientContextId() const;
    // A local reference the caller deletes, or null.
    virtual _jstring* getClientContextId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serviceSessionJavaExceptionClass; }

protected:
    static _jclass* _serviceSessionJavaExceptionClass;
    static _jmethodID* _getClientContextIdMID;

private:
    mutable KwKeptString _clientContextId;
};

#endif
