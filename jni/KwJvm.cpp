#include "KwJvm.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwLock.h"
#include "KwMessagePieces.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwStringUtil.h"

#if KW_JDK == KW_JDK_11
#include "KwJdk11InitArgs.h"
#endif

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace {
// Everything a handle copy touches, on one cache line that nothing else
// shares: under contention each copy then moves one line between cores, and
// the VM members that every call reads stay untouched by the count.
struct alignas(64) DefaultVMCounting {
    pthread_mutex_t lock;
    KwLock::Owner owner;
    int32_t ownerRefCount;
    std::atomic<int32_t> refCount;
} defaultVMCounting;
}  // namespace

std::atomic<int32_t>& KwJvm::_refCount = defaultVMCounting.refCount;
const KwJvm::SupportClass* KwJvm::_supportClasses = nullptr;
size_t KwJvm::_supportClassCount = 0;
KwJvm::PendingExceptionThrower KwJvm::_pendingExceptionThrower = nullptr;
char* KwJvm::_defaultVMClassPath = nullptr;
void* KwJvm::_defaultVMInitArgs = nullptr;
JavaVM_* KwJvm::_defaultVMJvm = nullptr;
JNIEnv_* KwJvm::_defaultVMEnv = nullptr;
JavaVM_* KwJvm::_jvm = nullptr;
JNIEnv_* KwJvm::_env = nullptr;
KwGlobalRef<_jclass*> KwJvm::_stringClass;
KwGlobalRef<_jclass*> KwJvm::_objectClass;
KwGlobalRef<_jclass*> KwJvm::_classClass;
_jmethodID* KwJvm::_classGetNameMID = nullptr;
JavaVM_* KwJvm::_createdVM = nullptr;
std::atomic<jint> KwJvm::_createJavaVMResult{JNI_OK};
JNIEnv_* KwJvm::_createdVMEnv = nullptr;
bool KwJvm::_envAttachedHere = false;
std::atomic<bool> KwJvm::_vmInProcess{false};
std::atomic<bool> KwJvm::_childOfFork{false};
bool KwJvm::_supportClassesLoading = false;
pthread_t KwJvm::_supportClassesLoader;
pthread_cond_t KwJvm::_supportClassesLoaded;
pthread_mutex_t& KwJvm::_defaultVMLock = defaultVMCounting.lock;
KwLock::Owner& KwJvm::_defaultVMLock_owner = defaultVMCounting.owner;
int32_t& KwJvm::_defaultVMLock_ownerRefCount = defaultVMCounting.ownerRefCount;

namespace {

const char ALREADY_INITIALIZED[] = "Default VM has already been initialized.";
const char CHILD_OF_FORK[] =
    "The Java VM belongs to the parent process: a child of fork() cannot call into it.";

// The classes whose throwables come on a full Java heap, where no Java string
// can be made. Class.getName() keeps a name once it made it, so each is asked
// once while the VM is new: getClassName then needs no Java heap for them.
const char* const NAMED_IN_ADVANCE[] = {"java/lang/OutOfMemoryError"};

void askNameInAdvance(JNIEnv_* env, _jmethodID* getName, const char* className) {
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
    KwLocalRef<_jobject*> name(env, env->CallObjectMethod(clazz.get(), getName));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        throw KwServerJniSupportException("Cannot obtain the name of a class the library needs.");
    }
}

// The calling thread's environment, or null when it is not attached.
JNIEnv_* currentEnv(JavaVM_* vm) {
    void* env = nullptr;
    return vm->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK ? static_cast<JNIEnv_*>(env) : nullptr;
}

// Attaches the calling thread as a daemon thread, so that it never holds up
// a DestroyJavaVM; null when the VM refuses.
JNIEnv_* attachAsDaemon(JavaVM_* vm) {
    void* env = nullptr;
    return vm->AttachCurrentThreadAsDaemon(&env, nullptr) == JNI_OK ? static_cast<JNIEnv_*>(env)
                                                                    : nullptr;
}

// The releasing thread's environment while the last handle tears down: the
// thread's own attachment, or one made for the teardown and ended with it.
// (Not a KwEnv: the teardown removes the attachment table KwEnv counts in.)
class TeardownEnv {
public:
    TeardownEnv(JavaVM_* vm, JNIEnv_* current)
        : _vm(vm),
          _env(current != nullptr ? current : attachAsDaemon(vm)),
          _attached(current == nullptr && _env != nullptr) {}
    ~TeardownEnv() {
        if (_attached) {
            _vm->DetachCurrentThread();
        }
    }
    TeardownEnv(const TeardownEnv&) = delete;
    TeardownEnv& operator=(const TeardownEnv&) = delete;

