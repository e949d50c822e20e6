#include "KwJavaThread.h"

#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwServerJniSupportException.h"

KwGlobalRef<_jclass*> KwJavaThread::_threadClass;
_jmethodID* KwJavaThread::_currentThreadMID = nullptr;
_jmethodID* KwJavaThread::_interruptMID = nullptr;
_jmethodID* KwJavaThread::_interruptedMID = nullptr;

void KwJavaThread::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _threadClass = KwJniUtil::newGlobalClassRef(env, "java/lang/Thread");
    _currentThreadMID = KwJniUtil::getStaticMethodID(env, _threadClass.get(), "currentThread",
                                                     "()Ljava/lang/Thread;");
    _interruptMID = KwJniUtil::getMethodID(env, _threadClass.get(), "interrupt", "()V");
    _interruptedMID = KwJniUtil::getStaticMethodID(env, _threadClass.get(), "interrupted", "()Z");
}

void KwJavaThread::unloadClass(KwJvm& jvm) {
    _threadClass.reset(jvm.getEnv());
    _currentThreadMID = nullptr;
    _interruptMID = nullptr;
    _interruptedMID = nullptr;
}

KwGlobalRef<_jobject*> KwJavaThread::newGlobalCurrent(JNIEnv_* env) {
    KwLocalRef<_jobject*> thread(
        env, env->CallStaticObjectMethod(_threadClass.get(), _currentThreadMID));
    if (env->ExceptionCheck() || !thread) {
        env->ExceptionClear();
        throw KwServerJniSupportException("Cannot obtain the Java thread of a worker thread.");
    }
    return KwGlobalRef<_jobject*>(env, thread.get());
}

void KwJavaThread::interrupt(JNIEnv_* env, _jobject* thread) noexcept {
    env->CallVoidMethod(thread, _interruptMID);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
    }
}

void KwJavaThread::clearInterrupt(JNIEnv_* env) noexcept {
    env->CallStaticBooleanMethod(_threadClass.get(), _interruptedMID);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
    }
}

void KwJavaThread::clearInterruptKeepingPending(JNIEnv_* env) noexcept {
    _jthrowable* pending = env->ExceptionOccurred();
    if (pending == nullptr) {
        clearInterrupt(env);
        return;
    }
    env->ExceptionClear();
    clearInterrupt(env);
    env->Throw(pending);
    env->DeleteLocalRef(pending);
}
