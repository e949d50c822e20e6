#ifndef KW_LOCAL_SERVER_JAVA_EXCEPTION_H
#define KW_LOCAL_SERVER_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServerJavaException.h"
#include "KwServerId.h"

// The native class of the Java "com.corvellan.server.local.KwLocalServerException".
// Adds the identifier of the local server that raised it.
class KwLocalServerJavaException : public KwServerJavaException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.local.KwLocalServerException";

    KwLocalServerJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                               const char* message = nullptr);
    KwLocalServerJavaException(const KwLocalServerJavaException& other) = default;
    KwLocalServerJavaException(KwLocalServerJavaException&& other) noexcept = default;
    KwLocalServerJavaException& operator=(const KwLocalServerJavaException& other) = default;

    KwLocalServerJavaException* clone() const override;
    ~KwLocalServerJavaException() override;
    virtual KwServerId getServerId() const;
    virtual KwServerId getServerId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _localServerJavaExceptionClass; }

protected:
    static _jclass* _localServerJavaExceptionClass;
    static _jmethodID* _getServerIdMID;
};

#endif
