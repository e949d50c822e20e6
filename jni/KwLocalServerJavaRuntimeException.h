#ifndef KW_LOCAL_SERVER_JAVA_RUNTIME_EXCEPTION_H
#define KW_LOCAL_SERVER_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwServerJavaRuntimeException.h"
#include "KwServerId.h"

// The native class of the Java "com.corvellan.server.local.KwLocalServerRuntimeException".
// Adds the identifier of the local server that raised it.
class KwLocalServerJavaRuntimeException : public KwServerJavaRuntimeException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.local.KwLocalServerRuntimeException";

    KwLocalServerJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                      const char* message = nullptr);
    KwLocalServerJavaRuntimeException(const KwLocalServerJavaRuntimeException& other) = default;
    KwLocalServerJavaRuntimeException(KwLocalServerJavaRuntimeException&& other) noexcept = default;
    KwLocalServerJavaRuntimeException& operator=(const KwLocalServerJavaRuntimeException& other) =
        default;

    KwLocalServerJavaRuntimeException* clone() const override;
    ~KwLocalServerJavaRuntimeException() override;
    virtual KwServerId getServerId() const;
    virtual KwServerId getServerId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _localServerJavaRuntimeExceptionClass; }

protected:
    static _jclass* _localServerJavaRuntimeExceptionClass;
    static _jmethodID* _getServerIdMID;
};

#endif
