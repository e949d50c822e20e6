// The default VM: configuration, creation or adoption, counted handles and
// teardown. Every test runs in a process of its own, so each may create the
// one VM a process can have.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwJavaException.h"
#include "KwJdk11InitArgs.h"
#include "KwJniServer.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwLock.h"
#include "KwObjectCellPool.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwServiceSessionJavaRuntimeException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>

using kwtest::EnvState;
using kwtest::JvmState;
using kwtest::messageOf;
using kwtest::record;
using ::testing::ElementsAre;

namespace {

const char ALREADY_INITIALIZED[] = "Default VM has already been initialized.";

std::string property(const KwJvm& jvm, const char* name) {
    KwEnv env(jvm);
    KwLocalRef<_jstring*> javaName(env, KwJniUtil::createMethodStringObjectArg(env, name));
    KwLocalRef<_jstring*> value(env, jvm.getSystemProperty(env, javaName.get()));
    KwPoolArray chars(KwJniUtil::createUTFString(env, value.get()));
    return chars ? chars.get() : "<null>";
}

// A failure caught and dropped: it leaves a free cell in the object cell
// pool, which the teardown gives back with the support classes.
void failOnce(const KwJvm& jvm) {
    KwEnv env(jvm);
    JNIEnv_* jni = env;
    KwLocalRef<_jclass*> failure(jni, KwJniUtil::findClass(jni, "java/lang/IllegalStateException"));
    jni->ThrowNew(failure.get(), "dropped");
    EXPECT_EQ(messageOf<KwJavaException>(
                  [&] { jvm.checkForException(jni, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr); }),
              std::string(KwJvm::DEFAULT_EXCEPTION_TEXT) + "\ndropped");
    EXPECT_GT(KwObjectCellPool::freeCount(), 0);
}

// The class path the VM reports when the library was given the test class
// path: the JNI 1.1 level puts the default class path in front, which the
// JNI 1.1 invocation interface makes the bundled jar.
std::string configuredClassPath() {
#if KW_JDK == KW_JDK_11
    return std::string(KW_TEST_DEPLOYMENT_JAR) + ":" + kwtest::classPath();
#else
    return kwtest::classPath();
#endif
}

bool lockIsFree() {
    return JvmState::_defaultVMLock_ownerRefCount == 0 &&
           JvmState::_defaultVMLock_owner.load() == KwLock_NO_THREAD;
}

// The library holds nothing of the VM it created any more: no handle, no
// attachment table, no cached class, the lock free, the VM destroyed once.
void expectTornDown() {
    EXPECT_EQ(JvmState::_refCount, 0);
    EXPECT_EQ(record().destroyCalls, 1);
    EXPECT_EQ(EnvState::_envTable, nullptr);
    EXPECT_EQ(JvmState::_stringClass.get(), nullptr);
    EXPECT_TRUE(lockIsFree());
}

// The next handle creates the VM again; this VM cannot do that twice in one
// process, and the failure leaves nothing counted.
void expectSecondCreationRefused() {
    EXPECT_EQ(messageOf([] { KwJvm again = KwJvm::getDefaultVM(); }), "Can't create Java VM.");
    EXPECT_EQ(record().createCalls.size(), 2u);
    EXPECT_EQ(JvmState::_refCount, 0);
}

}  // namespace

// --- What reaches JNI_CreateJavaVM -------------------------------------------------

#if KW_JDK == KW_JDK_12

TEST(DefaultVMCreation, ClassPathBecomesTheOnlyOption) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwJvm jvm = KwJvm::getDefaultVM();

    ASSERT_EQ(record().createCalls.size(), 1u);
    const kwtest::CreateCall& call = record().createCalls[0];
    EXPECT_EQ(call.version, JNI_VERSION_1_2);
    EXPECT_THAT(call.options, ElementsAre(std::string("-Djava.class.path=") + kwtest::classPath()));
    EXPECT_EQ(property(jvm, "java.class.path"), kwtest::classPath());
}