    JNIEnv_* get() const { return _env; }

private:
    JavaVM_* _vm;
    JNIEnv_* _env;
    bool _attached;
};

}  // namespace

KwLock KwJvm::_lockDefaultVM() {
    _refuseInChildOfFork();
    return KwLock(_defaultVMLock, _defaultVMLock_owner, _defaultVMLock_ownerRefCount);
}

void KwJvm::_throwChildOfFork() {
    throw KwServerJniSupportException(CHILD_OF_FORK);
}

void KwJvm::_markChildOfFork() {
    // Runs in the child, its one thread, before fork() returns there.
    if (_vmInProcess.load(std::memory_order_relaxed)) {
        _childOfFork.store(true, std::memory_order_relaxed);
    }
}

// --- Configuration -------------------------------------------------------------

void KwJvm::_checkIsInitialized() {
    // A VM in use, or one the library left running (a process has one VM at
    // most): a configuration could no longer take effect. Bare handles made
    // before the first getDefaultVM do not count; the VM is still to come.
    if (_jvm != nullptr || _createdVM != nullptr) {
        throw KwServerJniSupportException(ALREADY_INITIALIZED);
    }
}

void KwJvm::setDefaultVMClassPath(const char* classPath) {
    KwLock lock = _lockDefaultVM();
    _checkIsInitialized();
    std::unique_ptr<char[]> copy = KwStringUtil::copyText(classPath);
    delete[] _defaultVMClassPath;
    _defaultVMClassPath = copy.release();
    _defaultVMInitArgs = nullptr;
    _defaultVMJvm = nullptr;
    _defaultVMEnv = nullptr;
}

void KwJvm::setDefaultVMInitArgs(void* initArgs) {
    KwLock lock = _lockDefaultVM();
    _checkIsInitialized();
    delete[] _defaultVMClassPath;
    _defaultVMClassPath = nullptr;
    _defaultVMJvm = nullptr;
    _defaultVMEnv = nullptr;
    _defaultVMInitArgs = initArgs;
}

void KwJvm::setDefaultVM(JavaVM_* jvm, JNIEnv_* env) {
    KwLock lock = _lockDefaultVM();
    _checkIsInitialized();
    // Half an adoption would leave the library without a VM or without the
    // environment it initialises with.
    if (jvm == nullptr || env == nullptr) {
        throw KwServerIllegalArgumentException(
            "KwJvm::setDefaultVM needs both the VM and the environment of the calling thread.");
    }
    delete[] _defaultVMClassPath;
    _defaultVMClassPath = nullptr;
    _defaultVMInitArgs = nullptr;
    _defaultVMJvm = jvm;
    _defaultVMEnv = env;
    _vmInProcess.store(true, std::memory_order_relaxed);
}

bool KwJvm::isDefaultVMConfigured() {
    KwLock lock = _lockDefaultVM();
    return _jvm != nullptr || _createdVM != nullptr || _defaultVMClassPath != nullptr ||
           _defaultVMInitArgs != nullptr || _defaultVMJvm != nullptr;
}

// --- The default VM and its handles ----------------------------------------------

KwJvm KwJvm::getDefaultVM() {
    {
        KwLock lock = _lockDefaultVM();
        // Another thread is loading the support classes: wait until they are
        // complete (or undone), so that no handle reaches a half-loaded set.
        while (_supportClassesLoading && !pthread_equal(_supportClassesLoader, pthread_self())) {
            lock.wait(_supportClassesLoaded);
        }
        // Initialised by the VM's presence, not the count: bare handles made
        // before the first call must not stand for a VM that does not exist.
        if (_jvm != nullptr) {
            return KwJvm();
        }
        _initDefaultVM();
        // The transient count keeps other callers from initialising again
        // while the support classes load outside the lock.
        ++_refCount;
        _supportClassesLoading = true;
        _supportClassesLoader = pthread_self();
    }
    try {
        KwJvm handle;
        _loadSupportClasses(handle);
        _endSupportClassLoad();
        return handle;
    } catch (...) {
        KwLock lock = _lockDefaultVM();
        _abandonInitialization();
        _endSupportClassLoad();
        throw;
    }
}

