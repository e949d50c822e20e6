#ifndef KW_SERVER_JAVA_EXCEPTION_H
#define KW_SERVER_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaException.h"

// The native class of the Java "com.corvellan.server.base.KwServerException".
// consume and isConsumed ask the Java exception itself; the native side keeps
// no state of its own about it.
class KwServerJavaException : public KwJavaException {
public:
    static constexpr const char* JAVA_CLASS_NAME = "com.corvellan.server.base.KwServerException";

    KwServerJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                          const char* message = nullptr);
    KwServerJavaException(const KwServerJavaException& other) = default;
    KwServerJavaException(KwServerJavaException&& other) noexcept = default;
    KwServerJavaException& operator=(const KwServerJavaException& other) = default;

    KwServerJavaException* clone() const override;
    ~KwServerJavaException() override;
    virtual void consume();
    virtual boolean_t isConsumed() const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _serverJavaExceptionClass; }

protected:
    static _jclass* _serverJavaExceptionClass;
    static _jmethodID* _consumeMID;
    static _jmethodID* _isConsumedMID;
};

#endif
