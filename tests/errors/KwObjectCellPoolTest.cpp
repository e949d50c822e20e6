// The cells that keep throwables reachable in place of a global reference
// each: what they hold, their reuse, what a full shard and a pending
// exception do with them, and threads that give back each other's cells.
// Throughout, the pool's own global references are exactly its free cells.

#include "KwErrorFixtures.h"

#include "KwEnv.h"
#include "KwLocalRef.h"
#include "KwObjectCellPool.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Takes cells from KwObjectCellPool, reads them through newLocalRef and gives them back, checking
// contents, reuse and counts. The pool is shared by the whole process, so SetUp records the number
// of free cells and of global references, and the tests look mostly at the difference from there.
// Once the cells are given back, expectOnlyFreeCellsHeld compares the two differences. A cell that
// was lost or not deleted would make them disagree.
class KwObjectCellPoolTest : public kwtest::ErrorTest {
protected:
    void SetUp() override {
        // The base class comes first, because the baselines below need its jvm.
        ErrorTest::SetUp();
        freeBefore = KwObjectCellPool::freeCount();
        refsBefore = kwtest::globalRefCount(jvm->getVM());
    }

    // The string's local reference is released on return, so from then on the cell alone keeps the
    // string. The environment passed in must belong to the calling thread, as JNI requires.
    _jobjectArray* takeText(JNIEnv_* on, const std::string& text) {
        KwLocalRef<_jstring*> string(on, on->NewStringUTF(text.c_str()));
        return KwObjectCellPool::take(on, string.get());
    }

    // Only for cells that hold a string or nothing, since the cast is not checked. An emptied cell
    // reads as "<null>".
    std::string textIn(JNIEnv_* on, _jobjectArray* cell) {
        KwLocalRef<_jstring*> string(
            on, static_cast<_jstring*>(KwObjectCellPool::newLocalRef(on, cell)));
        if (!string) {
            return "<null>";
        }
        const char* chars = on->GetStringUTFChars(string.get(), nullptr);
        // Copied before the release, after which the characters may no longer be used.
        std::string copy(chars);
        on->ReleaseStringUTFChars(string.get(), chars);
        return copy;
    }

    // Every global reference the pool made since SetUp is a free cell.
    void expectOnlyFreeCellsHeld() {
        // Call this only when no cell is still out. For example, three new cells given back and
        // kept add 3 on both sides; with one still out, the references would show 3 and the free
        // cells only 2.
        EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()) - refsBefore,
                  KwObjectCellPool::freeCount() - freeBefore);
    }

    int freeBefore = 0;
    int refsBefore = 0;
};

}  // namespace

TEST_F(KwObjectCellPoolTest, ACellHoldsItsObjectUntilGivenBackAndIsThenReused) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "held"));
    track(throwable.get());
    _jobjectArray* cell = KwObjectCellPool::take(env, throwable.get());
    {
        // The inner scope ends this local reference, which would otherwise keep the throwable
        // reachable in the checks below.
        KwLocalRef<_jobject*> held(env, KwObjectCellPool::newLocalRef(env, cell));
        EXPECT_TRUE(env->IsSameObject(held.get(), throwable.get()));
        EXPECT_EQ(env->GetObjectRefType(held.get()), JNILocalRefType);
    }
    throwable.reset();
    EXPECT_EQ(reachableTracked(), 1);  // the cell alone keeps it
    KwObjectCellPool::giveBack(env, cell);
    EXPECT_EQ(reachableTracked(), 0);  // emptied, not only put aside
    // One more than before means that take had to make this cell; a reused one would only bring
    // the count back to freeBefore.
    EXPECT_EQ(KwObjectCellPool::freeCount(), freeBefore + 1);
    EXPECT_EQ(textIn(env, cell), "<null>");

    _jobjectArray* again = takeText(env, "second");
    // The same thread gets the very cell it gave back, and the free count drops again.
    EXPECT_EQ(again, cell);
    EXPECT_EQ(textIn(env, again), "second");
    EXPECT_EQ(KwObjectCellPool::freeCount(), freeBefore);
    KwObjectCellPool::giveBack(env, again);
    expectOnlyFreeCellsHeld();
}