// Without a class path the VM cannot find the Java side the library needs.
const char NO_JAVA_SIDE[] = "Cannot find class COM/vantorique/utilities/KwWrappedExceptionSupport";

TEST(DefaultVMCreation, NoConfigurationMeansNoOptions) {
    EXPECT_EQ(messageOf([] { KwJvm jvm = KwJvm::getDefaultVM(); }), NO_JAVA_SIDE);

    ASSERT_EQ(record().createCalls.size(), 1u);
    EXPECT_EQ(record().createCalls[0].version, JNI_VERSION_1_2);
    EXPECT_EQ(record().createCalls[0].nOptions, 0);
    EXPECT_TRUE(record().createCalls[0].optionsNull);
}

TEST(DefaultVMCreation, InitArgsBlockReachesTheVMUnchanged) {
    std::string classPathOption = std::string("-Djava.class.path=") + kwtest::classPath();
    std::string marker = "-Dkw.marker=from-block";
    JavaVMOption options[] = {{&classPathOption[0], nullptr}, {&marker[0], nullptr}};
    JavaVMInitArgs block;
    block.version = JNI_VERSION_1_2;
    block.nOptions = 2;
    block.options = options;
    block.ignoreUnrecognized = JNI_FALSE;
    KwJvm::setDefaultVMInitArgs(&block);
    KwJvm jvm = KwJvm::getDefaultVM();

    ASSERT_EQ(record().createCalls.size(), 1u);
    EXPECT_EQ(record().createCalls[0].args, &block);
    EXPECT_EQ(record().createCalls[0].nOptions, 2);
    EXPECT_EQ(property(jvm, "kw.marker"), "from-block");
}

#else  // KW_JDK_11

// The class path the VM reports by default, and the class path the library
// must then create the VM with.
struct DefaultClassPathCase {
    const char* name;
    bool replace;
    const char* defaultClassPath;
    bool joined;
};

class DefaultVMCreationJdk11 : public ::testing::TestWithParam<DefaultClassPathCase> {};

