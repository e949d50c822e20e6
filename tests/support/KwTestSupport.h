#ifndef KW_TEST_SUPPORT_H
#define KW_TEST_SUPPORT_H

// What the test programs put between the library and the VM: their own
// exported JNI_CreateJavaVM and JNI_GetDefaultJavaVMInitArgs, which record
// what reaches the invocation interface and forward to the real ones, and a
// JavaVM whose function table counts attach, detach and destroy calls.

#include "KwJniServerDefs.h"
#include "KwEnv.h"
#include "KwJvm.h"

#include <jni.h>

#include "KwServerException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kwtest {

// The class path of the bundled deployment server jar and the test fixtures.
const char* classPath();

// One call of JNI_CreateJavaVM, as the library made it.
struct CreateCall {
    void* args = nullptr;  // the block, by address
    jint version = 0;
    // JavaVMInitArgs blocks
    jint nOptions = -1;
    bool optionsNull = false;
    std::vector<std::string> options;
    // JDK1_1InitArgs blocks
    bool classPathNull = false;
    std::string classPath;
};

struct InvocationRecord {
    std::mutex mutex;
    std::vector<CreateCall> createCalls;
    int failCreates = 0;  // calls to refuse with JNI_ERR

    // Set to replace the class path JNI_GetDefaultJavaVMInitArgs reports.
    bool replaceDefaultClassPath = false;
    const char* defaultClassPath = nullptr;

    // Set to have the VM's global references counted when the library
    // creates it (see baseGlobalRefCount).
    bool countGlobalRefsAtCreation = false;
    int globalRefsAtCreation = -1;

    std::atomic<int> attachCalls{0};
    std::atomic<int> detachCalls{0};
    std::atomic<int> destroyCalls{0};
    std::atomic<bool> failAttach{false};
    // Refused detaches leave the thread attached: the test detaches it.
    std::atomic<bool> failDetach{false};
};

InvocationRecord& record();

// A JavaVM that counts into record() and forwards to `real`.
JavaVM_* countingVM(JavaVM_* real);

// Creates a VM directly (not through the library), with the test class path
// and any extra options; the creation is not recorded.
JavaVM_* createVM(JNIEnv_** env, const std::vector<std::string>& extraOptions = {});

// Peeks at the class-wide state the library keeps.
struct JvmState : KwJvm {
    using KwJvm::_classClass;
    using KwJvm::_classGetNameMID;
    using KwJvm::_defaultVMClassPath;
    using KwJvm::_defaultVMEnv;
    using KwJvm::_defaultVMInitArgs;
    using KwJvm::_defaultVMJvm;
    using KwJvm::_defaultVMLock;
    using KwJvm::_defaultVMLock_owner;
    using KwJvm::_defaultVMLock_ownerRefCount;
    using KwJvm::_objectClass;
    using KwJvm::_refCount;
    using KwJvm::_stringClass;
    using KwJvm::_supportClassesLoading;
};

struct EnvState : KwEnv {
    using KwEnv::_envClassLock;
    using KwEnv::_envClassLock_owner;
    using KwEnv::_envClassLock_ownerRefCount;
    using KwEnv::_envTable;
    // The count of `env` in the attachment table, 0 when it has no entry.
    static int countOf(JNIEnv_* env);
};

// The calling thread's environment, or null when it is not attached.
JNIEnv_* currentEnv(JavaVM_* vm);

// The JNI global references the VM holds, counted through JVMTI (on any
// thread: one that is not attached is attached for the count).
int globalRefCount(JavaVM_* vm);
// The same for a VM the library has not used yet, once the bundled jar is
// open (opening it makes the VM take a few references of its own for good).
int baseGlobalRefCount(JavaVM_* vm, JNIEnv_* env);

// Which exception `operation` throws, with what message: the message of the
// E it throws ("<null>" for none), "<class name> message" for another
// KwServerException, "<no exception>" when it throws nothing.
template <typename E = KwServerException, typename F>
std::string messageOf(F&& operation) {
    try {
        operation();
    } catch (KwServerException& e) {
        const std::string message = e.getMessage() != nullptr ? e.getMessage() : "<null>";
        if (dynamic_cast<E*>(&e) != nullptr) {
            return message;
        }
        return std::string("<") + e.getClassName() + "> " + message;
    }
    return "<no exception>";
}

// Routes KwPool's slots through counting functions while it lives.
class CountingPool {
public:
    CountingPool();
    ~CountingPool();
    // Blocks allocated and released since the pool was installed.
    static std::atomic<int> allocations;
    static std::atomic<int> releases;
    // Blocks allocated since then and not released.
    static int live() { return allocations - releases; }
};

// Calls a static Java method "()I" or "()J" of a fixture class.
long long callStaticLong(JNIEnv_* env, const char* className, const char* method,
                         const char* signature);

// A default VM on the test's class path, created on the test's thread, which
// holds a KwEnv for the whole test.
class VMTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new local reference to a Java string.
    _jstring* javaString(const char* text);
    // The characters of a Java string; "<null>" for null.
    std::string chars(_jstring* string);
    // A new String[] of the texts (null entries stay null); a local reference.
    _jobjectArray* stringArray(std::initializer_list<const char*> texts);
    // How many of the objects that kwtest.RefTracker tracks are still
    // reachable once the collector ran. Relies on System.gc(): where explicit
    // collection is off, the test fails with a message that says so.
    int trackedReachableAfterCollection();

    std::unique_ptr<KwJvm> jvm;
    std::unique_ptr<KwEnv> kwEnv;
    JNIEnv_* env = nullptr;
};

}  // namespace kwtest

#endif
