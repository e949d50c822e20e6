#ifndef KW_SERVER_JAVA_RUNTIME_EXCEPTION_H
#define KW_SERVER_JAVA_RUNTIME_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServerRuntimeException".
// consume and isConsumed ask the Java exception itself; the native side keeps
// no state of its own about it.
class KwServerJavaRuntimeException : public KwJavaException {
public:
    static constexpr const char* JAVA_CLASS_NAME =
        "com.corvellan.server.base.KwServerRuntimeException";

    KwServerJavaRuntimeException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                                 const char* message = nullptr);
    KwServerJavaRuntimeException(const KwServerJavaRuntimeException& other) = default;
    KwServerJavaRuntimeException(KwServerJavaRuntimeException&& other) noexcept = default;
    KwServerJavaRuntimeException& operator=(const KwServerJavaRuntimeException& other) = default;

    KwServerJavaRuntimeException* clone() const override;
    ~KwServerJavaRuntimeException() override;
    virtual void consume();
    virtual boolean_t isConsumed() const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serverJavaRuntimeExceptionClass; }

protected:
    static _jclass* _serverJavaRuntimeExceptionClass;
    static _jmethodID* _consumeMID;
    static _jmethodID* _isConsumedMID;
};

#endif
