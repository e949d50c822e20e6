#ifndef KW_JVM_H
#define KW_JVM_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"
#include "KwMessagePieces.h"

#include <jni.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

class KwLock;
class KwMessagePieces;

// A counted handle on the process-wide default VM. Handles carry no data of
// their own: everything they give access to is class-wide. The first
// getDefaultVM creates or adopts the VM and loads the support classes (bare
// handles made before it count as handles on that VM); releasing the last
// handle unloads them with the releasing thread's own environment.
//
// The thread that initialises the VM becomes the VM's own thread: getEnv() is
// its environment, and KwEnv never detaches it. Other threads reach the VM
// through KwEnv. A VM the library created is destroyed only when its last
// handle goes on the thread that created it: anywhere else DestroyJavaVM would
// wait for that thread (attached for good, or gone while attached) forever, so
// the VM is left running and the next getDefaultVM adopts it.
class KW_API KwJvm {
public:
    // Text used by exception checks that have nothing more specific to say.
    static constexpr const char* DEFAULT_EXCEPTION_TEXT = "Java Exception.";

    // Configuration, accepted only while no handle exists; each call replaces
    // the configuration made by any earlier one.
    static void setDefaultVMClassPath(const char* classPath);
    // The block (JDK1_1InitArgs for KW_JDK_11, JavaVMInitArgs for KW_JDK_12)
    // is kept by pointer and must stay valid while a VM may be created from it.
    static void setDefaultVMInitArgs(void* initArgs);
    // Adopts a VM the host already runs, with the environment of the host
    // thread that will make the first getDefaultVM call. Both are required.
    // (Each initialisation takes the environment of the thread it runs on.)
    static void setDefaultVM(JavaVM_* jvm, JNIEnv_* env);
    // Whether one of the three gave a configuration, or a VM is in use or
    // left running: a host's own setup, for a caller's defaults to keep.
    static bool isDefaultVMConfigured();

    static KwJvm getDefaultVM();

    // Why "Can't create Java VM.": the result of the library's last
    // JNI_CreateJavaVM call, a negative JNI code (JNI_EINVAL, JNI_ENOMEM,
    // JNI_EEXIST, JNI_EVERSION, JNI_ERR or another the VM chose) after a
    // failure, JNI_OK after a success and before any call.
    static jint getCreateJavaVMResult();
    // The name and meaning of a JNI result code, for a host's report, e.g.
    // "JNI_EINVAL (an invalid or unrecognized argument)"; static text.
    static const char* describeJniResult(jint result);

    KwJvm();
    KwJvm(const KwJvm& other);
    KwJvm& operator=(const KwJvm& other);
    virtual ~KwJvm();

    // The environment of the thread that created or adopted the VM, not
    // necessarily the calling thread's.
    JNIEnv_* getEnv() const { return _env; }
    JavaVM_* getVM() const { return _jvm; }
    _jclass* getStringClass() const { return _stringClass.get(); }
    _jclass* getClassClass() const { return _classClass.get(); }
    _jclass* getObjectClass() const { return _objectClass.get(); }

    static void initStatics();
    static void destroyStatics();

    // The support-class registry and the throw of a pending exception belong
    // to rooms above this one, which know the classes; the library's start-up
    // (KwJniServer::initStatics) hands them over before any handle is made.
    // One entry of the registry: a class's loadClass and unloadClass.
    struct SupportClass {
        void (*load)(KwJvm&);
        void (*unload)(KwJvm&);
    };
    // Takes the throwable pending on `env` and throws the native exception
    // that its class maps to, with the message joined from `message`.
    using PendingExceptionThrower = void (*)(const KwJvm& jvm, JNIEnv_* env,
                                             const KwMessagePieces& message);
    // The registry, in its load order; kept by pointer.
    KW_INTERNAL static void _setSupportClasses(const SupportClass* supportClasses, size_t count);
    KW_INTERNAL static void _setPendingExceptionThrower(PendingExceptionThrower thrower);

    // A child that fork() made while a VM ran in this process has none of the
    // VM's threads, so its first collection or safepoint would wait for them
    // for ever. Nothing in such a child calls into the VM: the library's calls
    // throw KwServerJniSupportException, and its objects go without a call.
    // A relaxed load: the flag is set once, in the child, before any call.
    static bool _inChildOfFork() { return _childOfFork.load(std::memory_order_relaxed); }
    static void _refuseInChildOfFork() {
        if (_inChildOfFork()) {
            _throwChildOfFork();
        }
    }

    // If a Java throwable is pending on `env`, clears it and throws the
    // matching native exception with a message joined from the texts; the
    // list of texts ends with a null pointer.
    //
    // The typed form below is chosen for every call with texts after
    // `text`, so this one reads its list as C strings only for a caller
    // that takes its address; a call with no texts after `text` lands here
    // too, and its sentinel check refuses it (a warning: an error where
    // warnings are).
    void checkForException(JNIEnv_* env, const char* text, ...) const __attribute__((sentinel));
    // The same, typed: `text`, then C strings and Java strings (`_jstring*`),
    // each read as what it is, up to the first null one (the nullptr that
    // ends the list is taken as that); any other type is refused at compile
    // time. Only the check is inline: a call that did not fail costs one
    // ExceptionCheck, and the taking is out of line.
    template <typename... Pieces>
    void checkForException(JNIEnv_* env, const char* text, const Pieces&... pieces) const {
        if (env->ExceptionCheck()) {
            _throwPendingException(env, KwMessagePieces(text, pieces...));
        }
    }
    // checkForException with the characters of `name` between the two texts;
    // `end` is always the null pointer. A null `name` ends the message after
    // `text1`. The typed form makes the same message; these two are chosen
    // over it only where every argument has their exact types (an `end`
    // typed `const char*`).
    void checkForException(JNIEnv_* env, const char* text1, _jstring* name, const char* text2,
                           const char* end) const;
    void checkForException(JNIEnv_* env, const char* text1, const char* text2, const char* text3,
                           const char* text4, _jstring* name, const char* end) const;

