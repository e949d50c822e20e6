// The owner of a global reference: one owner at a time, each reference
// given back once, with the environment of the thread that gives it back.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwGlobalRef.h"
#include "KwLocalRef.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

using kwtest::record;

namespace {

class KwGlobalRefTest : public kwtest::VMTest {
protected:
    // A new owner of a new Java string, and no local reference left.
    KwGlobalRef<_jstring*> owned(const char* text) {
        KwLocalRef<_jstring*> local(env, javaString(text));
        return KwGlobalRef<_jstring*>(env, local.get());
    }
    int globalRefs() { return kwtest::globalRefCount(jvm->getVM()); }
};

}  // namespace

TEST_F(KwGlobalRefTest, MovesHandTheReferenceOnAndEachIsGivenBackOnce) {
    const int before = globalRefs();
    KwGlobalRef<_jstring*> first = owned("first");
    _jstring* const reference = first.get();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(env->GetObjectRefType(reference), JNIGlobalRefType);
    EXPECT_EQ(globalRefs(), before + 1);

    KwGlobalRef<_jstring*> moved(std::move(first));
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(moved.get(), reference);
    KwGlobalRef<_jstring*> assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.get(), nullptr);
    EXPECT_EQ(assigned.get(), reference);
    EXPECT_EQ(globalRefs(), before + 1);

    // Assigned over a reference, an owner hands the one it held to the
    // source: neither is lost.
    KwGlobalRef<_jstring*> second = owned("second");
    _jstring* const secondReference = second.get();
    assigned = std::move(second);
    EXPECT_EQ(assigned.get(), secondReference);
    EXPECT_EQ(second.get(), reference);
    EXPECT_EQ(chars(second.get()), "first");
    EXPECT_EQ(globalRefs(), before + 2);

    assigned.reset(env);
    second.reset(env);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(globalRefs(), before);
    // Empty now: nothing is given back twice (the checker would object).
    second.reset(env);
    first.reset(env);
    EXPECT_EQ(globalRefs(), before);

    // An owner of null holds nothing and makes no reference.
    EXPECT_FALSE(KwGlobalRef<_jobject*>(env, nullptr));
    EXPECT_EQ(globalRefs(), before);
}

TEST_F(KwGlobalRefTest, AWeakReferenceIsMadeAndGivenBackAsOne) {
    KwLocalRef<_jstring*> local(env, javaString("weak"));
    KwWeakGlobalRef<_jobject*> weak(env, local.get());
    ASSERT_TRUE(weak);
    EXPECT_EQ(env->GetObjectRefType(weak.get()), JNIWeakGlobalRefType);
    EXPECT_TRUE(env->IsSameObject(weak.get(), local.get()));
    // Given back with DeleteGlobalRef, the checker would report it.
    weak.reset(env);
    EXPECT_FALSE(weak);
}

TEST_F(KwGlobalRefTest, AThreadThatIsNotAttachedIsAttachedToGiveAReferenceBack) {
    const int before = globalRefs();
    KwGlobalRef<_jstring*> reference = owned("elsewhere");
    JavaVM_* vm = jvm->getVM();
    std::thread([&] {
        // A thread the VM refuses gives nothing back: the reference stays.
        record().failAttach = true;
        KwEnv::_release(*jvm, [&](JNIEnv_* attached) { reference.reset(attached); });
        record().failAttach = false;
        EXPECT_TRUE(reference);

        const int attaches = record().attachCalls;
        KwEnv::_release(*jvm, [&](JNIEnv_* attached) { reference.reset(attached); });
        EXPECT_FALSE(reference);
        EXPECT_EQ(record().attachCalls - attaches, 1);
        // Attached for the release only.
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    }).join();
    EXPECT_EQ(globalRefs(), before);
}
