#ifndef KW_WRAPPED_THROWABLE_H
#define KW_WRAPPED_THROWABLE_H

#include "KwJniServerDefs.h"
#include "KwCloneable.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"

#include <jni.h>

#include <memory>

// A native value object keeping one Java throwable reachable. Wrapping costs
// a cell of the object cell pool only: each text is fetched from Java on its
// first request and then kept (a null answer is asked for again), and a global
// reference of the wrapper's own is made only when one is asked for, or when
// the Java heap has no room for a cell. Usable from any thread, but by one
// thread at a time.
class KW_API KwWrappedThrowable : public KwCloneable {
public:
    // `throwable` must not be null; the caller keeps its own reference.
    KwWrappedThrowable(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable);
    KwWrappedThrowable(const KwWrappedThrowable& other);
    KwWrappedThrowable& operator=(const KwWrappedThrowable& other);

    KwWrappedThrowable* clone() const override;
    virtual ~KwWrappedThrowable();
    // The texts belong to the wrapper; null when Java has none.
    virtual const char* getClassName() const;
    virtual const char* toString() const;
    virtual const char* getMessage() const;
    virtual const char* getStackTrace() const;
    // Owned by this wrapper, the same object on every call; null when the
    // Java side names no original source.
    virtual const KwWrappedThrowable* getOriginalSourceThrowable() const;
    // A new wrapper the caller deletes, or null at the end of the chain. A
    // walk from one wrapper to the next meets each throwable at most once,
    // whatever the Java side answers: a source met before on the walk that
    // led to this wrapper ends the chain.
    virtual KwWrappedThrowable* getNextSourceThrowable() const;
    // 1 when the throwable is an instance of the named class (dots or slashes).
    virtual boolean_t isInstance(const char* className) const;

    // The wrapper's own global reference, made on the first request (which
    // attaches the calling thread and throws KwServerJniSupportException when
    // it cannot, or without memory); not to be deleted.
    _jthrowable* getThrowable() const;
    // A new global reference the caller deletes with DeleteGlobalRef.
    _jthrowable* cloneThrowableRef(JNIEnv_* env) const;
    // A local reference of `env`'s thread, deleted with the result: how the
    // library reaches the throwable for its own calls.
    KwLocalRef<_jthrowable*> _localThrowable(JNIEnv_* env) const;
    KwJvm getJvm() const { return _jvm; }
    // The handle itself, for the library's own calls: no copy is counted.
    const KwJvm& _getJvm() const { return _jvm; }

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

protected:
    void _init(JNIEnv_* env, _jthrowable* throwable, const KwWrappedThrowable* originalSource,
               const char* className, const char* toString, const char* message,
               const char* stackTrace);

    static _jclass* _throwableClass;
    static _jmethodID* _throwableToStringMID;
    static _jmethodID* _throwableGetMessageMID;
    static _jclass* _systemClass;
    static _jmethodID* _systemIdentityHashCodeMID;

private:
    // The throwables met on the walk of sources that led to a wrapper.
    struct _Met;
    static _Met* _newMet(JNIEnv_* env, _jthrowable* throwable, jint hash, _Met* earlier);
    static _Met* _shareMet(_Met* met) noexcept;
    // Without an environment the references are left, the memory freed.
    static void _releaseMet(JNIEnv_* env, _Met* met) noexcept;
    bool _hasMet(JNIEnv_* env, _jthrowable* throwable, jint hash) const;
    jint _identityHash(JNIEnv_* env, _jthrowable* throwable) const;

    void _swap(KwWrappedThrowable& other) noexcept;
    // A new wrapper of the source throwable that `source` names, or null.
    typedef _jthrowable* (*Source)(const KwJvm&, JNIEnv_*, _jthrowable*);
    std::unique_ptr<KwWrappedThrowable> _wrapSource(Source source) const;

    KwJvm _jvm;
    // The cell, or null when _throwable alone keeps the throwable.
    _jobjectArray* _cell;
    mutable _jthrowable* _throwable;
    mutable std::unique_ptr<KwWrappedThrowable> _originalSourceThrowable;
    // Shared with the wrappers made by walking on; null until the walk starts.
    mutable _Met* _met;
    mutable KwPoolArray _className;
    mutable KwPoolArray _toString;
    mutable KwPoolArray _message;
    mutable KwPoolArray _stackTrace;
};

#endif
