// A failure met on a full Java heap: the OutOfMemoryError reaches the host as
// itself, with its Java class name while the heap is still full and its
// stack trace once memory is free again; the object cell pool, which cannot
// make a cell meanwhile, leaves nothing pending and works again afterwards.
// Each test fills the heap of a small VM of its own.

#include "KwTestSupport.h"

#include "KwInvocationStringDataServer.h"
#include "KwJavaException.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwObjectCellPool.h"
#include "KwServiceSessionJavaException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using ::testing::HasSubstr;

namespace {

// What `text` gives, or the native class of the exception it throws (whose
// own texts may need the heap that is full).
template <typename F>
std::string textOrThrown(F&& text) {
    try {
        const char* chars = text();
        return chars != nullptr ? chars : "<null>";
    } catch (KwServerException& e) {
        return std::string("<thrown ") + typeid(e).name() + ">";
    }
}

class FullHeap : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the overhead limit: a VM that has just spent most of its
        // time collecting (G1 from JDK 25 on) would refuse the next
        // allocation even after the heap has been freed.
        JavaVM_* vm = kwtest::createVM(&env, {"-Xmx64m", "-XX:-UseGCOverheadLimit"});
        ASSERT_NE(vm, nullptr);
        KwJvm::setDefaultVM(vm, env);
        jvm.reset(new KwJvm(KwJvm::getDefaultVM()));
        server.reset(new KwInvocationStringDataServer("kwtest-plain"));
        // Looked up and run once now: on the full heap nothing may need memory.
        fillHeapClass = KwJniUtil::newGlobalClassRef(env, "kwtest/servers/FillHeapService");
        fillMID = KwJniUtil::getStaticMethodID(env, fillHeapClass.get(), "fill",
                                               "()Ljava/lang/OutOfMemoryError;");
        releaseMID = KwJniUtil::getStaticMethodID(env, fillHeapClass.get(), "release", "()V");
        releaseHeap();
    }
    void TearDown() override {
        if (fillHeapClass) {
            releaseHeap();
        }
        fillHeapClass.reset(env);
        server.reset();
        jvm.reset();
    }

    // Runs the service that fills the heap and keeps it full.
    void invokeFillHeap() {
        int count = -1;
        KwJniUtil::deleteResultStrs(server->invokeService("fillHeap", 0, nullptr, &count), count);
    }
    void releaseHeap() {
        env->CallStaticVoidMethod(fillHeapClass.get(), releaseMID);
        ASSERT_FALSE(env->ExceptionCheck());
    }
    std::vector<std::string> echo(const char* text) {
        int count = -1;
        char** result = server->invokeService("echo", 1, &text, &count);
        std::vector<std::string> strings(result, result + count);
        KwJniUtil::deleteResultStrs(result, count);
        return strings;
    }

    // The VM's own thread, attached for the whole test.
    JNIEnv_* env = nullptr;
    std::unique_ptr<KwJvm> jvm;
    std::unique_ptr<KwInvocationStringDataServer> server;
    KwGlobalRef<_jclass*> fillHeapClass;
    _jmethodID* fillMID = nullptr;
    _jmethodID* releaseMID = nullptr;
};

}  // namespace

TEST_F(FullHeap, TheOutOfMemoryErrorReachesTheHostAndTheNextCallWorks) {
    ASSERT_EQ(KwObjectCellPool::freeCount(), 0);
    try {
        invokeFillHeap();
        ADD_FAILURE() << "the service did not fail";
    } catch (KwJavaException& e) {
        // The heap is still full here.
        EXPECT_EQ(typeid(e), typeid(KwJavaException));
        EXPECT_EQ(textOrThrown([&] { return e.getClassName(); }), "java.lang.OutOfMemoryError");
        std::unique_ptr<KwJavaException> copy(e.clone());
        EXPECT_EQ(textOrThrown([&] { return copy->getClassName(); }), "java.lang.OutOfMemoryError");
        EXPECT_FALSE(env->ExceptionCheck());

        releaseHeap();
        EXPECT_THAT(e.getStackTrace(), HasSubstr("java.lang.OutOfMemoryError: Java heap space"));
        EXPECT_THAT(e.getStackTrace(), HasSubstr("at kwtest.servers.FillHeapService.invoke"));
        EXPECT_THAT(copy->getMessage(), HasSubstr("Java heap space"));
    } catch (KwServerException& e) {
        releaseHeap();
        ADD_FAILURE() << "the host got " << e.getClassName() << ": " << e.getMessage();
    }
    EXPECT_EQ(echo("after"), std::vector<std::string>{"after"});
    // A failure now keeps its throwable in a cell again, given back at the end.
    int count = -1;
    EXPECT_THROW(server->invokeService("failing", 0, nullptr, &count),
                 KwServiceSessionJavaException);
    EXPECT_EQ(KwObjectCellPool::freeCount(), 1);
}

TEST_F(FullHeap, TheCellPoolMakesNoCellOnAFullHeapAndWorksAgainOnceMemoryIsFree) {
    ASSERT_EQ(KwObjectCellPool::freeCount(), 0);
    KwLocalRef<_jobject*> failure(env, env->CallStaticObjectMethod(fillHeapClass.get(), fillMID));
    ASSERT_FALSE(env->ExceptionCheck());
    ASSERT_TRUE(failure);

    EXPECT_EQ(KwObjectCellPool::take(env, failure.get()), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());

    releaseHeap();
    _jobjectArray* cell = KwObjectCellPool::take(env, failure.get());
    ASSERT_NE(cell, nullptr);
    {
        KwLocalRef<_jobject*> held(env, KwObjectCellPool::newLocalRef(env, cell));
        EXPECT_TRUE(env->IsSameObject(held.get(), failure.get()));
    }
    KwObjectCellPool::giveBack(env, cell);
    EXPECT_EQ(KwObjectCellPool::freeCount(), 1);
}

// The monitored server queues every failure it throws; queueing one on the
// full heap must not replace the failure, nor lose it from the queue.
TEST_F(FullHeap, AMonitoredServerQueuesTheFailureItThrowsOnAFullHeap) {
    server.reset();
    KwMonitoredInvocationStringDataServer monitored("kwtest-plain");
    // As many failures as fill the queue's first array: the next one would
    // have to grow it.
    const int earlier = 16;
    for (int i = 0; i < earlier; ++i) {
        int count = -1;
        EXPECT_THROW(monitored.invokeService("failing", 0, nullptr, &count),
                     KwServiceSessionJavaException);
    }
    std::string thrownTrace;
    try {
        int count = -1;
        KwJniUtil::deleteResultStrs(monitored.invokeService("fillHeap", 0, nullptr, &count), count);
        ADD_FAILURE() << "the service did not fail";
    } catch (KwJavaException& e) {
        releaseHeap();
        thrownTrace = e.getStackTrace();
    }
    EXPECT_THAT(thrownTrace, HasSubstr("at kwtest.servers.FillHeapService.invoke"));
    for (int i = 0; i < earlier; ++i) {
        std::unique_ptr<KwJavaException> queued(monitored.getNextException());
        ASSERT_NE(queued, nullptr) << "queued failure " << i;
    }
    std::unique_ptr<KwJavaException> last(monitored.getNextException());
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->getClassName(), "java.lang.OutOfMemoryError");
    EXPECT_THAT(last->getStackTrace(), HasSubstr("at kwtest.servers.FillHeapService.invoke"));
    EXPECT_EQ(monitored.getNextException(), nullptr);
}
