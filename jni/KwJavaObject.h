#ifndef KW_JAVA_OBJECT_H
#define KW_JAVA_OBJECT_H

#include "KwJniServerDefs.h"

#include "KwGlobalRef.h"
#include "KwJvm.h"

#include <jni.h>

#include <functional>

// Holds a Java object beyond the JNI call that produced it: a global
// reference plus a handle on the default VM, so the VM outlives every
// wrapper. Offers the java.lang.Object operations, the class name and an
// instance test; each operation that calls Java exists with the calling
// thread's environment and without one (then the thread is attached for the
// call). The forms without an environment call the ones with it through the
// virtual table, so overriding the environment form changes both.
//
// A wrapper may be made, used, copied and destroyed on any thread, but one
// wrapper must not be used by two threads at once (the class name is cached
// without synchronisation).
//
// A wrapper of a null Java object is legal: it can be copied, assigned and
// destroyed, getJavaObject() returns null and isInstance answers false, but
// every operation that would call Java on the object throws a
// KwServerIllegalArgumentException.
class KW_API KwJavaObject {
public:
    // Takes its own global reference to `object`; `env` is the calling
    // thread's environment.
    KwJavaObject(const KwJvm& jvm, JNIEnv_* env, _jobject* object);
    // Its own global reference and its own copy of the cached class name.
    // Made empty first, so that a failure after the reference is taken (a
    // refused detach) leaves it to the destructor to give back.
    KwJavaObject(const KwJavaObject& other);
    KwJavaObject& operator=(const KwJavaObject& other);
    // Never throws: a failure to attach leaves the global reference behind.
    virtual ~KwJavaObject();

    // The Java "equals" of the wrapped object with the other's object.
    virtual bool equals(const KwJavaObject& other) const;
    virtual bool equals(JNIEnv_* env, _jobject* object) const;
    virtual int hashCode() const;
    virtual int hashCode(JNIEnv_* env) const;
    // A KwPool string the caller releases with KwPool::deleteArray, or null
    // when Java returned null.
    virtual char* toString();
    // A local reference the caller deletes, or null.
    virtual _jstring* toString(JNIEnv_* env);
    // The dotted Java class name, asked for once and then kept; the string
    // belongs to the wrapper.
    virtual const char* getClassName() const;
    // Dotted or slashed class names; a class that cannot be found throws.
    virtual bool isInstance(const char* className) const;
    virtual bool isInstance(JNIEnv_* env, _jclass* clazz) const;

    // True at once for the same wrapper; otherwise equals(other).
    bool operator==(const KwJavaObject& other) const;

    // The wrapper's own global reference: not to be deleted, nor used once
    // the wrapper is gone.
    _jobject* getJavaObject() const { return _javaObject.get(); }
    KwJvm getJvm() const { return _jvm; }

    // Called only by the support-class registry of KwJvm.
    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

protected:
    // Takes a global reference to `object` and a copy of `className` (either
    // may be null); `env` may be null only when `object` is.
    void _init(JNIEnv_* env, _jobject* object, const char* className);
    // Replaces the wrapped object and cached class name with the other's.
    void _assign(JNIEnv_* env, const KwJavaObject& other);
    // Runs `work` with the calling thread's environment, attached for the
    // duration when Java has to be reached (either object non-null); with a
    // null environment when neither wraps anything. Whatever `work` changed is
    // committed before the attachment ends, so the object stays consistent
    // even when the detach then fails.
    void _withEnvFor(const KwJavaObject& other, const std::function<void(JNIEnv_*)>& work);
    // Throws a KwServerIllegalArgumentException "<operation> wraps a null
    // Java object." when there is no Java object to call.
    void _requireJavaObject(const char* operation) const;
    // Throws a KwServerJniClassCastException naming `wrapper` when the
    // wrapped object is not null and not an instance of `clazz` (slashed
    // `javaClassName`); a class not loaded yet (null) is not checked.
    void _requireInstanceOf(JNIEnv_* env, _jclass* clazz, const char* javaClassName,
                            const char* wrapper) const;
    // The wrapper's own handle, for the subclasses' attachments.
    const KwJvm& _getJvm() const { return _jvm; }

    static _jmethodID* _toStringMID;
    static _jmethodID* _equalsMID;
    static _jmethodID* _hashCodeMID;

private:
    KwGlobalRef<_jobject*> _javaObject;
    KwJvm _jvm;
    mutable char* _className;
};

#endif
