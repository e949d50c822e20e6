/*
 * Puts recording versions of JNI_CreateJavaVM and JNI_GetDefaultJavaVMInitArgs into the test
 * program, which forward to the next definition found by dlsym. A VM created through them is
 * handed out as a wrapper whose function table counts destroy, attach and detach calls; counts and
 * failure switches share the single record(). createVM goes round all this and returns the VM
 * itself. The remaining helpers count pool allocations, environment uses and global references,
 * and VMTest gives each test its KwJvm and KwEnv.
 */
#include "KwTestSupport.h"

#include "KwHashtable.h"
#include "KwJdk11InitArgs.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwLock.h"
#include "KwPool.h"

#include <dlfcn.h>
#include <jvmti.h>

#include <cstring>

namespace kwtest {

namespace {

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);
typedef jint(JNICALL* GetDefaultJavaVMInitArgsFunction)(void*);

// RTLD_NEXT searches only the objects after this one in the lookup order, so it skips the
// functions of the same name defined below. Calling those by name would recurse.
template <typename F>
F nextDefinition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One wrapper serves the whole process: wrapping a second VM also redirects pointers handed out
// for the first. The objects are static because callers keep the wrapper's address.
JavaVM_* realVM = nullptr;
JNIInvokeInterface_ countingFunctions;
JavaVM_ countingVMObject;

// The parameter is the wrapper, so it is ignored here and in the functions below. Forwarding
// through it would come straight back to the same function.
jint JNICALL countingDestroy(JavaVM*) {
    ++record().destroyCalls;
    return realVM->DestroyJavaVM();
}

jint JNICALL countingAttach(JavaVM*, void** penv, void* args) {
    ++record().attachCalls;
    // The attempt is already counted, so refused attaches show up in attachCalls too; *penv stays
    // untouched.
    if (record().failAttach) {
        return JNI_ERR;
    }
    return realVM->AttachCurrentThread(penv, args);
}

jint JNICALL countingDetach(JavaVM*) {
    ++record().detachCalls;
    // A refused detach never reaches the VM, so the thread remains attached.
    if (record().failDetach) {
        return JNI_ERR;
    }
    return realVM->DetachCurrentThread();
}

jint JNICALL forwardGetEnv(JavaVM*, void** penv, jint version) {
    return realVM->GetEnv(penv, version);
}

jint JNICALL forwardAttachAsDaemon(JavaVM*, void** penv, void* args) {
    return realVM->AttachCurrentThreadAsDaemon(penv, args);
}

void recordCall(void* args) {
    CreateCall call;
    call.args = args;
    if (args != nullptr) {
        // Both argument layouts begin with the version, so it can be read before the block's type
        // is known.
        call.version = *static_cast<jint*>(args);
        if (call.version == JNI_VERSION_1_1) {
            const JDK1_1InitArgs* block = static_cast<JDK1_1InitArgs*>(args);
            call.classPathNull = block->classpath == nullptr;
            if (block->classpath != nullptr) {
                call.classPath = block->classpath;
            }
        } else {
            const JavaVMInitArgs* block = static_cast<JavaVMInitArgs*>(args);
            call.nOptions = block->nOptions;
            call.optionsNull = block->options == nullptr;
            // A block may announce options and still have a null array; then the count is recorded
            // and no entry is read.
            for (jint i = 0; i < block->nOptions && block->options != nullptr; ++i) {
                call.options.push_back(block->options[i].optionString);
            }
        }
    }
    // The lock must end with this function, since JNI_CreateJavaVM takes the same non-recursive
    // mutex straight afterwards.
    std::lock_guard<std::mutex> lock(record().mutex);
    record().createCalls.push_back(call);
}

}  // namespace

const char* classPath() {
    return KW_TEST_CLASSPATH;
}

// Created on first use and shared by all tests in the process, so counts and switches carry over
// until a test resets them.
InvocationRecord& record() {
    static InvocationRecord instance;
    return instance;
}

JavaVM_* countingVM(JavaVM_* real) {
    realVM = real;
    // Copying the whole table first keeps the VM's reserved slots; the five functions are then
    // replaced one by one.
    countingFunctions = *real->functions;
    countingFunctions.DestroyJavaVM = &countingDestroy;
    countingFunctions.AttachCurrentThread = &countingAttach;
    countingFunctions.DetachCurrentThread = &countingDetach;
    countingFunctions.GetEnv = &forwardGetEnv;
    countingFunctions.AttachCurrentThreadAsDaemon = &forwardAttachAsDaemon;
    countingVMObject.functions = &countingFunctions;
    return &countingVMObject;
}

