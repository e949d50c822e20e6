// The class lock: recursive for its owner, exclusive for everyone else, and
// released exactly once by a region that an exception leaves.

#include "KwLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

// A class lock of a test class, created and destroyed around each test.
class KwLockTest : public ::testing::Test {
protected:
    void SetUp() override { KwLock::create(mutex, owner, holdCount); }
    void TearDown() override { KwLock::destroy(mutex); }

    bool isFree() const { return holdCount == 0 && owner.load() == KwLock_NO_THREAD; }

    // Whether another thread takes the lock. A lock that stays held fails the
    // test only after a wait far longer than a slow machine needs.
    bool otherThreadCanAcquire() {
        std::promise<void> acquired;
        std::thread other([&] {
            KwLock lock(mutex, owner, holdCount);
            acquired.set_value();
        });
        const bool result =
            acquired.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!result) {
            other.detach();  // blocked; the test fails and the process ends
        } else {
            other.join();
        }
        return result;
    }

    pthread_mutex_t mutex;
    KwLock::Owner owner;
    int32_t holdCount = 0;
};

}  // namespace

TEST_F(KwLockTest, NoThreadIsZero) {
    EXPECT_EQ(KwLock_NO_THREAD, pthread_t());
    EXPECT_FALSE(pthread_equal(KwLock_NO_THREAD, pthread_self()));
}

TEST_F(KwLockTest, TheOwnerReentersWithoutBlockingAndCountsItsHolds) {
    KwLock::acquire(mutex, owner, holdCount);
    KwLock::acquire(mutex, owner, holdCount);
    EXPECT_EQ(holdCount, 2);
    KwLock::release(mutex, owner, holdCount);
    EXPECT_TRUE(pthread_equal(owner.load(), pthread_self()));
    KwLock::acquire(mutex, owner, holdCount);
    KwLock::release(mutex, owner, holdCount);
    KwLock::release(mutex, owner, holdCount);
    EXPECT_TRUE(isFree());
    EXPECT_TRUE(otherThreadCanAcquire());
}

TEST_F(KwLockTest, OtherThreadsWaitForTheOutermostRelease) {
    // The other thread notes, once inside, whether the outermost release had
    // come: proof by order, whatever the threads' speed.
    std::atomic<bool> outermostReleased{false};
    std::promise<void> asking;
    std::promise<bool> enteredAfterTheRelease;
    std::future<bool> entered = enteredAfterTheRelease.get_future();
    KwLock::acquire(mutex, owner, holdCount);
    KwLock::acquire(mutex, owner, holdCount);
    std::thread other([&] {
        asking.set_value();
        KwLock lock(mutex, owner, holdCount);
        enteredAfterTheRelease.set_value(outermostReleased && holdCount == 1);
    });
    KwLock::release(mutex, owner, holdCount);
    asking.get_future().wait();
    // Time for a lock that lets the other thread in early to do so; a sound
    // lock passes however short it is.
    entered.wait_for(std::chrono::milliseconds(50));
    outermostReleased = true;
    KwLock::release(mutex, owner, holdCount);
    EXPECT_TRUE(entered.get());
    other.join();
    EXPECT_TRUE(isFree());
}

TEST_F(KwLockTest, AnExceptionLeavingARegionReleasesItOnce) {
    KwLock outer(mutex, owner, holdCount);
    try {
        KwLock inner(mutex, owner, holdCount);
        throw std::runtime_error("leaving");
    } catch (std::runtime_error&) {
    }
    EXPECT_EQ(holdCount, 1);
    EXPECT_TRUE(pthread_equal(owner.load(), pthread_self()));
}

TEST_F(KwLockTest, AnExceptionFreesALockHeldOnlyInsideTheRegion) {
    try {
        KwLock lock(mutex, owner, holdCount);
        throw std::runtime_error("leaving");
    } catch (std::runtime_error&) {
    }
    EXPECT_TRUE(isFree());
    EXPECT_TRUE(otherThreadCanAcquire());
}

TEST_F(KwLockTest, WaitGivesTheLockUpAndTakesItBackWithTheSameHolds) {
    pthread_cond_t condition;
    pthread_cond_init(&condition, nullptr);
    bool signalled = false;
    std::atomic<bool> otherHeldIt{false};
    std::thread other;
    {
        KwLock outer(mutex, owner, holdCount);
        KwLock lock(mutex, owner, holdCount);
        other = std::thread([&] {
            KwLock inside(mutex, owner, holdCount);
            otherHeldIt = holdCount == 1 && pthread_equal(owner.load(), pthread_self());
            signalled = true;
            pthread_cond_signal(&condition);
        });
        while (!signalled) {
            lock.wait(condition);
        }
        EXPECT_EQ(holdCount, 2);
        EXPECT_TRUE(pthread_equal(owner.load(), pthread_self()));
    }
    other.join();
    EXPECT_TRUE(otherHeldIt);
    EXPECT_TRUE(isFree());
    pthread_cond_destroy(&condition);
}

TEST_F(KwLockTest, ThreadsExcludeEachOther) {
    const int threadCount = 8;
    const int rounds = 20000;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::thread threads[threadCount];
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            for (int i = 0; i < rounds; ++i) {
                KwLock lock(mutex, owner, holdCount);
                KwLock again(mutex, owner, holdCount);
                if (++inside != 1) {
                    overlapped = true;
                }
                ++counter;
                --inside;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, static_cast<long>(threadCount) * rounds);
    EXPECT_TRUE(isFree());
}
