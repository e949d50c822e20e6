#ifndef KW_WRAPPED_THROWABLE_H
#define KW_WRAPPED_THROWABLE_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"
#include "KwCloneable.h"
#include "KwGlobalRef.h"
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
    // Made empty first, so that a failure after the cell or the reference
    // is taken (a refused detach) leaves them to the destructor to give back.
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
    // led to this wrapper ends the chain. A walk also ends after
    // MAX_SOURCES sources, so that a chain that never ends (a getCause()
    // that makes a new throwable on every call) ends the walk; the last
    // wrapper's isSourceWalkCut() then tells that apart from the chain's end.
    virtual KwWrappedThrowable* getNextSourceThrowable() const;
    // 1 when the throwable is an instance of the named class (dots or slashes).
    virtual boolean_t isInstance(const char* className) const;

    // The most source throwables that any walk of a chain of sources takes
    // in past the throwable it starts from: this walk, the report's
    // (KwExceptionReport), the C error object's and the Java stack trace's.
    // A chain of a few sources is the rule; ten thousand keep a walk of a
    // chain that never ends within about a tenth of a second and its stack
    // trace within a few megabytes.
    static constexpr int MAX_SOURCES = 10000;
    // 1 when the last getNextSourceThrowable() gave null because the walk
    // had taken in MAX_SOURCES sources, while the chain went on; 0 before
    // the first call and when the chain ended there.
    boolean_t isSourceWalkCut() const { return _walkCut ? 1 : 0; }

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

    static KwGlobalRef<_jclass*> _throwableClass;
    static _jmethodID* _throwableToStringMID;
    static _jmethodID* _throwableGetMessageMID;
    static KwGlobalRef<_jclass*> _systemClass;
    static _jmethodID* _systemIdentityHashCodeMID;

private:
    // A wrapper of nothing yet, what a copy starts from.
    explicit KwWrappedThrowable(const KwJvm& jvm);

    // The throwables met on a walk of sources, shared by the wrappers that
    // the walk made.
    struct _Walk;
    static _Walk* _shareWalk(_Walk* walk) noexcept;
    // Whether the walk up to this wrapper met `throwable`.
    bool _hasMet(JNIEnv_* env, _jthrowable* throwable, jint hash) const;
    // The walk for this wrapper's next source `next`, met after this wrapper.
    _Walk* _walkOn(JNIEnv_* env, _jthrowable* next, jint hash) const;
    // Without an environment the references are left, the memory freed.
    static void _releaseWalk(JNIEnv_* env, _Walk* walk) noexcept;
    jint _identityHash(JNIEnv_* env, _jthrowable* throwable) const;

    void _swap(KwWrappedThrowable& other) noexcept;
    // A new wrapper of the source throwable that `source` names, or null.
    typedef _jthrowable* (*Source)(const KwJvm&, JNIEnv_*, _jthrowable*);
    std::unique_ptr<KwWrappedThrowable> _wrapSource(Source source) const;

    KwJvm _jvm;
    // The cell, or null when _throwable alone keeps the throwable.
    _jobjectArray* _cell;
    mutable KwGlobalRef<_jthrowable*> _throwable;
    mutable std::unique_ptr<KwWrappedThrowable> _originalSourceThrowable;
    // The walk this wrapper stands on, shared with the wrappers made by
    // walking on; null until the walk starts. _position is where on it the
    // wrapper's throwable was met: 0 where the walk started, then 1 for its
    // next source and so on.
    mutable _Walk* _walk;
    mutable int _position;
    mutable bool _walkCut;
    mutable KwPoolArray _className;
    mutable KwPoolArray _toString;
    mutable KwPoolArray _message;
    mutable KwPoolArray _stackTrace;
};

#endif