JavaVM_* createVM(JNIEnv_** env, const std::vector<std::string>& extraOptions) {
    std::vector<std::string> texts{std::string("-Djava.class.path=") + classPath()};
    texts.insert(texts.end(), extraOptions.begin(), extraOptions.end());
    // The options point into the strings of texts, so texts must be complete before this loop and
    // stay unchanged until create returns.
    std::vector<JavaVMOption> options;
    for (const std::string& text : texts) {
        options.push_back(JavaVMOption{const_cast<char*>(text.c_str()), nullptr});
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An unrecognized option makes creation fail, which the caller sees as a null result with *env
    // not set.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM_* vm = nullptr;
    void* penv = nullptr;
    // Asks for the next definition directly: the call is not recorded, failCreates does not apply
    // and the VM is not wrapped.
    auto create = nextDefinition<CreateJavaVMFunction>("JNI_CreateJavaVM");
    if (create(&vm, &penv, &args) != JNI_OK) {
        return nullptr;
    }
    *env = static_cast<JNIEnv_*>(penv);
    return vm;
}

int EnvState::countOf(JNIEnv_* env) {
    // Other threads may be changing the table's chains meanwhile.
    KwLock lock(_envClassLock, _envClassLock_owner, _envClassLock_ownerRefCount);
    if (_envTable == nullptr) {
        return 0;
    }
    KwEnv::EnvTableEntry key(env);
    const KwHashable* entry = _envTable->get(&key);
    return entry != nullptr ? static_cast<const KwEnv::EnvTableEntry*>(entry)->getCount() : 0;
}

std::atomic<int> CountingPool::allocations{0};
std::atomic<int> CountingPool::releases{0};

namespace {
void* countingNew(unsigned int size) {
    ++CountingPool::allocations;
    return ::operator new(size);
}
// Deleting null is not counted, so the two counters agree once each counted block has been
// released.
void countingDelete(void* p) {
    if (p != nullptr) {
        ++CountingPool::releases;
    }
    ::operator delete(p);
}
}  // namespace

// The counters are static, so a second object would reset the first one's counts. They can still
// be read after destruction.
CountingPool::CountingPool() {
    allocations = 0;
    releases = 0;
    KwPool::setAllocators(&countingNew, &countingDelete, &countingNew, &countingDelete);
}

CountingPool::~CountingPool() {
    KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);
}

long long callStaticLong(JNIEnv_* env, const char* className, const char* method,
                         const char* signature) {
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
    _jmethodID* id = KwJniUtil::getStaticMethodID(env, clazz.get(), method, signature);
    // A signature ends in its return type: "()J" is called as long, while "()I" is called as int
    // and widened. No arguments are passed, so the parameter list must be empty.
    const bool isLong = signature[std::strlen(signature) - 1] == 'J';
    const long long value = isLong ? env->CallStaticLongMethod(clazz.get(), id)
                                   : env->CallStaticIntMethod(clazz.get(), id);
    EXPECT_FALSE(env->ExceptionCheck());
    return value;
}

int VMTest::trackedReachableAfterCollection() {
    KwLocalRef<_jclass*> tracker(env, KwJniUtil::findClass(env, "kwtest/RefTracker"));
    _jmethodID* method =
        KwJniUtil::getStaticMethodID(env, tracker.get(), "reachableAfterCollection", "()I");
    const int reachable = env->CallStaticIntMethod(tracker.get(), method);
    // A pending Java exception becomes the failure text here, and -1 then replaces the meaningless
    // call result.
    const std::string failure = messageOf([&] {
        jvm->checkForException(env, "Collecting garbage for kwtest.RefTracker failed.", nullptr);
    });
    if (failure != "<no exception>") {
        ADD_FAILURE() << failure;
        return -1;
    }
    return reachable;
}

void VMTest::SetUp() {
    // The class path must be set before getDefaultVM is asked for a VM. kwEnv is built on *jvm,
    // which is why TearDown releases them in the opposite order.
    KwJvm::setDefaultVMClassPath(classPath());
    jvm.reset(new KwJvm(KwJvm::getDefaultVM()));
    kwEnv.reset(new KwEnv(*jvm));
    env = *kwEnv;
}

void VMTest::TearDown() {
    kwEnv.reset();
    jvm.reset();
}

_jstring* VMTest::javaString(const char* text) {
    return KwJniUtil::createMethodStringObjectArg(env, text);
}

_jobjectArray* VMTest::stringArray(std::initializer_list<const char*> texts) {
    auto array =
        env->NewObjectArray(static_cast<jsize>(texts.size()), jvm->getStringClass(), nullptr);
    jsize index = 0;
    for (const char* text : texts) {
        // The array itself keeps each string alive, so its local reference can go at once instead
        // of piling up with the number of texts.
        KwLocalRef<_jstring*> string(env, javaString(text));
        env->SetObjectArrayElement(array, index++, string.get());
    }
    return array;
}

