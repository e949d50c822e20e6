#ifndef KW_JAVA_THREAD_H
#define KW_JAVA_THREAD_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include <jni.h>

class KwJvm;

// The java.lang.Thread calls the timed calls need: a thread's own Thread
// object, interrupting it, and clearing the calling thread's interrupt
// status. The environment passed in is the calling thread's.
class KwJavaThread {
public:
    KwJavaThread() = delete;

    // A global reference to the calling thread's Thread object.
    static KwGlobalRef<_jobject*> newGlobalCurrent(JNIEnv_* env);
    // Thread.interrupt() on `thread`; never throws: a failure is cleared, and
    // the service it was meant for runs on as a late call.
    static void interrupt(JNIEnv_* env, _jobject* thread) noexcept;
    // Thread.interrupted() on the calling thread, with no throwable pending.
    static void clearInterrupt(JNIEnv_* env) noexcept;
    // The same with a throwable possibly pending, which stays pending.
    static void clearInterruptKeepingPending(JNIEnv_* env) noexcept;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

private:
    static KwGlobalRef<_jclass*> _threadClass;
    static _jmethodID* _currentThreadMID;
    static _jmethodID* _interruptMID;
    static _jmethodID* _interruptedMID;
};

#endif
