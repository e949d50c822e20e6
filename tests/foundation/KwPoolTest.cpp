/*
 * Checks that pool allocations reach the host functions installed in KwPool, and go to the global
 * heap where a null was installed. The recorders append to one shared list, calls, and the tests
 * follow a block by the order and addresses of its entries. The installed functions outlive a
 * single test, so the fixture puts the nulls back and empties the list after each one. The slot
 * tests run once for the object pair and once for the array pair.
 */
#include "KwPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <vector>

namespace {

enum class Slot { ObjectNew, ObjectDelete, ArrayNew, ArrayDelete };

struct Call {
    Slot slot;
    void* pointer;
    unsigned int size;
};

// Host allocation functions that record every call.
std::vector<Call> calls;

void* recordObjectNew(unsigned int size) {
    // malloc(0) may return null, which the pool would take for a failed allocation, so a request
    // of 0 bytes gets 1. The entry still records the size asked for.
    void* p = std::malloc(size == 0 ? 1 : size);
    calls.push_back({Slot::ObjectNew, p, size});
    return p;
}
void recordObjectDelete(void* p) {
    // The address is noted before the block is freed, because a pointer's value may not be relied
    // on after free. A release function gets no size, so its entries carry 0.
    calls.push_back({Slot::ObjectDelete, p, 0});
    std::free(p);
}
void* recordArrayNew(unsigned int size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    calls.push_back({Slot::ArrayNew, p, size});
    return p;
}
void recordArrayDelete(void* p) {
    calls.push_back({Slot::ArrayDelete, p, 0});
    std::free(p);
}
void* failingNew(unsigned int) {
    return nullptr;
}

void installRecorders() {
    KwPool::setAllocators(recordObjectNew, recordObjectDelete, recordArrayNew, recordArrayDelete);
}

class KwPoolTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override {
        KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);
        calls.clear();
    }
};

// The two slot pairs of the pool, each with the pair that must stay untouched.
struct SlotPair {
    const char* name;
    void* (*allocate)(unsigned int);
    void (*release)(void*);
    Slot newSlot;
    Slot deleteSlot;
};

// Names the case in failure messages.
void PrintTo(const SlotPair& c, std::ostream* os) {
    *os << c.name;
}

class KwPoolSlotTest : public KwPoolTest, public ::testing::WithParamInterface<SlotPair> {};

TEST_P(KwPoolSlotTest, HostFunctionsOfTheSlotPairAreCalled) {
    const SlotPair& pair = GetParam();
    installRecorders();

    void* p = pair.allocate(24);
    // ASSERT rather than EXPECT: with an empty list the test must stop here, before calls[0] is
    // read.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, pair.newSlot);
    EXPECT_EQ(calls[0].size, 24u);
    EXPECT_EQ(calls[0].pointer, p);

    pair.release(p);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].slot, pair.deleteSlot);
    EXPECT_EQ(calls[1].pointer, p);
}

TEST_P(KwPoolSlotTest, NullFunctionsRestoreTheGlobalHeap) {
    const SlotPair& pair = GetParam();
    installRecorders();
    KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);

    void* p = pair.allocate(16);
    ASSERT_NE(p, nullptr);
    // Touches the last of the 16 bytes, so that a memory checker would report a block that is too
    // short.
    static_cast<char*>(p)[15] = 'x';
    pair.release(p);
    EXPECT_TRUE(calls.empty());
}

TEST_P(KwPoolSlotTest, HostReturningNullMakesAllocationThrow) {
    const SlotPair& pair = GetParam();
    // Both allocation slots fail, so this one setup serves either pair. No block comes into being,
    // so the release slots can stay null.
    KwPool::setAllocators(failingNew, nullptr, failingNew, nullptr);
    EXPECT_THROW(pair.allocate(8), std::bad_alloc);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, KwPoolSlotTest,
    ::testing::Values(SlotPair{"Object", KwPool::newObject, KwPool::deleteObject, Slot::ObjectNew,
                               Slot::ObjectDelete},
                      SlotPair{"Array", KwPool::newArray, KwPool::deleteArray, Slot::ArrayNew,
                               Slot::ArrayDelete}),
    [](const ::testing::TestParamInfo<SlotPair>& info) { return info.param.name; });

// Each slot falls back on its own: a host that replaces only the array pair
// must not see object allocations, and the other way round.
TEST_F(KwPoolTest, SlotsAreReplacedIndependently) {
    KwPool::setAllocators(nullptr, nullptr, recordArrayNew, recordArrayDelete);
    KwPool::deleteObject(KwPool::newObject(8));
    EXPECT_TRUE(calls.empty());

    KwPool::setAllocators(recordObjectNew, recordObjectDelete, nullptr, nullptr);
    KwPool::deleteArray(KwPool::newArray(8));
    EXPECT_TRUE(calls.empty());
}

TEST_F(KwPoolTest, PoolArrayReleasesThroughThePool) {
    installRecorders();
    char* raw = static_cast<char*>(KwPool::newArray(4));
    { KwPoolArray owned(raw); }
    // Two entries: the newArray call above and the release when owned left its scope.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].slot, Slot::ArrayDelete);
    EXPECT_EQ(calls[1].pointer, raw);
}

}  // namespace
