#ifndef KW_JAVA_EXCEPTION_H
#define KW_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJvm.h"
#include "KwPool.h"
#include "KwServerException.h"
#include "KwWrappedThrowable.h"

#include <jni.h>

#include <memory>

// The native exception that carries a Java throwable. Its class name,
// message, display text and stack trace are the Java throwable's, fetched
// on first demand; the message and display text start with the context
// message the detecting code gave (such as "Java Exception."). The typed
// subclasses stand for the deployment server's own exception classes.
//
// An exception object may be inspected on any thread, by one thread at a time.
class KW_API KwJavaException : public KwServerException {
public:
    // `throwable` must not be null; the caller keeps its own reference.
    KwJavaException(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable,
                    const char* message = nullptr);
    KwJavaException(const KwJavaException& other);
    KwJavaException(KwJavaException&& other) noexcept;
    KwJavaException& operator=(const KwJavaException& other);

    KwJavaException* clone() const override;
    ~KwJavaException() override;
    // The Java class name of the throwable, dotted.
    const char* getClassName() override;
    const char* toString() override;
    // The context message, a line feed and the Java message; either alone
    // when the other is missing; never null once fetched.
    const char* getMessage() override;
    const char* getStackTrace() override;

    // The throwable's global reference, owned by the wrapped throwable and
    // made on the first request.
    virtual _jthrowable* getThrowable() const;
    virtual KwWrappedThrowable* getKwWrappedThrowable() const;
    virtual const KwWrappedThrowable* getOriginalSourceThrowable() const;
    // A new object the caller deletes, or null at the end of the chain (or
    // of the walk: see KwWrappedThrowable::getNextSourceThrowable).
    virtual KwWrappedThrowable* getNextSourceThrowable() const;
    virtual boolean_t isInstance(const char* className) const;

    KwJvm getJvm() const;
    // The context message given at construction, or null; asks no Java, so
    // a failure report can have it when the Java texts cannot be had.
    const char* getContextMessage() const noexcept { return _contextMessage.get(); }
    // The message getMessage() makes of the Java message `javaMessage` (a
    // local reference of `env`'s thread, or null for none), in the global
    // array storage: for texts read otherwise than through this exception.
    KW_INTERNAL std::unique_ptr<char[]> _messageOf(JNIEnv_* env, _jstring* javaMessage) const;

    // A new heap exception of the native class that matches the throwable's
    // Java class; the caller owns it.
    static KwJavaException* createJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                _jthrowable* throwable,
                                                const char* message = nullptr);
    // Takes ownership of an exception and throws it by value as its class.
    [[noreturn]] static void throwJavaException(const KwJvm& jvm, JNIEnv_* env,
                                                KwJavaException* exception);

protected:
    // Takes both over: a failure taken from the VM (KwJavaFailure) is thrown
    // as an exception made of its parts, which nothing can make fail.
    KwJavaException(KwWrappedThrowable* wrappedThrowable, char* contextMessage) noexcept;
    friend class KwJavaFailure;

    KW_INTERNAL void _init(const char* contextMessage, const char* className,
                           boolean_t toStringFetched);
    // The handle the exception keeps, for its own calls: no copy is counted.
    const KwJvm& _getJvm() const { return _wrappedThrowable->_getJvm(); }
    // The throwable for the exception's own calls, as a local reference of
    // `env`'s thread.
    KwLocalRef<_jthrowable*> _localThrowable(JNIEnv_* env) const {
        return _wrappedThrowable->_localThrowable(env);
    }

    // The typed subclasses call the throwable's own methods through these:
    // they attach the calling thread and check with "Java Exception.".
    KW_INTERNAL void _callVoidMethod(_jmethodID* method) const;
    KW_INTERNAL bool _callBooleanMethod(_jmethodID* method) const;
    // A local reference of `env`'s thread the caller deletes, or null.
    KW_INTERNAL _jobject* _callObjectMethod(JNIEnv_* env, _jmethodID* method) const;

private:
    // One of the throwable's texts from KwWrappedExceptionSupport.
    typedef _jstring* (*ThrowableText)(const KwJvm&, JNIEnv_*, _jthrowable*);
    KW_INTERNAL KwPoolArray _askThrowable(ThrowableText text) const;
    // The context message (when there is one), "\n" and one of the
    // throwable's texts, in the global array storage of the message; null
    // when Java gives no text.
    KW_INTERNAL std::unique_ptr<char[]> _askWithContext(ThrowableText text) const;

    std::unique_ptr<KwWrappedThrowable> _wrappedThrowable;
    std::unique_ptr<char[]> _contextMessage;
    KwPoolArray _className;
    boolean_t _toStringFetched;
};

#endif
