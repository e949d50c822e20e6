// Thread attachment: nested KwEnv objects are counted per thread and the
// outermost one detaches, never on the VM's own thread.

#include "KwTestSupport.h"

#include "KwEnv.h"
#include "KwHashtable.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kwtest::EnvState;
using kwtest::JvmState;
using kwtest::record;

namespace {

// Exercises KwEnv, which attaches the calling thread to the VM when built and gives the attachment
// back when it ends. Two pieces of shared state are read after each step: a table with one count
// per attached thread's environment, and the number of handles held on the VM. The fixture holds
// one handle, so a test with nothing left over ends with that number at 1 and an empty table.
// Attach and detach calls are counted in a record that can also make either call fail. Checks of
// detachCalls against a fixed number rely on the record starting at zero.
class KwEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A VM takes its class path when it is created, so the path has to be set before the
        // default VM is asked for.
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        jvm.reset(new KwJvm(KwJvm::getDefaultVM()));
        vm = jvm->getVM();
    }
    void TearDown() override { jvm.reset(); }

    // Runs `body` on a new thread and waits for it.
    template <typename F>
    void onOtherThread(F body) {
        // The join comes before the return, so `body` may capture the caller's locals by
        // reference. An exception that leaves `body` ends the whole process, and a failed ASSERT
        // inside it returns from `body` only: the code after this call still runs.
        std::thread thread(body);
        thread.join();
    }

    // This is the one handle behind the expected _refCount of 1 once every KwEnv has gone.
    std::unique_ptr<KwJvm> jvm;
    // Borrowed from `jvm`. Calls made through it directly bypass KwEnv's counting, which some
    // tests use to play the host or to tidy up.
    JavaVM_* vm = nullptr;
};

}  // namespace

TEST_F(KwEnvTest, NestedObjectsShareOneEntryAndTheOutermostDetaches) {
    onOtherThread([&] {
        // Taken as a baseline, so that attaches made before this point stay out of the difference
        // checked below.
        const int attaches = record().attachCalls;
        {
            KwEnv outer(*jvm);
            {
                KwEnv inner(*jvm);
                // JNI gives a thread a single environment, so attaching again yields the same
                // pointer. That pointer is what the count is looked up by.
                EXPECT_EQ(static_cast<JNIEnv_*>(inner), static_cast<JNIEnv_*>(outer));
                EXPECT_EQ(EnvState::countOf(outer), 2);
                // The outer one holds a handle for both.
                EXPECT_EQ(JvmState::_refCount, 2);
            }
            EXPECT_EQ(EnvState::countOf(outer), 1);
            // The count went from 2 to 1, not to 0, so the thread has to stay attached for
            // `outer`.
            EXPECT_EQ(record().detachCalls, 0);
            EXPECT_EQ(kwtest::currentEnv(vm), static_cast<JNIEnv_*>(outer));
        }
        // Each KwEnv asks the VM to attach, the nested one too, but only the count's fall to 0
        // leads to a detach: two attaches, one detach.
        EXPECT_EQ(record().attachCalls - attaches, 2);
        EXPECT_EQ(record().detachCalls, 1);
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    });
    EXPECT_EQ(JvmState::_refCount, 1);
    EXPECT_EQ(EnvState::_envTable->size(), 0);
}

// The test body runs on the thread that ran SetUp. The count falls to 0 twice here, after the
// nested pair and after `again`, and neither may detach: that would invalidate the environment
// jvm->getEnv() returns.
TEST_F(KwEnvTest, TheVMThreadIsNeverDetached) {
    {
        KwEnv outer(*jvm);
        EXPECT_EQ(static_cast<JNIEnv_*>(outer), jvm->getEnv());
        KwEnv inner(*jvm);
    }
    { KwEnv again(*jvm); }
    EXPECT_EQ(record().detachCalls, 0);
    EXPECT_EQ(kwtest::currentEnv(vm), jvm->getEnv());
}