    // The Java class name (dotted) of a non-null object; a local reference
    // the caller deletes.
    _jstring* getClassName(JNIEnv_* env, _jobject* object) const;
    _jstring* getClassName(_jobject* object) const;
    // True when `object` is not null and its class is assignable to `clazz`.
    bool isInstance(JNIEnv_* env, _jobject* object, _jclass* clazz) const;
    bool isInstance(_jobject* object, _jclass* clazz) const;
    // The system property, or null; a local reference the caller deletes.
    _jstring* getSystemProperty(JNIEnv_* env, _jstring* name) const;
    _jstring* getSystemProperty(_jstring* name) const;
    // All system properties, one "name=value" line each (see the Java side).
    _jstring* getSystemPropertiesList(JNIEnv_* env) const;
    _jstring* getSystemPropertiesList() const;

    // The forms above without an environment attach the calling thread only
    // for the call: a returned local reference is usable only while the
    // caller holds a KwEnv of its own.

protected:
    KW_INTERNAL static void _checkIsInitialized();
    KW_INTERNAL static void _initDefaultVM();
    KW_INTERNAL static void _createDefaultVM();
    KW_INTERNAL static void _loadSupportClasses(KwJvm& jvm);
    KW_INTERNAL static void _unloadSupportClasses(KwJvm& jvm);
    KW_INTERNAL static void _adoptVM(JavaVM_* vm);
    KW_INTERNAL static void _teardown(KwJvm& last);
    KW_INTERNAL static void _abandonInitialization();
    KW_INTERNAL static void _endSupportClassLoad();
    // Refused in a child of fork(): a thread that stayed in the parent may
    // hold the lock.
    KW_INTERNAL static KwLock _lockDefaultVM();
    // Exported, as _childOfFork is: _refuseInChildOfFork() is inline.
    [[noreturn]] static void _throwChildOfFork();
    KW_INTERNAL static void _markChildOfFork();
    // Takes the pending throwable and throws it with the message of
    // `message`: the checks' way out. Not [[noreturn]], so that the call of
    // the thrower is a tail call and the throw unwinds no frame of this one
    // (in optimised builds). Exported: the typed checkForException is inline.
    void _throwPendingException(JNIEnv_* env, const KwMessagePieces& message) const;
    KW_INTERNAL _jstring* _callStaticStringMethod(JNIEnv_* env, const char* className,
                                                  const char* methodName, const char* signature,
                                                  const char* failureText,
                                                  const jvalue* args) const;

    // The handle count and the default VM lock share a cache line of their
    // own (see KwJvm.cpp), hence references. A copy, and the release of a
    // handle that is not the last, change the count without the lock; the
    // first handle and the teardown change it under the lock.
    KW_INTERNAL static std::atomic<int32_t>& _refCount;
    // Set once at start-up, before any handle, and only read afterwards.
    KW_INTERNAL static const SupportClass* _supportClasses;
    KW_INTERNAL static size_t _supportClassCount;
    KW_INTERNAL static PendingExceptionThrower _pendingExceptionThrower;
    KW_INTERNAL static char* _defaultVMClassPath;
    KW_INTERNAL static void* _defaultVMInitArgs;
    KW_INTERNAL static JavaVM_* _defaultVMJvm;
    KW_INTERNAL static JNIEnv_* _defaultVMEnv;
    // Exported, unlike the other internal members: the inline getters read
    // these five (cmake/KwExportedInternals.txt).
    static JavaVM_* _jvm;
    static JNIEnv_* _env;
    static KwGlobalRef<_jclass*> _stringClass;
    static KwGlobalRef<_jclass*> _objectClass;
    static KwGlobalRef<_jclass*> _classClass;
    KW_INTERNAL static _jmethodID* _classGetNameMID;
    // The VM the library created and has not destroyed, and the environment
    // of the thread that created it, the one thread that may destroy it.
    KW_INTERNAL static JavaVM_* _createdVM;
    // Read without the lock by a host that reports a failed creation.
    KW_INTERNAL static std::atomic<jint> _createJavaVMResult;
    KW_INTERNAL static JNIEnv_* _createdVMEnv;
    // The initialisation attached the VM's own thread itself (to adopt a VM
    // on a thread that was not attached); a teardown on that thread detaches
    // it again.
    KW_INTERNAL static bool _envAttachedHere;
    // A VM runs in this process (or is being created): a child of fork()
    // made from now on cannot use it. Set in such a child.
    KW_INTERNAL static std::atomic<bool> _vmInProcess;
    static std::atomic<bool> _childOfFork;

    // Set while the initialising getDefaultVM loads the support classes
    // outside the lock; other callers wait on the condition until it is done.
    KW_INTERNAL static bool _supportClassesLoading;
    KW_INTERNAL static pthread_t _supportClassesLoader;
    KW_INTERNAL static pthread_cond_t _supportClassesLoaded;

    KW_INTERNAL static pthread_mutex_t& _defaultVMLock;
    KW_INTERNAL static std::atomic<pthread_t>& _defaultVMLock_owner;
    KW_INTERNAL static int32_t& _defaultVMLock_ownerRefCount;
};

#endif
