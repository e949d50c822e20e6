#include "KwWrappedExceptionSupport.h"

#include "KwJniUtil.h"
#include "KwJvm.h"

_jclass* KwWrappedExceptionSupport::_wrappedExceptionSupportClass = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableToStringMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetMessageMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableOuterStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableStandardStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetOriginalSourceThrowableMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetNextSourceThrowableMID = nullptr;

namespace {
const char TEXT_SIGNATURE[] = "(Ljava/lang/Throwable;)Ljava/lang/String;";
const char THROWABLE_SIGNATURE[] = "(Ljava/lang/Throwable;)Ljava/lang/Throwable;";
}  // namespace

void KwWrappedExceptionSupport::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _wrappedExceptionSupportClass = KwJniUtil::newGlobalClassRef(env, JAVA_CLASS_NAME);
    const struct {
        _jmethodID** method;
        const char* name;
        const char* signature;
    } methods[] = {
        {&_throwableToStringMID, "toString", TEXT_SIGNATURE},
        {&_throwableGetMessageMID, "getMessage", TEXT_SIGNATURE},
        {&_throwableStackTraceMID, "getStackTrace", TEXT_SIGNATURE},
        {&_throwableOuterStackTraceMID, "getOuterStackTrace", TEXT_SIGNATURE},
        {&_throwableStandardStackTraceMID, "getStandardStackTrace", TEXT_SIGNATURE},
        {&_throwableGetOriginalSourceThrowableMID, "getOriginalSourceThrowable",
         THROWABLE_SIGNATURE},
        {&_throwableGetNextSourceThrowableMID, "getNextSourceThrowable", THROWABLE_SIGNATURE},
    };
    for (const auto& method : methods) {
        *method.method = KwJniUtil::getStaticMethodID(env, _wrappedExceptionSupportClass,
                                                      method.name, method.signature);
    }
}

void KwWrappedExceptionSupport::unloadClass(KwJvm& jvm) {
    KwJniUtil::deleteGlobalRef(jvm.getEnv(), _wrappedExceptionSupportClass);
}

_jobject* KwWrappedExceptionSupport::_call(const KwJvm& jvm, JNIEnv_* env, _jmethodID* method,
                                           _jthrowable* throwable, const char* failureText) {
    _jobject* result =
        env->CallStaticObjectMethod(_wrappedExceptionSupportClass, method, throwable);
    jvm.checkForException(env, failureText, nullptr);
    return result;
}

_jstring* KwWrappedExceptionSupport::toString(const KwJvm& jvm, JNIEnv_* env,
                                              _jthrowable* throwable) {
    return static_cast<_jstring*>(
        _call(jvm, env, _throwableToStringMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::toString"));
}

_jstring* KwWrappedExceptionSupport::getMessage(const KwJvm& jvm, JNIEnv_* env,
                                                _jthrowable* throwable) {
    return static_cast<_jstring*>(
        _call(jvm, env, _throwableGetMessageMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getMessage"));
}

_jstring* KwWrappedExceptionSupport::getStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                   _jthrowable* throwable) {
    return static_cast<_jstring*>(
        _call(jvm, env, _throwableStackTraceMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getStackTrace"));
}

_jstring* KwWrappedExceptionSupport::getOuterStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                        _jthrowable* throwable) {
    return static_cast<_jstring*>(
        _call(jvm, env, _throwableOuterStackTraceMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getOuterStackTrace"));
}

_jstring* KwWrappedExceptionSupport::getStandardStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                           _jthrowable* throwable) {
    return static_cast<_jstring*>(
        _call(jvm, env, _throwableStandardStackTraceMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getStandardStackTrace"));
}

_jthrowable* KwWrappedExceptionSupport::getOriginalSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                                                   _jthrowable* throwable) {
    return static_cast<_jthrowable*>(
        _call(jvm, env, _throwableGetOriginalSourceThrowableMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getOriginalSourceThrowable"));
}

_jthrowable* KwWrappedExceptionSupport::getNextSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                                               _jthrowable* throwable) {
    return static_cast<_jthrowable*>(
        _call(jvm, env, _throwableGetNextSourceThrowableMID, throwable,
              "Exception while invoking KwWrappedExceptionSupport::getNextSourceThrowable"));
}