// An attachment made directly through JNI is not in the table, so the first KwEnv counts 1, not 2.
// When it ends the count reaches 0 and the thread is detached, and `hostEnv` must not be used
// after that.
TEST_F(KwEnvTest, AThreadTheHostAttachedIsDetachedByTheLastKwEnv) {
    onOtherThread([&] {
        void* hostEnv = nullptr;
        ASSERT_EQ(vm->AttachCurrentThread(&hostEnv, nullptr), JNI_OK);
        {
            KwEnv env(*jvm);
            EXPECT_EQ(static_cast<JNIEnv_*>(env), hostEnv);
            EXPECT_EQ(EnvState::countOf(env), 1);
        }
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    });
    EXPECT_EQ(record().detachCalls, 1);
}

TEST_F(KwEnvTest, ThreadsHaveEntriesOfTheirOwn) {
    std::atomic<int> attached{0};
    std::atomic<bool> release{false};
    // Sized up front so that each thread writes its own element and nothing is reallocated
    // meanwhile.
    std::vector<JNIEnv_*> envs(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            KwEnv outer(*jvm);
            KwEnv inner(*jvm);
            // Stored before `attached` goes up: whoever reads 2 from that atomic also sees both
            // pointers.
            envs[i] = outer;
            ++attached;
            // Keeps both KwEnv objects of the thread alive while the main thread looks at the
            // counts; without the wait the entries could be gone already.
            while (!release) {
                std::this_thread::yield();
            }
        });
    }
    while (attached < 2) {
        std::this_thread::yield();
    }
    // These checks are EXPECT, not ASSERT, because returning here would skip the release and
    // destroy threads that are still joinable, which ends the process.
    EXPECT_NE(envs[0], envs[1]);
    EXPECT_EQ(EnvState::_envTable->size(), 2);
    EXPECT_EQ(EnvState::countOf(envs[0]), 2);
    EXPECT_EQ(EnvState::countOf(envs[1]), 2);
    release = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(EnvState::_envTable->size(), 0);
    // Four KwEnv objects but two threads, so two counts reach 0.
    EXPECT_EQ(record().detachCalls, 2);
}

TEST_F(KwEnvTest, ManyThreadsAttachingAtOnceKeepTheTableConsistent) {
    const int threadCount = 8;
    const int rounds = 500;
    std::vector<std::thread> threads;
    std::atomic<int> wrongCounts{0};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                KwEnv outer(*jvm);
                KwEnv inner(*jvm);
                // The lookup runs while other threads add and remove entries. A count other than 2
                // would mean an update was lost or went to the wrong entry.
                if (EnvState::countOf(outer) != 2) {
                    ++wrongCounts;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongCounts, 0);
    EXPECT_EQ(EnvState::_envTable->size(), 0);
    // Every round takes its thread's count back to 0, so each one detaches: 8 * 500 = 4000.
    EXPECT_EQ(record().detachCalls, threadCount * rounds);
    EXPECT_EQ(JvmState::_refCount, 1);
}

// A constructor that throws gets no destructor call for its object, so KwEnv has to undo on the
// way out whatever it took before the attach failed: the VM handle, the table entry and the lock
// on the default VM.
TEST_F(KwEnvTest, FailedAttachLeavesNothingBehind) {
    onOtherThread([&] {
        record().failAttach = true;
        try {
            KwEnv env(*jvm);
            ADD_FAILURE() << "attached although the VM refused";
        } catch (KwServerJniSupportException& e) {
            EXPECT_STREQ(e.getMessage(), "Cannot attach current thread to JVM.");
        }
        // Switched off before the thread ends, so that the refusal stays confined to the one
        // attach under test.
        record().failAttach = false;
    });
    EXPECT_EQ(JvmState::_refCount, 1);
    EXPECT_EQ(EnvState::_envTable->size(), 0);
    EXPECT_EQ(JvmState::_defaultVMLock_ownerRefCount, 0);
}