void KwJvm::_endSupportClassLoad() {
    KwLock lock = _lockDefaultVM();
    if (_supportClassesLoading) {
        _supportClassesLoading = false;
        --_refCount;
        pthread_cond_broadcast(&_supportClassesLoaded);
    }
}

void KwJvm::_initDefaultVM() {
    _env = nullptr;
    _jvm = nullptr;
    // What a VM left running still holds (its teardown found no
    // environment) is that VM's: forgotten, not given back.
    _classClass.leave();
    _objectClass.leave();
    _stringClass.leave();
    _envAttachedHere = false;
    if (_createdVM != nullptr) {
        _adoptVM(_createdVM);
    } else if (_defaultVMJvm != nullptr) {
        _adoptVM(_defaultVMJvm);
    } else {
        _createDefaultVM();
    }
    try {
        _stringClass = KwJniUtil::newGlobalClassRef(_env, "java/lang/String");
        _objectClass = KwJniUtil::newGlobalClassRef(_env, "java/lang/Object");
        _classClass = KwJniUtil::newGlobalClassRef(_env, "java/lang/Class");
        _classGetNameMID =
            KwJniUtil::getMethodID(_env, _classClass.get(), "getName", "()Ljava/lang/String;");
        for (const char* className : NAMED_IN_ADVANCE) {
            askNameInAdvance(_env, _classGetNameMID, className);
        }
    } catch (...) {
        _abandonInitialization();
        throw;
    }
}

void KwJvm::_createDefaultVM() {
#if KW_JDK == KW_JDK_11
    JDK1_1InitArgs local;
    std::memset(&local, 0, sizeof local);
    local.version = JNI_VERSION_1_1;
#else
    JavaVMInitArgs local;
    JavaVMOption classPathOption;
    local.version = JNI_VERSION_1_2;
    local.nOptions = 0;
    local.options = nullptr;
    local.ignoreUnrecognized = JNI_FALSE;
#endif
    // Built for the class path, freed whatever the outcome of the creation.
    KwPoolArray classPath;
    void* args = _defaultVMInitArgs;
    if (args == nullptr) {
        args = &local;
#if KW_JDK == KW_JDK_11
        JNI_GetDefaultJavaVMInitArgs(&local);
        if (_defaultVMClassPath != nullptr) {
            if (local.classpath != nullptr) {
                classPath.reset(KwStringUtil::concatStrings(local.classpath, ":",
                                                            _defaultVMClassPath, nullptr));
                local.classpath = classPath.get();
            } else {
                local.classpath = _defaultVMClassPath;
            }
        }
#else
        if (_defaultVMClassPath != nullptr) {
            classPath.reset(
                KwStringUtil::concatStrings("-Djava.class.path=", _defaultVMClassPath, nullptr));
            classPathOption.optionString = classPath.get();
            classPathOption.extraInfo = nullptr;
            local.nOptions = 1;
            local.options = &classPathOption;
        }
#endif
    }
    JavaVM_* jvm = nullptr;
    void* env = nullptr;
    // Before the creation: a child forked while it runs cannot have the VM.
    _vmInProcess.store(true, std::memory_order_relaxed);
    const jint result = JNI_CreateJavaVM(&jvm, &env, args);
    _createJavaVMResult = result < 0 ? result : JNI_OK;
    if (result < 0) {
        _vmInProcess.store(_defaultVMJvm != nullptr, std::memory_order_relaxed);
        throw KwServerJniSupportException("Can't create Java VM.");
    }
    _jvm = jvm;
    _env = static_cast<JNIEnv_*>(env);
    _createdVM = _jvm;
    _createdVMEnv = _env;
}

jint KwJvm::getCreateJavaVMResult() {
    return _createJavaVMResult;
}

const char* KwJvm::describeJniResult(jint result) {
    switch (result) {
        case JNI_OK:
            return "JNI_OK (success)";
        case JNI_ERR:
            return "JNI_ERR (an unknown error)";
        case JNI_EDETACHED:
            return "JNI_EDETACHED (the thread is detached from the VM)";
        case JNI_EVERSION:
            return "JNI_EVERSION (a JNI version the VM does not support)";
        case JNI_ENOMEM:
            return "JNI_ENOMEM (not enough memory)";
        case JNI_EEXIST:
            return "JNI_EEXIST (a VM exists in this process already)";
        case JNI_EINVAL:
            return "JNI_EINVAL (an invalid or unrecognized argument)";
        default:
            return "an undefined JNI result code";
    }
}