TEST_P(DefaultVMCreationJdk11, ClassPathIsAppendedToTheDefault) {
    const DefaultClassPathCase& c = GetParam();
    record().replaceDefaultClassPath = c.replace;
    record().defaultClassPath = c.defaultClassPath;
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    KwJvm jvm = KwJvm::getDefaultVM();

    ASSERT_EQ(record().createCalls.size(), 1u);
    const kwtest::CreateCall& call = record().createCalls[0];
    EXPECT_EQ(call.version, JNI_VERSION_1_1);
    const std::string expected = c.joined
                                     ? std::string(c.defaultClassPath) + ":" + kwtest::classPath()
                                     : kwtest::classPath();
    EXPECT_EQ(call.classPath, expected);
    EXPECT_EQ(property(jvm, "java.class.path"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultClassPaths, DefaultVMCreationJdk11,
    ::testing::Values(DefaultClassPathCase{"BundledJar", false, KW_TEST_DEPLOYMENT_JAR, true},
                      DefaultClassPathCase{"OtherDefault", true, "/jdk/classes", true},
                      DefaultClassPathCase{"NoDefault", true, nullptr, false}),
    [](const ::testing::TestParamInfo<DefaultClassPathCase>& info) { return info.param.name; });

TEST(DefaultVMCreation, NoConfigurationKeepsTheDefaults) {
    // The default class path is the bundled jar, never the current directory,
    // so the Java side the library needs is there.
    KwJvm jvm = KwJvm::getDefaultVM();

    ASSERT_EQ(record().createCalls.size(), 1u);
    EXPECT_EQ(record().createCalls[0].version, JNI_VERSION_1_1);
    EXPECT_EQ(record().createCalls[0].classPath, KW_TEST_DEPLOYMENT_JAR);
    EXPECT_EQ(property(jvm, "java.class.path"), KW_TEST_DEPLOYMENT_JAR);
}

TEST(DefaultVMCreation, InitArgsBlockReachesTheVMUnchanged) {
    JDK1_1InitArgs block;
    block.version = JNI_VERSION_1_1;
    ASSERT_EQ(JNI_GetDefaultJavaVMInitArgs(&block), JNI_OK);
    std::string classPath = kwtest::classPath();
    char marker[] = "kw.marker=from-block";
    char* properties[] = {marker, nullptr};
    block.classpath = &classPath[0];
    block.properties = properties;
    KwJvm::setDefaultVMInitArgs(&block);
    KwJvm jvm = KwJvm::getDefaultVM();

    ASSERT_EQ(record().createCalls.size(), 1u);
    EXPECT_EQ(record().createCalls[0].args, &block);
    EXPECT_EQ(property(jvm, "kw.marker"), "from-block");
    EXPECT_EQ(property(jvm, "java.class.path"), kwtest::classPath());
}

#endif

// --- Handles and teardown ----------------------------------------------------------

TEST(DefaultVMHandles, AreCountedAndTheLastOneTearsTheVMDown) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    {
        KwJvm first = KwJvm::getDefaultVM();
        KwJvm second = KwJvm::getDefaultVM();
        EXPECT_EQ(JvmState::_refCount, 2);
        EXPECT_EQ(first.getVM(), second.getVM());
        EXPECT_EQ(record().createCalls.size(), 1u);
        EXPECT_NE(EnvState::_envTable, nullptr);  // the support classes are loaded
        {
            KwJvm copy(first);
            EXPECT_EQ(JvmState::_refCount, 3);
            copy = second;
            EXPECT_EQ(JvmState::_refCount, 3);
        }
        EXPECT_EQ(JvmState::_refCount, 2);
        { KwJvm released = second; }
        EXPECT_EQ(record().destroyCalls, 0);
    }
    expectTornDown();
    expectSecondCreationRefused();
}

TEST(DefaultVMHandles, BareHandlesMadeBeforeTheFirstCallJoinTheVM) {
    // Made with the public constructor before any VM exists: no VM yet, so
    // the configuration is still open and the first getDefaultVM creates it.
    auto bare = std::make_unique<KwJvm>();
    EXPECT_EQ(bare->getVM(), nullptr);
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    {
        KwJvm jvm = KwJvm::getDefaultVM();
        EXPECT_NE(jvm.getVM(), nullptr);
        EXPECT_EQ(record().createCalls.size(), 1u);
        EXPECT_EQ(JvmState::_refCount, 2);
        EXPECT_EQ(property(jvm, "java.class.path"), configuredClassPath());
    }
    // From then on the bare handle is a handle like any other: it reaches the
    // VM, keeps it alive, and its release tears it down.
    EXPECT_EQ(record().destroyCalls, 0);
    EXPECT_EQ(property(*bare, "java.class.path"), configuredClassPath());
    bare.reset();
    EXPECT_EQ(JvmState::_refCount, 0);
    EXPECT_EQ(record().destroyCalls, 1);
    EXPECT_EQ(EnvState::_envTable, nullptr);
    EXPECT_TRUE(lockIsFree());
}

TEST(DefaultVMHandles, FailedCreationIsTriedAgain) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    record().failCreates = 1;

    EXPECT_EQ(messageOf([] { KwJvm jvm = KwJvm::getDefaultVM(); }), "Can't create Java VM.");
    EXPECT_EQ(JvmState::_refCount, 0);
    EXPECT_TRUE(lockIsFree());

    KwJvm jvm = KwJvm::getDefaultVM();
    EXPECT_EQ(record().createCalls.size(), 2u);
    EXPECT_EQ(JvmState::_refCount, 1);
    EXPECT_EQ(property(jvm, "java.class.path"), configuredClassPath());
}