TEST_F(KwEnvTest, TheTableComesBackAfterAnUnload) {
    KwEnv::unloadClass(*jvm);
    EXPECT_EQ(EnvState::_envTable, nullptr);
    {
        KwEnv env(*jvm);
        // The constructor makes the missing table itself; no loadClass call is needed. ASSERT
        // protects the lookups that follow from a null table.
        ASSERT_NE(EnvState::_envTable, nullptr);
        EXPECT_EQ(EnvState::countOf(env), 1);
    }
    EXPECT_EQ(EnvState::_envTable->size(), 0);
}

TEST_F(KwEnvTest, NoKwEnvCountsInAnEntryOfAnEarlierTable) {
    {
        KwEnv outer(*jvm);
        ASSERT_EQ(EnvState::countOf(outer), 1);
        // The thread's entry goes with its table; a new table is made.
        KwEnv::unloadClass(*jvm);
        KwEnv::loadClass(*jvm);
        {
            KwEnv inner(*jvm);
            // 1, not 2: `outer` was counted in the table that is gone, and its count does not
            // carry over.
            EXPECT_EQ(EnvState::countOf(inner), 1);
            {
                KwEnv nested(*jvm);
                EXPECT_EQ(EnvState::countOf(nested), 2);
            }
            EXPECT_EQ(EnvState::countOf(inner), 1);
        }
        // `outer` is still alive, yet the current table has no entry for it.
        EXPECT_EQ(EnvState::_envTable->size(), 0);
    }
    // The end of `outer` must neither take from the new table nor add to it.
    EXPECT_EQ(EnvState::_envTable->size(), 0);
    // And the thread counts afresh in the current table.
    KwEnv again(*jvm);
    EXPECT_EQ(EnvState::countOf(again), 1);
    EXPECT_EQ(EnvState::_envTable->size(), 1);
}

TEST_F(KwEnvTest, NestedKwEnvsOfManyThreadsCountInTheirOwnEntries) {
    // Each thread nests while the others make and remove entries: no count
    // may be lost or leak into another thread's entry.
    std::atomic<int> wrongCounts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                KwEnv outer(*jvm);
                // Despite the variable's name the nesting does not grow: both inner objects end
                // with each pass, so the count goes 1, 2, 3 and back to 1 twenty times a round.
                for (int depth = 0; depth < 20; ++depth) {
                    KwEnv inner(*jvm);
                    KwEnv innermost(*jvm);
                    if (EnvState::countOf(innermost) != 3) {
                        ++wrongCounts;
                    }
                }
                if (EnvState::countOf(outer) != 1) {
                    ++wrongCounts;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongCounts, 0);
    EXPECT_EQ(EnvState::_envTable->size(), 0);
    EXPECT_EQ(JvmState::_refCount, 1);
}

namespace {

// How a refused detach shows: with or without a Java exception pending.
struct RefusedDetachCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    bool javaExceptionPending;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second Test base.
class KwEnvRefusedDetach : public KwEnvTest,
                           public ::testing::WithParamInterface<RefusedDetachCase> {
protected:
    // Makes the VM refuse the detach that `env` will ask for, with a Java
    // exception pending if the case wants one; returns the environment.
    JNIEnv_* refuseDetachOf(const KwEnv& env) {
        JNIEnv_* threadEnv = env;
        if (GetParam().javaExceptionPending) {
            // The class is looked up before anything is thrown, since FindClass may not be called
            // with an exception pending. Deleting the local reference at the end of the block is
            // allowed even then.
            KwLocalRef<_jclass*> clazz(threadEnv,
                                       threadEnv->FindClass("java/lang/IllegalStateException"));
            threadEnv->ThrowNew(clazz.get(), "boom");
        }
        // The switch stays on when this returns; the caller turns it off once `env` has ended. As
        // the detach is refused, the returned environment stays valid after that.
        record().failDetach = true;
        return threadEnv;
    }
};

}  // namespace