void KwJvm::_adoptVM(JavaVM_* vm) {
    // The host's VM, or the one a teardown off its creating thread left
    // running. The calling thread becomes the VM's own thread, with its own
    // environment: the one given to setDefaultVM is valid only on the thread
    // of the first call, and a later initialisation may run on another.
    JNIEnv_* env = currentEnv(vm);
    if (env == nullptr) {
        env = attachAsDaemon(vm);
        if (env == nullptr) {
            throw KwServerJniSupportException("Cannot attach current thread to JVM.");
        }
        _envAttachedHere = true;
    }
    _jvm = vm;
    _env = env;
}

void KwJvm::_setSupportClasses(const SupportClass* supportClasses, size_t count) {
    _supportClasses = supportClasses;
    _supportClassCount = count;
}

void KwJvm::_setPendingExceptionThrower(PendingExceptionThrower thrower) {
    _pendingExceptionThrower = thrower;
}

void KwJvm::_loadSupportClasses(KwJvm& jvm) {
    for (size_t i = 0; i < _supportClassCount; ++i) {
        _supportClasses[i].load(jvm);
    }
}

void KwJvm::_unloadSupportClasses(KwJvm& jvm) {
    for (size_t i = _supportClassCount; i > 0; --i) {
        _supportClasses[i - 1].unload(jvm);
    }
}

void KwJvm::_teardown(KwJvm& last) {
    if (_jvm == nullptr) {
        return;
    }
    JNIEnv_* const own = _env;
    JNIEnv_* const current = currentEnv(_jvm);
    {
        // An environment is valid on its own thread only, and the last handle
        // may go on any thread: the support classes (which unload with
        // getEnv()) and the core classes are released with this thread's.
        TeardownEnv env(_jvm, current);
        if (env.get() != nullptr) {
            _env = env.get();
            _unloadSupportClasses(last);
            _stringClass.reset(_env);
            _classClass.reset(_env);
            _objectClass.reset(_env);
        }
    }
    if (current != nullptr && _jvm == _createdVM && current == _createdVMEnv) {
        // DestroyJavaVM waits for every other thread attached as the creating
        // thread is, so only that thread can end the VM without waiting for
        // itself. A VM adopted from the host stays the host's.
        _jvm->DestroyJavaVM();
        _createdVM = nullptr;
        _createdVMEnv = nullptr;
    } else if (current != nullptr && current == own && _envAttachedHere) {
        _jvm->DetachCurrentThread();
    }
    // No handle may reach the VM any more, not even a bare KwJvm() made later;
    // a VM left running is adopted by the next initialisation.
    _jvm = nullptr;
    _env = nullptr;
    _envAttachedHere = false;
}

void KwJvm::_abandonInitialization() {
    // Undoes a failed initialisation (lock held) as the release of the last
    // handle would: what was loaded is unloaded, a created VM destroyed. The
    // extra count keeps `last` itself from tearing down a second time.
    ++_refCount;
    {
        KwJvm last;
        _teardown(last);
    }
    --_refCount;
}

KwJvm::KwJvm() {
    KwLock lock = _lockDefaultVM();
    ++_refCount;
}

KwJvm::KwJvm(const KwJvm&) {
    // The handle copied keeps the count above 0, so no teardown can run
    // meanwhile and the copy needs no lock.
    _refCount.fetch_add(1, std::memory_order_relaxed);
}

KwJvm& KwJvm::operator=(const KwJvm&) {
    // Both handles are counted already and designate the same VM.
    return *this;
}

KwJvm::~KwJvm() {
    // Not the last handle: counted down without the lock. Only what may be
    // the last one takes it, to tear down under it.
    int32_t count = _refCount.load(std::memory_order_relaxed);
    while (count > 1) {
        if (_refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
            return;
        }
    }
    // Neither the lock nor the teardown in a child of fork(): the VM stays
    // the parent's.
    if (_inChildOfFork()) {
        _refCount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    KwLock lock = _lockDefaultVM();
    if (_refCount == 1 && _jvm != nullptr) {
        try {
            _teardown(*this);
        } catch (...) {
            // Nothing may leave a destructor; the teardown has nothing to report.
        }
    }
    --_refCount;
}

void KwJvm::initStatics() {
    KwLock::create(_defaultVMLock, _defaultVMLock_owner, _defaultVMLock_ownerRefCount);
    pthread_cond_init(&_supportClassesLoaded, nullptr);
    // Once per process; glibc drops the handler when the library is unloaded.
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, &_markChildOfFork) == 0;
    static_cast<void>(forkHandled);
}