TEST(DefaultVMHandles, AdoptedVMIsNeverCreatedNorDestroyed) {
    JNIEnv_* env = nullptr;
    JavaVM_* real = kwtest::createVM(&env);
    ASSERT_NE(real, nullptr);
    JavaVM_* adopted = kwtest::countingVM(real);
    KwJvm::setDefaultVM(adopted, env);
    {
        KwJvm jvm = KwJvm::getDefaultVM();
        EXPECT_EQ(jvm.getVM(), adopted);
        EXPECT_EQ(jvm.getEnv(), env);
        EXPECT_EQ(property(jvm, "java.class.path"), kwtest::classPath());
    }
    EXPECT_EQ(EnvState::_envTable, nullptr);
    {
        // Adopted again, and the support classes loaded again, on the same VM.
        KwJvm jvm = KwJvm::getDefaultVM();
        EXPECT_EQ(jvm.getVM(), adopted);
        EXPECT_NE(EnvState::_envTable, nullptr);
    }
    EXPECT_TRUE(record().createCalls.empty());
    EXPECT_EQ(record().destroyCalls, 0);
    EXPECT_EQ(record().detachCalls, 0);  // the adopting thread is the VM's own
    real->DestroyJavaVM();
}

// --- The last handle on a thread other than the VM's own ------------------------------

namespace {

// Runs `body` on a new thread and waits for it at most 20 seconds. A body
// still running then has hung inside the library, holding its lock: the test
// process ends with a failure at once.
void onThreadWithin20s(const std::function<void()>& body) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([body, finished] {
        body();
        finished->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "hung: the thread has not finished after 20 s\n");
        std::_Exit(1);
    }
}

bool libraryHoldsNoClass() {
    return JvmState::_stringClass.get() == nullptr && JvmState::_objectClass.get() == nullptr &&
           JvmState::_classClass.get() == nullptr && EnvState::_envTable == nullptr &&
           KwServiceSessionJavaRuntimeException::getJavaClass() == nullptr;
}

enum class Creator {
    THIS_THREAD,   // the library creates the VM on the test's thread
    ENDED_THREAD,  // ... on a thread that ends before the last handle goes
    HOST,          // the host creates it on the test's thread and hands it over
};

struct LastHandleCase {
    const char* name;
    Creator creator;
    // The worker's outermost KwEnv holds the last handle (so the worker has
    // just been detached when it goes), rather than a plain handle.
    bool lastInKwEnv;
};

const LastHandleCase LAST_HANDLE_CASES[] = {
    {"WorkerHoldsTheLastHandle", Creator::THIS_THREAD, false},
    {"WorkersKwEnvHoldsTheLastHandle", Creator::THIS_THREAD, true},
    {"CreatingThreadHasEnded", Creator::ENDED_THREAD, false},
    {"CreatingThreadHasEndedKwEnv", Creator::ENDED_THREAD, true},
    {"HostsVM", Creator::HOST, false},
};

class LastHandleOnAnotherThread : public ::testing::TestWithParam<LastHandleCase> {};

}  // namespace