TEST_F(KwObjectCellPoolTest, AFullShardDeletesTheCellsItCannotKeep) {
    const int taken = 3 * KwObjectCellPool::CELLS_PER_SHARD;
    std::vector<_jobjectArray*> cells;
    for (int i = 0; i < taken; ++i) {
        cells.push_back(takeText(env, "cell " + std::to_string(i)));
    }
    // Read only after all have been taken: a cell handed out twice would show the later text under
    // the earlier index.
    for (int i = 0; i < taken; ++i) {
        EXPECT_EQ(textIn(env, cells[i]), "cell " + std::to_string(i));
    }
    for (_jobjectArray* cell : cells) {
        KwObjectCellPool::giveBack(env, cell);
    }
    // This thread's shard is full and nothing else was kept.
    EXPECT_GE(KwObjectCellPool::freeCount(), KwObjectCellPool::CELLS_PER_SHARD);
    EXPECT_LE(KwObjectCellPool::freeCount() - freeBefore, KwObjectCellPool::CELLS_PER_SHARD);
    // Cells beyond the shard's capacity must have had their global references deleted, or the
    // reference count would exceed the free cells by that surplus.
    expectOnlyFreeCellsHeld();
}

TEST_F(KwObjectCellPoolTest, ACellGivenBackWithAnExceptionPendingIsDeletedAndFreesItsObject) {
    _jobjectArray* cell = nullptr;
    {
        KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "held"));
        track(throwable.get());
        cell = KwObjectCellPool::take(env, throwable.get());
    }
    raise("illegalState", "pending");
    // JNI permits few calls while an exception is pending, and storing null into an array is not
    // one of them. The cell therefore cannot be emptied for reuse; deleting its global reference
    // is permitted and frees the object too.
    KwObjectCellPool::giveBack(env, cell);
    EXPECT_TRUE(env->ExceptionCheck());  // left as it was
    // Must come before reachableTracked, for the same restriction on JNI calls.
    env->ExceptionClear();
    EXPECT_EQ(KwObjectCellPool::freeCount(), freeBefore);
    EXPECT_EQ(reachableTracked(), 0);
    expectOnlyFreeCellsHeld();
}

TEST_F(KwObjectCellPoolTest, ThreadsGiveBackEachOthersCells) {
    const int threadCount = 8;
    const int rounds = 400;
    std::mutex lock;
    std::deque<std::pair<_jobjectArray*, std::string>> passed;
    // One slot for each thread, sized in advance, so the threads count without a lock and the
    // results are read after the joins.
    std::vector<int> wrong(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Attaches the new thread to the VM. A JNIEnv is valid only on its own thread, so the
            // fixture's env cannot be used here.
            KwEnv attached(*jvm);
            JNIEnv_* own = attached;
            for (int i = 0; i < rounds; ++i) {
                // Unique to thread and round, such as "3:17", so a cell with another's content is
                // noticed.
                const std::string text = std::to_string(t) + ":" + std::to_string(i);
                _jobjectArray* mine = takeText(own, text);
                std::pair<_jobjectArray*, std::string> other;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    passed.emplace_back(mine, text);
                    other = passed.front();
                    passed.pop_front();
                }
                if (textIn(own, other.first) != other.second) {
                    ++wrong[t];
                }
                KwObjectCellPool::giveBack(own, other.first);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(passed.empty());
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
    // The threads may fill several shards, so the bound is the capacity of all shards together.
    EXPECT_LE(KwObjectCellPool::freeCount(),
              KwObjectCellPool::SHARD_COUNT * KwObjectCellPool::CELLS_PER_SHARD);
    expectOnlyFreeCellsHeld();
}