TEST_P(KwEnvRefusedDetach, ThrowsFromTheDestructorAndStillReleasesTheHandle) {
    onOtherThread([&] {
        JNIEnv_* threadEnv = nullptr;
        // The starting values are the failing ones: if the destructor did not throw, true and -1
        // would fail the checks below.
        bool pendingAfterwards = true;
        int countAfterwards = -1;
        std::string className;
        std::string message;
        try {
            KwEnv env(*jvm);
            // `env` ends with this block, so its destructor throws into the handler that follows.
            threadEnv = refuseDetachOf(env);
        } catch (KwServerException& e) {
            // Read before anything else touches the VM. The pending Java exception must have been
            // moved into the C++ one, leaving the thread free to use JNI.
            pendingAfterwards = threadEnv->ExceptionCheck();
            countAfterwards = EnvState::countOf(threadEnv);
            // Reading a Java exception's texts attaches the thread again;
            // that attachment may detach it.
            record().failDetach = false;
            className = e.getClassName();
            message = e.getMessage();
        }
        record().failDetach = false;
        EXPECT_FALSE(pendingAfterwards);
        EXPECT_EQ(countAfterwards, 0);
        if (GetParam().javaExceptionPending) {
            // What the VM had to say comes first.
            EXPECT_EQ(className, "java.lang.IllegalStateException");
            EXPECT_EQ(message, "Cannot detach current thread from JVM.\nboom");
        } else {
            EXPECT_EQ(className, "KwServerJniSupportException");
            EXPECT_EQ(message, "Cannot detach current thread from JVM.");
        }
        EXPECT_EQ(JvmState::_refCount, 1);
        // With no Java exception nothing has attached the thread again, so it is still attached
        // from the refused detach and has to be detached by hand before it ends.
        if (kwtest::currentEnv(vm) != nullptr) {
            vm->DetachCurrentThread();
        }
    });
}

// A second exception out of a destructor during unwinding would terminate the process, so the
// refusal has to be swallowed, while the VM handle is still given back.
TEST_P(KwEnvRefusedDetach, StaysQuietWhileAnotherExceptionUnwinds) {
    onOtherThread([&] {
        JNIEnv_* threadEnv = nullptr;
        try {
            KwEnv env(*jvm);
            threadEnv = refuseDetachOf(env);
            throw std::runtime_error("first");
        } catch (std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "first");
        }
        record().failDetach = false;
        EXPECT_EQ(JvmState::_refCount, 1);
        ASSERT_EQ(kwtest::currentEnv(vm), threadEnv);
        // Has no effect when nothing is pending, so both cases can share it.
        threadEnv->ExceptionClear();
        vm->DetachCurrentThread();
    });
}

INSTANTIATE_TEST_SUITE_P(Detach, KwEnvRefusedDetach,
                         ::testing::Values(RefusedDetachCase{"NothingPending", false},
                                           RefusedDetachCase{"JavaExceptionPending", true}),
                         [](const ::testing::TestParamInfo<RefusedDetachCase>& info) {
                             return info.param.name;
                         });

namespace {

// A KwEnv of thread A ended on thread B: which of A's KwEnv objects, and
// whether B holds a KwEnv of its own meanwhile.
struct EndedElsewhereCase {
    const char* name;
    bool nested;         // the one B ends is nested in A's outermost
    bool otherAttached;  // B holds a KwEnv of its own
};

class KwEnvEndedElsewhere : public KwEnvTest,
                            public ::testing::WithParamInterface<EndedElsewhereCase> {};

}  // namespace