TEST_P(LastHandleOnAnotherThread, NeitherHangsNorAbortsAndTheVMServesAgain) {
    const LastHandleCase& c = GetParam();
    JNIEnv_* hostEnv = nullptr;
    JavaVM_* hostVM = nullptr;
    int globalRefsBefore = -1;
    std::unique_ptr<KwJvm> handed;
    if (c.creator == Creator::HOST) {
        hostVM = kwtest::createVM(&hostEnv);
        ASSERT_NE(hostVM, nullptr);
        globalRefsBefore = kwtest::baseGlobalRefCount(hostVM, hostEnv);
        KwJvm::setDefaultVM(kwtest::countingVM(hostVM), hostEnv);
    } else {
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        record().countGlobalRefsAtCreation = true;
    }
    if (c.creator == Creator::ENDED_THREAD) {
        // The thread stays attached when it ends: the library never detaches
        // the VM's own thread.
        std::thread([&] { handed.reset(new KwJvm(KwJvm::getDefaultVM())); }).join();
    } else {
        KwJvm mine = KwJvm::getDefaultVM();
        handed.reset(new KwJvm(mine));
    }
    JavaVM_* vm = handed->getVM();
    if (c.creator != Creator::HOST) {
        globalRefsBefore = record().globalRefsAtCreation;
    }
    ASSERT_GE(globalRefsBefore, 0);
    EXPECT_EQ(JvmState::_refCount, 1);

    const int destroysBefore = record().destroyCalls;
    onThreadWithin20s([&] {
        {
            std::unique_ptr<KwEnv> env(new KwEnv(*handed));
            EXPECT_EQ(property(*handed, "kw.unset"), "<null>");
            failOnce(*handed);
            if (!c.lastInKwEnv) {
                env.reset();
            }
            handed.reset();  // the last handle, unless the KwEnv holds it
        }
        EXPECT_EQ(JvmState::_refCount, 0);
        // The teardown's own attachment has ended with it.
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    });
    EXPECT_EQ(record().destroyCalls, destroysBefore);  // left running
    EXPECT_TRUE(libraryHoldsNoClass());
    EXPECT_EQ(kwtest::globalRefCount(vm), globalRefsBefore);
    EXPECT_TRUE(lockIsFree());
    if (c.creator != Creator::HOST) {
        // The VM is still there, so no other configuration can take effect.
        EXPECT_EQ(messageOf([] { KwJvm::setDefaultVMClassPath("/other.jar"); }),
                  ALREADY_INITIALIZED);
    }

    // The next getDefaultVM adopts the VM that is still running.
    onThreadWithin20s([&] {
        KwJvm again = KwJvm::getDefaultVM();
        EXPECT_EQ(again.getVM(), vm);
        EXPECT_EQ(property(again, "java.class.path"),
                  c.creator == Creator::HOST ? kwtest::classPath() : configuredClassPath());
        // The count sees the library's references ...
        EXPECT_GT(kwtest::globalRefCount(vm), globalRefsBefore);
    });
    // ... and none is left after a teardown on another thread.
    EXPECT_EQ(kwtest::globalRefCount(vm), globalRefsBefore);
    EXPECT_EQ(record().createCalls.size(), c.creator == Creator::HOST ? 0u : 1u);
    EXPECT_EQ(record().destroyCalls, destroysBefore);
    if (c.creator == Creator::THIS_THREAD) {
        // Adopted once more on the creating thread, whose last handle still
        // destroys the VM there (the adopting workers were daemon threads).
        {
            KwJvm last = KwJvm::getDefaultVM();
            EXPECT_EQ(property(last, "java.class.path"), configuredClassPath());
        }
        EXPECT_EQ(record().destroyCalls, destroysBefore + 1);
    }
    if (hostVM != nullptr) {
        hostVM->DestroyJavaVM();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LastHandleOnAnotherThread, ::testing::ValuesIn(LAST_HANDLE_CASES),
                         [](const ::testing::TestParamInfo<LastHandleCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Configuration -------------------------------------------------------------------

TEST(DefaultVMConfiguration, LastCallWins) {
    int block = 0;
    JavaVM_* someVM = reinterpret_cast<JavaVM_*>(&block);
    JNIEnv_* someEnv = reinterpret_cast<JNIEnv_*>(&block);

    KwJvm::setDefaultVMClassPath("/a.jar");
    EXPECT_STREQ(JvmState::_defaultVMClassPath, "/a.jar");
    KwJvm::setDefaultVMInitArgs(&block);
    EXPECT_EQ(JvmState::_defaultVMClassPath, nullptr);
    EXPECT_EQ(JvmState::_defaultVMInitArgs, &block);
    KwJvm::setDefaultVM(someVM, someEnv);
    EXPECT_EQ(JvmState::_defaultVMInitArgs, nullptr);
    EXPECT_EQ(JvmState::_defaultVMJvm, someVM);
    KwJvm::setDefaultVMClassPath("/b.jar");
    EXPECT_EQ(JvmState::_defaultVMJvm, nullptr);
    EXPECT_EQ(JvmState::_defaultVMEnv, nullptr);
    EXPECT_STREQ(JvmState::_defaultVMClassPath, "/b.jar");
    KwJvm::setDefaultVMClassPath(nullptr);
    EXPECT_EQ(JvmState::_defaultVMClassPath, nullptr);
    EXPECT_EQ(JvmState::_defaultVMInitArgs, nullptr);
    EXPECT_EQ(JvmState::_defaultVMJvm, nullptr);
}

TEST(DefaultVMConfiguration, AdoptionNeedsBothTheVMAndTheEnvironment) {
    int block = 0;
    KwJvm::setDefaultVMClassPath("/a.jar");
    EXPECT_THROW(KwJvm::setDefaultVM(reinterpret_cast<JavaVM_*>(&block), nullptr),
                 KwServerIllegalArgumentException);
    EXPECT_THROW(KwJvm::setDefaultVM(nullptr, reinterpret_cast<JNIEnv_*>(&block)),
                 KwServerIllegalArgumentException);
    EXPECT_STREQ(JvmState::_defaultVMClassPath, "/a.jar");
    EXPECT_TRUE(lockIsFree());
}

TEST(DefaultVMConfiguration, IsRefusedWhileAHandleExists) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    {
        KwJvm jvm = KwJvm::getDefaultVM();
        int block = 0;
        EXPECT_EQ(messageOf([] { KwJvm::setDefaultVMClassPath("/other.jar"); }),
                  ALREADY_INITIALIZED);
        EXPECT_EQ(messageOf([&] { KwJvm::setDefaultVMInitArgs(&block); }), ALREADY_INITIALIZED);
        EXPECT_EQ(messageOf([&] { KwJvm::setDefaultVM(jvm.getVM(), jvm.getEnv()); }),
                  ALREADY_INITIALIZED);
        EXPECT_STREQ(JvmState::_defaultVMClassPath, kwtest::classPath());
        EXPECT_EQ(JvmState::_defaultVMInitArgs, nullptr);
        EXPECT_TRUE(lockIsFree());

        // A thread that holds the lock around the failing call still holds it
        // afterwards, exactly once.
        {
            KwLock outer(JvmState::_defaultVMLock, JvmState::_defaultVMLock_owner,
                         JvmState::_defaultVMLock_ownerRefCount);
            EXPECT_THROW(KwJvm::setDefaultVMClassPath("/other.jar"), KwServerJniSupportException);
            EXPECT_EQ(JvmState::_defaultVMLock_ownerRefCount, 1);
            EXPECT_TRUE(pthread_equal(JvmState::_defaultVMLock_owner.load(), pthread_self()));
        }
        // ... and other threads get it once it is released.
        std::thread other([&] { KwJvm copy(jvm); });
        other.join();
        EXPECT_EQ(JvmState::_refCount, 1);
    }
    KwJvm::setDefaultVMClassPath("/other.jar");
    EXPECT_STREQ(JvmState::_defaultVMClassPath, "/other.jar");
}

// --- A failing support-class load ------------------------------------------------------

namespace {

// The attachment table's bucket array is the first allocation of that size;
// failing or holding it up fails or holds up the support-class load.
const unsigned int TABLE_BUCKETS_SIZE = 101 * sizeof(void*);

std::atomic<bool> failTableAllocation{false};
std::atomic<void (*)()> onTableAllocation{nullptr};

void* hookedArrayNew(unsigned int size) {
    if (size == TABLE_BUCKETS_SIZE) {
        if (failTableAllocation.exchange(false)) {
            throw std::bad_alloc();
        }
        if (void (*hook)() = onTableAllocation.exchange(nullptr)) {
            hook();
        }
    }
    return ::operator new(size);
}

void plainArrayDelete(void* p) {
    ::operator delete(p);
}

struct HookedAllocators {
    HookedAllocators() {
        KwPool::setAllocators(nullptr, nullptr, &hookedArrayNew, &plainArrayDelete);
    }
    ~HookedAllocators() { KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr); }
};

}  // namespace

TEST(DefaultVMSupportClasses, FailedLoadTearsTheCreatedVMDown) {
    HookedAllocators allocators;
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    failTableAllocation = true;

    EXPECT_THROW(KwJvm::getDefaultVM(), std::bad_alloc);
    expectTornDown();
    // Never a half-loaded set: the next call initialises again.
    expectSecondCreationRefused();
}

TEST(DefaultVMSupportClasses, FailedLoadOnAnAdoptedVMIsTriedAgain) {
    HookedAllocators allocators;
    JNIEnv_* env = nullptr;
    JavaVM_* real = kwtest::createVM(&env);
    ASSERT_NE(real, nullptr);
    KwJvm::setDefaultVM(kwtest::countingVM(real), env);
    failTableAllocation = true;

    EXPECT_THROW(KwJvm::getDefaultVM(), std::bad_alloc);
    EXPECT_EQ(JvmState::_refCount, 0);
    EXPECT_EQ(record().destroyCalls, 0);

    {
        KwJvm jvm = KwJvm::getDefaultVM();
        EXPECT_NE(EnvState::_envTable, nullptr);
        EXPECT_EQ(property(jvm, "java.class.path"), kwtest::classPath());
    }
    real->DestroyJavaVM();
}

namespace {
std::promise<void> secondAsking;
std::promise<bool> secondGotACompleteLoad;
std::future<bool> secondGotACompleteLoadFuture = secondGotACompleteLoad.get_future();
std::unique_ptr<std::thread> second;
}  // namespace

TEST(DefaultVMSupportClasses, ConcurrentCallerWaitsUntilTheLoadIsComplete) {
    HookedAllocators allocators;
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    // While this thread is inside the support-class load, a second thread
    // asks for the VM; once it has a handle, it notes whether the load was
    // complete then (marked done under the lock, the last class loaded):
    // proof by order, whatever the threads' speed.
    onTableAllocation = [] {
        second.reset(new std::thread([] {
            secondAsking.set_value();
            KwJvm jvm = KwJvm::getDefaultVM();
            KwLock lock(JvmState::_defaultVMLock, JvmState::_defaultVMLock_owner,
                        JvmState::_defaultVMLock_ownerRefCount);
            secondGotACompleteLoad.set_value(!JvmState::_supportClassesLoading &&
                                             KwServiceSessionJavaRuntimeException::getJavaClass() !=
                                                 nullptr);
        }));
        secondAsking.get_future().wait();
        // Time for a second caller that is not held back to get its handle
        // inside the load; a sound load passes however short it is.
        secondGotACompleteLoadFuture.wait_for(std::chrono::milliseconds(100));
    };

    KwJvm jvm = KwJvm::getDefaultVM();
    ASSERT_TRUE(second);
    EXPECT_TRUE(secondGotACompleteLoadFuture.get());
    second->join();
    EXPECT_EQ(record().createCalls.size(), 1u);
    EXPECT_EQ(JvmState::_refCount, 1);
}

// --- Library statics -------------------------------------------------------------

TEST(LibraryStatics, StartingThemAgainKeepsTheLocksAsTheyAre) {
    // The library started them when it was loaded. Were the locks created
    // again, the lock this thread holds would be lost.
    KwLock held(JvmState::_defaultVMLock, JvmState::_defaultVMLock_owner,
                JvmState::_defaultVMLock_ownerRefCount);
    KwJniServer::initStatics();
    EXPECT_EQ(JvmState::_defaultVMLock_ownerRefCount, 1);
    EXPECT_TRUE(pthread_equal(JvmState::_defaultVMLock_owner.load(), pthread_self()));
}
