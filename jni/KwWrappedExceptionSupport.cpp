#include "KwWrappedExceptionSupport.h"

#include "KwJniUtil.h"
#include "KwJvm.h"

KwGlobalRef<_jclass*> KwWrappedExceptionSupport::_wrappedExceptionSupportClass;
_jmethodID* KwWrappedExceptionSupport::_throwableToStringMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetMessageMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableOuterStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableStandardStackTraceMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetOriginalSourceThrowableMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetNextSourceThrowableMID = nullptr;
_jmethodID* KwWrappedExceptionSupport::_throwableGetErrorTextsMID = nullptr;

namespace {
const char TEXT_SIGNATURE[] = "(Ljava/lang/Throwable;)Ljava/lang/String;";
const char THROWABLE_SIGNATURE[] = "(Ljava/lang/Throwable;)Ljava/lang/Throwable;";
const char TEXTS_SIGNATURE[] = "(Ljava/lang/Throwable;)[Ljava/lang/String;";
}  // namespace

// In the order of Method.
const KwWrappedExceptionSupport::MethodRow KwWrappedExceptionSupport::_methods[] = {
    {&_throwableToStringMID, "toString", TEXT_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::toString"},
    {&_throwableGetMessageMID, "getMessage", TEXT_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getMessage"},
    {&_throwableStackTraceMID, "getStackTrace", TEXT_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getStackTrace"},
    {&_throwableOuterStackTraceMID, "getOuterStackTrace", TEXT_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getOuterStackTrace"},
    {&_throwableStandardStackTraceMID, "getStandardStackTrace", TEXT_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getStandardStackTrace"},
    {&_throwableGetOriginalSourceThrowableMID, "getOriginalSourceThrowable", THROWABLE_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getOriginalSourceThrowable"},
    {&_throwableGetNextSourceThrowableMID, "getNextSourceThrowable", THROWABLE_SIGNATURE,
     "Exception while invoking KwWrappedExceptionSupport::getNextSourceThrowable"},
};

void KwWrappedExceptionSupport::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _wrappedExceptionSupportClass = KwJniUtil::newGlobalClassRef(env, JAVA_CLASS_NAME);
    for (const MethodRow& method : _methods) {
        *method.id = KwJniUtil::getStaticMethodID(env, _wrappedExceptionSupportClass.get(),
                                                  method.name, method.signature);
    }
    // Not in every copy of the class: without it the texts are read one by one.
    _throwableGetErrorTextsMID = env->GetStaticMethodID(_wrappedExceptionSupportClass.get(),
                                                        "getErrorTexts", TEXTS_SIGNATURE);
    if (_throwableGetErrorTextsMID == nullptr) {
        env->ExceptionClear();
    }
}

void KwWrappedExceptionSupport::unloadClass(KwJvm& jvm) {
    _wrappedExceptionSupportClass.reset(jvm.getEnv());
}

_jobject* KwWrappedExceptionSupport::_call(const KwJvm& jvm, JNIEnv_* env, Method method,
                                           _jthrowable* throwable) {
    const MethodRow& row = _methods[method];
    _jobject* result =
        env->CallStaticObjectMethod(_wrappedExceptionSupportClass.get(), *row.id, throwable);
    jvm.checkForException(env, row.failureText, nullptr);
    return result;
}

_jstring* KwWrappedExceptionSupport::toString(const KwJvm& jvm, JNIEnv_* env,
                                              _jthrowable* throwable) {
    // The cast is unchecked; it holds because the row's signature makes Java return a String.
    return static_cast<_jstring*>(_call(jvm, env, TO_STRING, throwable));
}

_jstring* KwWrappedExceptionSupport::getMessage(const KwJvm& jvm, JNIEnv_* env,
                                                _jthrowable* throwable) {
    return static_cast<_jstring*>(_call(jvm, env, GET_MESSAGE, throwable));
}

_jstring* KwWrappedExceptionSupport::getStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                   _jthrowable* throwable) {
    return static_cast<_jstring*>(_call(jvm, env, GET_STACK_TRACE, throwable));
}

_jstring* KwWrappedExceptionSupport::getOuterStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                        _jthrowable* throwable) {
    return static_cast<_jstring*>(_call(jvm, env, GET_OUTER_STACK_TRACE, throwable));
}

// KwWrappedThrowable::getStackTrace takes its text from here, not from getStackTrace above.
_jstring* KwWrappedExceptionSupport::getStandardStackTrace(const KwJvm& jvm, JNIEnv_* env,
                                                           _jthrowable* throwable) {
    return static_cast<_jstring*>(_call(jvm, env, GET_STANDARD_STACK_TRACE, throwable));
}

// KwWrappedThrowable passes this method as a function pointer, so its parameters and result must
// keep matching that class's Source type.
_jthrowable* KwWrappedExceptionSupport::getOriginalSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                                                   _jthrowable* throwable) {
    return static_cast<_jthrowable*>(_call(jvm, env, GET_ORIGINAL_SOURCE_THROWABLE, throwable));
}

_jthrowable* KwWrappedExceptionSupport::getNextSourceThrowable(const KwJvm& jvm, JNIEnv_* env,
                                                               _jthrowable* throwable) {
    // A null passes through the cast unchanged and ends the caller's walk. Repeated throwables are
    // not detected here; KwWrappedThrowable does that with its own list.
    return static_cast<_jthrowable*>(_call(jvm, env, GET_NEXT_SOURCE_THROWABLE, throwable));
}

_jobjectArray* KwWrappedExceptionSupport::getErrorTexts(const KwJvm& jvm, JNIEnv_* env,
                                                        _jthrowable* throwable) {
    if (_throwableGetErrorTextsMID == nullptr) {
        return nullptr;
    }
    _jobject* texts = env->CallStaticObjectMethod(_wrappedExceptionSupportClass.get(),
                                                  _throwableGetErrorTextsMID, throwable);
    jvm.checkForException(env, "Exception while invoking KwWrappedExceptionSupport::getErrorTexts",
                          nullptr);
    return static_cast<_jobjectArray*>(texts);
}