std::string VMTest::chars(_jstring* string) {
    KwPoolArray copy(KwJniUtil::createUTFString(env, string));
    return copy ? std::string(copy.get()) : std::string("<null>");
}

// GetEnv does not attach the thread, so a detached one gets null and stays detached.
JNIEnv_* currentEnv(JavaVM_* vm) {
    void* env = nullptr;
    return vm->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK ? static_cast<JNIEnv_*>(env) : nullptr;
}

int globalRefCount(JavaVM_* vm) {
    // A thread that is not attached is attached for the count (as a daemon,
    // which holds up no DestroyJavaVM).
    void* env = nullptr;
    const bool attach = currentEnv(vm) == nullptr;
    if (attach && vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK) {
        ADD_FAILURE() << "cannot attach to count the global references";
        return -1;
    }
    // Undoes the attach on every return below, including the failures, but leaves a thread that
    // was attached beforehand as it was.
    struct Detach {
        JavaVM_* vm;
        bool attached;
        ~Detach() {
            if (attached) {
                vm->DetachCurrentThread();
            }
        }
    } detach{vm, attach};
    jvmtiEnv* jvmti = nullptr;
    // Asking for a JVMTI version creates a new environment on each call, hence the
    // DisposeEnvironment at the end.
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
        ADD_FAILURE() << "no JVMTI environment";
        return -1;
    }
    // Following references needs the tagging capability.
    jvmtiCapabilities capabilities;
    std::memset(&capabilities, 0, sizeof capabilities);
    capabilities.can_tag_objects = 1;
    jvmtiHeapCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    // Called for each root and each reference; 0 follows none of the objects'
    // own references, so only the roots are reported.
    callbacks.heap_reference_callback = [](jvmtiHeapReferenceKind kind,
                                           const jvmtiHeapReferenceInfo*, jlong, jlong, jlong,
                                           jlong*, jlong*, jint, void* count) -> jint {
        // A lambda converted to a C callback cannot capture, so the counter arrives through the
        // user data pointer.
        if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) {
            ++*static_cast<int*>(count);
        }
        return 0;
    };
    int count = 0;
    // The walk starts only once the capability is granted. Zero and the two nulls mean no filter,
    // no class and a start from the heap roots.
    if (jvmti->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE ||
        jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) {
        ADD_FAILURE() << "JVMTI cannot follow the references";
        // No early return here, so the environment is still disposed of.
        count = -1;
    }
    jvmti->DisposeEnvironment();
    return count;
}

int baseGlobalRefCount(JavaVM_* vm, JNIEnv_* env) {
    // Loads the class before counting, so that global references its loading may create are
    // already part of the base.
    _jclass* clazz = env->FindClass("COM/vantorique/utilities/KwWrappedExceptionSupport");
    EXPECT_NE(clazz, nullptr);
    env->DeleteLocalRef(clazz);
    return globalRefCount(vm);
}

}  // namespace kwtest

using kwtest::record;

// The test programs' own invocation interface: records each call, then
// forwards to the next definition (the JNI 1.1 stand-in or the VM's).
extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    kwtest::recordCall(args);
    {
        // With failCreates at 2, two calls return JNI_ERR and the third goes on. The block
        // releases the mutex before the VM starts.
        std::lock_guard<std::mutex> lock(record().mutex);
        if (record().failCreates > 0) {
            --record().failCreates;
            return JNI_ERR;
        }
    }
    auto create = kwtest::nextDefinition<kwtest::CreateJavaVMFunction>("JNI_CreateJavaVM");
    JavaVM* real = nullptr;
    const jint result = create(&real, penv, args);
    if (result == JNI_OK) {
        *pvm = kwtest::countingVM(real);
        // Counted before the caller receives the VM, so no global reference the caller makes
        // through it can be included.
        if (record().countGlobalRefsAtCreation) {
            record().globalRefsAtCreation =
                kwtest::baseGlobalRefCount(real, *reinterpret_cast<JNIEnv_**>(penv));
        }
    }
    return result;
}

extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    auto next = kwtest::nextDefinition<kwtest::GetDefaultJavaVMInitArgsFunction>(
        "JNI_GetDefaultJavaVMInitArgs");
    const jint result = next(args);
    // Runs after the next definition has filled the block, which would otherwise overwrite the
    // replacement. Only the 1.1 layout has a classpath field.
    if (record().replaceDefaultClassPath && *static_cast<jint*>(args) == JNI_VERSION_1_1) {
        static_cast<JDK1_1InitArgs*>(args)->classpath =
            const_cast<char*>(record().defaultClassPath);
    }
    return result;
}