void KwJvm::destroyStatics() {
    pthread_cond_destroy(&_supportClassesLoaded);
    KwLock::destroy(_defaultVMLock);
}

// --- VM services ---------------------------------------------------------------

// Each form hands a pending exception to _throwPendingException, whose
// thrower (KwExceptionCheck) takes the parts out of their owner first, so
// that the throw has nothing to clean up in its frame.

void KwJvm::checkForException(JNIEnv_* env, const char* text, ...) const {
    if (!env->ExceptionCheck()) {
        return;
    }
    va_list rest;
    va_start(rest, text);
    KwStringUtil::VaListEnd end{rest};
    _throwPendingException(env, KwMessagePieces::withList(text, &rest));
}

void KwJvm::checkForException(JNIEnv_* env, const char* text1, _jstring* name, const char* text2,
                              const char*) const {
    if (env->ExceptionCheck()) {
        _throwPendingException(env, KwMessagePieces(text1, name, text2));
    }
}

void KwJvm::checkForException(JNIEnv_* env, const char* text1, const char* text2, const char* text3,
                              const char* text4, _jstring* name, const char*) const {
    if (env->ExceptionCheck()) {
        _throwPendingException(env, KwMessagePieces(text1, text2, text3, text4, name));
    }
}

void KwJvm::_throwPendingException(JNIEnv_* env, const KwMessagePieces& message) const {
    _pendingExceptionThrower(*this, env, message);
}

_jstring* KwJvm::getClassName(JNIEnv_* env, _jobject* object) const {
    _refuseInChildOfFork();
    if (object == nullptr) {
        throw KwServerIllegalArgumentException("KwJvm::getClassName object is NULL.");
    }
    _jstring* name;
    {
        KwLocalRef<_jclass*> clazz(env, env->GetObjectClass(object));
        name = static_cast<_jstring*>(env->CallObjectMethod(clazz.get(), _classGetNameMID));
    }
    checkForException(env, "Exception while obtaining class name.", nullptr);
    return name;
}

_jstring* KwJvm::getClassName(_jobject* object) const {
    KwEnv env(*this);
    return getClassName(env, object);
}

bool KwJvm::isInstance(JNIEnv_* env, _jobject* object, _jclass* clazz) const {
    _refuseInChildOfFork();
    if (object == nullptr) {
        return false;
    }
    if (clazz == nullptr) {
        throw KwServerIllegalArgumentException("KwJvm::isInstance class is NULL.");
    }
    // One JNI call, the same answer as asking whether the object's class is
    // assignable to `clazz`.
    return env->IsInstanceOf(object, clazz) == JNI_TRUE;
}

bool KwJvm::isInstance(_jobject* object, _jclass* clazz) const {
    KwEnv env(*this);
    return isInstance(env, object, clazz);
}

_jstring* KwJvm::_callStaticStringMethod(JNIEnv_* env, const char* className,
                                         const char* methodName, const char* signature,
                                         const char* failureText, const jvalue* args) const {
    _refuseInChildOfFork();
    _jstring* result;
    {
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
        _jmethodID* method = KwJniUtil::getStaticMethodID(env, clazz.get(), methodName, signature);
        result = static_cast<_jstring*>(env->CallStaticObjectMethodA(clazz.get(), method, args));
    }
    checkForException(env, failureText, nullptr);
    return result;
}

_jstring* KwJvm::getSystemProperty(JNIEnv_* env, _jstring* name) const {
    jvalue args[1];
    args[0].l = name;
    return _callStaticStringMethod(env, "java/lang/System", "getProperty",
                                   "(Ljava/lang/String;)Ljava/lang/String;",
                                   "Exception while fetching system property.", args);
}

_jstring* KwJvm::getSystemProperty(_jstring* name) const {
    KwEnv env(*this);
    return getSystemProperty(env, name);
}

_jstring* KwJvm::getSystemPropertiesList(JNIEnv_* env) const {
    return _callStaticStringMethod(env, "com/corvellan/server/deploy/KwDeploymentSupport",
                                   "getSystemPropertiesList", "()Ljava/lang/String;",
                                   "Exception while fetching system properties list.", nullptr);
}

_jstring* KwJvm::getSystemPropertiesList() const {
    KwEnv env(*this);
    return getSystemPropertiesList(env);
}
