// How long wrappers hold on to things: every global reference they take is
// given back, they work and die on threads of their own, and they keep the
// default VM alive.

#include "WrapperTestSupport.h"

#include "KwJavaObject.h"
#include "KwServerId.h"
#include "KwServiceId.h"
#include "KwUID.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using kwtest::messageOf;
using kwtest::record;

namespace {

class KwWrapperLifetimeTest : public kwtest::WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        KwLocalRef<_jclass*> tracker(env, KwJniUtil::findClass(env, "kwtest/RefTracker"));
        _trackerClass = static_cast<_jclass*>(env->NewGlobalRef(tracker.get()));
        _track = KwJniUtil::getStaticMethodID(env, _trackerClass, "track",
                                              "(Ljava/lang/Object;)Ljava/lang/Object;");
        _clear = KwJniUtil::getStaticMethodID(env, _trackerClass, "clear", "()V");
        env->CallStaticVoidMethod(_trackerClass, _clear);
        jvm->checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    }

    void TearDown() override {
        if (env != nullptr && _trackerClass != nullptr) {
            env->DeleteGlobalRef(_trackerClass);
        }
        WrapperTest::TearDown();
    }

    // A wrapper of a new fixture that RefTracker follows; no local reference
    // is left.
    template <typename W>
    W tracked(const char* method, const std::vector<const char*>& args = {}) {
        KwLocalRef<_jobject*> object(env, fixture(method, args));
        KwLocalRef<_jobject*> same(
            env, env->CallStaticObjectMethod(_trackerClass, _track, object.get()));
        jvm->checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        return W(*jvm, env, object.get());
    }

    // Relies on System.gc() (see trackedReachableAfterCollection).
    int reachable() { return trackedReachableAfterCollection(); }

private:
    _jclass* _trackerClass = nullptr;
    _jmethodID* _track = nullptr;
    _jmethodID* _clear = nullptr;
};

}  // namespace

TEST_F(KwWrapperLifetimeTest, EveryGlobalReferenceIsGivenBack) {
    {
        KwJavaObject first = tracked<KwJavaObject>("valued", {"first", "1"});
        KwJavaObject second = tracked<KwJavaObject>("valued", {"second", "2"});
        KwJavaObject copy(first);
        KwJavaObject assigned = tracked<KwJavaObject>("valued", {"third", "3"});
        assigned = second;  // gives up "third"
        copy = assigned;
        KwJavaObject reassigned(first);
        const KwJavaObject& itself = reassigned;
        reassigned = itself;

        KwServiceId service = tracked<KwServiceId>("serviceId", {"s", "d"});
        service.getServiceName();
        KwServerId server = service.getServerId();
        KwServiceId serviceCopy(service);
        KwServiceId serviceAssigned = tracked<KwServiceId>("serviceIdWithoutServer");
        serviceAssigned = service;  // gives up the service without a server
        KwServerId serverCopy(server);
        serverCopy = service.getServerId();
        KwUID uid = tracked<KwUID>("uid", {"u"});
        KwUID uidCopy(uid);
        uidCopy = uid;

        // A wrapper refused for its class gives its reference back as well.
        EXPECT_THROW(tracked<KwServerId>("uid", {"refused"}), KwServerException);

        // Only what some wrapper still holds: first, second, the service
        // (which holds its server) and the uid.
        EXPECT_EQ(reachable(), 4);
    }
    EXPECT_EQ(reachable(), 0);
}

TEST_F(KwWrapperLifetimeTest, WrappersWorkOnThreadsOfTheirOwn) {
    KwJavaObject object = wrap<KwJavaObject>("valued", {"seven", "7"});
    KwServiceId service = wrap<KwServiceId>("serviceId", {"s", "d"});
    auto bornHere = std::make_unique<KwJavaObject>(object);

    std::thread([&] {
        JavaVM_* vm = jvm->getVM();
        const int attaches = record().attachCalls;
        const int detaches = record().detachCalls;

        EXPECT_EQ(object.hashCode(), 7);
        EXPECT_EQ(take(object.toString()), "seven");
        EXPECT_TRUE(object.equals(*bornHere));
        EXPECT_STREQ(object.getClassName(), "kwtest.wrappers.Valued");
        EXPECT_TRUE(object.isInstance("java.lang.Object"));
        EXPECT_STREQ(service.getServiceName(), "s");
        {
            KwServerId server = service.getServerId();
            EXPECT_STREQ(server.getHostName(), "host");
            KwJavaObject copy(object);
            copy = *bornHere;
            EXPECT_EQ(copy.hashCode(), 7);
        }
        bornHere.reset();  // made on the test's thread, destroyed here
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);

        // Every form attached for itself only and detached again.
        EXPECT_GT(record().attachCalls - attaches, 10);
        EXPECT_EQ(record().attachCalls - attaches, record().detachCalls - detaches);
    }).join();
}

TEST_F(KwWrapperLifetimeTest, AWrapperKeepsTheVMAlive) {
    auto object = std::make_unique<KwJavaObject>(wrap<KwJavaObject>("valued", {"seven", "7"}));
    kwEnv.reset();
    jvm.reset();
    env = nullptr;
    EXPECT_EQ(kwtest::JvmState::_refCount, 1);
    EXPECT_EQ(record().destroyCalls, 0);
    EXPECT_EQ(object->hashCode(), 7);

    object.reset();  // the last holder of the VM tears it down
    EXPECT_EQ(kwtest::JvmState::_refCount, 0);
    EXPECT_EQ(record().destroyCalls, 1);
}

TEST_F(KwWrapperLifetimeTest, RefusedDetachLosesNoReference) {
    auto source = std::make_unique<KwJavaObject>(tracked<KwJavaObject>("valued", {"seven", "7"}));
    auto target = std::make_unique<KwJavaObject>(tracked<KwJavaObject>("valued", {"eight", "8"}));
    auto doomed = std::make_unique<KwServiceId>(tracked<KwServiceId>("serviceId", {"s", "d"}));
    EXPECT_STREQ(doomed->getServiceName(), "s");

    std::thread([&] {
        JavaVM_* vm = jvm->getVM();
        record().failDetach = true;
        // The copy is undone, its reference given back.
        EXPECT_EQ(messageOf([&] { KwJavaObject copy(*source); }),
                  "Cannot detach current thread from JVM.");
        // The assignment is complete before the detach fails.
        EXPECT_EQ(messageOf([&] { *target = *source; }), "Cannot detach current thread from JVM.");
        // Nothing leaves a destructor.
        doomed.reset();
        record().failDetach = false;
        vm->DetachCurrentThread();  // a refused detach leaves the thread attached
    }).join();

    EXPECT_EQ(target->hashCode(), 7);
    EXPECT_EQ(reachable(), 1);  // "seven", held by source and target
    source.reset();
    target.reset();
    EXPECT_EQ(reachable(), 0);
}

TEST_F(KwWrapperLifetimeTest, DestructorOnAThreadThatCannotAttachStaysQuiet) {
    auto doomed = std::make_unique<KwServerId>(wrap<KwServerId>("serverId", {"c", "h", "d"}));
    EXPECT_STREQ(doomed->getHostName(), "h");
    const int handles = kwtest::JvmState::_refCount;

    std::thread([&] {
        record().failAttach = true;
        EXPECT_EQ(messageOf([&] { doomed->getHostName(); }),
                  "Cannot attach current thread to JVM.");
        doomed.reset();
        record().failAttach = false;
    }).join();
    EXPECT_EQ(kwtest::JvmState::_refCount, handles - 1);  // its VM handle is released
}
