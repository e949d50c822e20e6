#ifndef KW_WRAPPED_EXCEPTION_SUPPORT_H
#define KW_WRAPPED_EXCEPTION_SUPPORT_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include <jni.h>

class KwJvm;

// Calls into the Java class that renders a throwable's texts and walks its
// chain of source throwables. Each call returns a local reference the caller
// deletes (or null), and turns a Java failure into a native exception.
class KW_API KwWrappedExceptionSupport {
public:
    KwWrappedExceptionSupport() = delete;

    static constexpr const char* JAVA_CLASS_NAME =
        "COM/vantorique/utilities/KwWrappedExceptionSupport";

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

    static _jstring* toString(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    static _jstring* getMessage(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    // The full stack trace, along the chain of source throwables up to
    // KwWrappedThrowable::MAX_SOURCES sources (the Java class keeps the same
    // bound).
    static _jstring* getStackTrace(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    // The throwable's own frames only.
    static _jstring* getOuterStackTrace(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    // What printStackTrace prints.
    static _jstring* getStandardStackTrace(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    // The last throwable of the chain (the throwable itself when it has
    // none), or the last one up to KwWrappedThrowable::MAX_SOURCES sources.
    static _jthrowable* getOriginalSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                                   _jthrowable* throwable);
    // The next throwable of the chain, or null at its end.
    static _jthrowable* getNextSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                               _jthrowable* throwable);

    // The texts an error object of the C interface keeps, in one call: a
    // String array indexed by ErrorText, an entry null where the throwable
    // has no such text; ERROR_SOURCES_CUT is not null when the chain of
    // sources goes on past KwWrappedThrowable::MAX_SOURCES; from
    // ERROR_FIRST_SOURCE on, the class name and message of each source
    // kept, nearest first. Null without a call when the support class has
    // no such method (a deployment's own copy of it, say).
    enum ErrorText {
        ERROR_CLASS_NAME,
        ERROR_MESSAGE,
        ERROR_STACK_TRACE,
        ERROR_SERVER_ID,
        ERROR_SERVICE_ID,
        ERROR_SERVICE_NAME,
        ERROR_CLIENT_CONTEXT,
        ERROR_SOURCES_CUT,
        ERROR_FIRST_SOURCE,
    };
    static _jobjectArray* getErrorTexts(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);

protected:
    static KwGlobalRef<_jclass*> _wrappedExceptionSupportClass;
    static _jmethodID* _throwableToStringMID;
    static _jmethodID* _throwableGetMessageMID;
    static _jmethodID* _throwableStackTraceMID;
    static _jmethodID* _throwableOuterStackTraceMID;
    static _jmethodID* _throwableStandardStackTraceMID;
    static _jmethodID* _throwableGetOriginalSourceThrowableMID;
    static _jmethodID* _throwableGetNextSourceThrowableMID;
    static _jmethodID* _throwableGetErrorTextsMID;

private:
    // The Java methods called, each a row of _methods.
    enum Method {
        TO_STRING,
        GET_MESSAGE,
        GET_STACK_TRACE,
        GET_OUTER_STACK_TRACE,
        GET_STANDARD_STACK_TRACE,
        GET_ORIGINAL_SOURCE_THROWABLE,
        GET_NEXT_SOURCE_THROWABLE,
        METHOD_COUNT,
    };
    struct MethodRow {
        _jmethodID** id;
        const char* name;
        const char* signature;
        const char* failureText;
    };
    static const MethodRow _methods[METHOD_COUNT];

    // Calls a method of the table with the throwable; a Java failure is
    // thrown with the row's text.
    static _jobject* _call(const KwJvm& jvm, JNIEnv_* env, Method method, _jthrowable* throwable);
};

#endif