TEST_P(KwEnvEndedElsewhere, IsRefusedAndLeavesTheOwnersAttachmentIntact) {
    const EndedElsewhereCase& c = GetParam();
    onOtherThread([&] {
        std::optional<KwEnv> outer;
        if (c.nested) {
            outer.emplace(*jvm);
        }
        // A raw pointer, because the other thread deletes it. The count is then 2 in the nested
        // case and 1 otherwise.
        KwEnv* ended = new KwEnv(*jvm);
        JNIEnv_* ownEnv = *ended;
        const int count = EnvState::countOf(ownEnv);
        const int detaches = record().detachCalls;
        std::string refusal;
        int otherCountAfterwards = -1;
        // This thread waits in the join meanwhile, so its locals can be shared without a lock.
        onOtherThread([&] {
            std::optional<KwEnv> others;
            if (c.otherAttached) {
                others.emplace(*jvm);
            }
            // The memory is freed even though the destructor throws, so `ended` must not be
            // touched again; only its count remains.
            refusal = kwtest::messageOf<KwServerJniSupportException>([&] { delete ended; });
            if (others) {
                otherCountAfterwards = EnvState::countOf(*others);
            }
        });
        EXPECT_EQ(refusal,
                  "A KwEnv can only end on the thread that made it; that thread stays attached.");
        EXPECT_EQ(otherCountAfterwards, c.otherAttached ? 1 : -1);
        // B detached itself (if it attached), nobody else.
        EXPECT_EQ(record().detachCalls - detaches, c.otherAttached ? 1 : 0);
        // A goes on: attached, counted as before, and its calls work.
        EXPECT_EQ(kwtest::currentEnv(vm), ownEnv);
        EXPECT_EQ(EnvState::countOf(ownEnv), count);
        {
            KwEnv again(*jvm);
            EXPECT_EQ(static_cast<JNIEnv_*>(again), ownEnv);
            EXPECT_EQ(EnvState::countOf(ownEnv), count + 1);
            _jstring* properties = jvm->getSystemPropertiesList();
            EXPECT_NE(properties, nullptr);
            ownEnv->DeleteLocalRef(properties);
        }
        // Nested: the count falls from 2 to 1. Otherwise `outer` is empty and the count was 1
        // already.
        outer.reset();
        // The refused KwEnv still counts, and the VM handle it held stays.
        EXPECT_EQ(EnvState::countOf(ownEnv), 1);
        EXPECT_EQ(kwtest::currentEnv(vm), ownEnv);
        // The fixture's handle plus the one the refused KwEnv leaves behind. Its count can no
        // longer reach 0, hence the detach by hand.
        EXPECT_EQ(JvmState::_refCount, 2);
        vm->DetachCurrentThread();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KwEnvEndedElsewhere,
    ::testing::Values(EndedElsewhereCase{"Outermost", false, false},
                      EndedElsewhereCase{"Nested", true, false},
                      EndedElsewhereCase{"OutermostOnAnAttachedThread", false, true}),
    [](const ::testing::TestParamInfo<EndedElsewhereCase>& info) { return info.param.name; });

TEST_F(KwEnvTest, AnOutermostKwEnvThatGoesFirstLeavesItsHandleToTheOthers) {
    // Out of order on one thread: the VM stays for the KwEnv left, and that
    // one detaches the thread.
    onOtherThread([&] {
        // Held by pointers so that they can end in the order they were made, which scopes would
        // not allow.
        std::unique_ptr<KwEnv> outer(new KwEnv(*jvm));
        std::unique_ptr<KwEnv> inner(new KwEnv(*jvm));
        JNIEnv_* threadEnv = *inner;
        outer.reset();
        EXPECT_EQ(EnvState::countOf(threadEnv), 1);
        // The handle passes from `outer` to `inner`: one for the fixture, one for the KwEnv left.
        EXPECT_EQ(JvmState::_refCount, 2);
        inner.reset();
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    });
    EXPECT_EQ(JvmState::_refCount, 1);
    EXPECT_EQ(record().detachCalls, 1);
    EXPECT_EQ(EnvState::_envTable->size(), 0);
}
