/*
 * Checks a hash table that maps key objects to value objects through chained entries. The table
 * keeps pointers and owns only its entries and bucket array, so the tests hold the keys and values
 * themselves and look at them again after removal, clearing and destruction. Parameterized suites
 * cover growth, the ways to copy, and operations whose first allocation fails. The failure suite
 * installs its own pool functions before a table exists and removes them after the table is gone,
 * so that blocks can be counted. Many tests start from capacity 0, which makes growth happen
 * within a few insertions.
 */
#include "KwHashtable.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"

#include "KwTestObject.h"
#include "KwTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <vector>

namespace {

// The operation must throw this exception type with exactly this text. It is passed as a callable
// so that the throw happens inside messageOf.
template <typename Operation>
void expectIllegalArgument(Operation operation, const char* message) {
    EXPECT_EQ(kwtest::messageOf<KwServerIllegalArgumentException>(operation), message);
}

class KwHashtableTest : public ::testing::Test {
protected:
    // Derives the hash from the id, so make(3) hashes to 93. Tests that need collisions pass the
    // hash themselves.
    TestObject* make(int id) { return make(id, id * 31); }
    TestObject* make(int id, int hash) {
        // Appending to a deque does not move the existing elements, so pointers handed out earlier
        // stay valid. With a vector, the tables would be left holding dangling keys.
        objects.emplace_back(id, hash);
        return &objects.back();
    }

    // Declared first so that it outlives the tables of each test; a table that
    // deleted a key or value would free memory it does not own.
    std::deque<TestObject> objects;
};

TEST_F(KwHashtableTest, ConstructionRejectsIllegalArguments) {
    const char* const capacity = "KwHashtable::KwHashtable Illegal Capacity";
    const char* const load = "KwHashtable::KwHashtable Illegal Load";
    struct Case {
        int capacity;
        float loadFactor;
        const char* message;
    };
    // Capacity 0 is legal, which is why the last case reports the load factor. NaN compares false
    // with everything, so a plain test for "less than or equal to zero" would let it through.
    const Case cases[] = {
        {-1, 0.75f, capacity},
        {INT_MIN, 0.75f, capacity},
        {-1, 0.0f, capacity},  // the capacity is checked first
        {10, 0.0f, load},
        {10, -0.5f, load},
        {0, std::numeric_limits<float>::quiet_NaN(), load},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << ", " << c.loadFactor);
        expectIllegalArgument([&] { KwHashtable table(c.capacity, c.loadFactor); }, c.message);
    }
    expectIllegalArgument([] { KwHashtable table(-1); }, capacity);
}

// The state expected once the given total number of keys has been inserted. The totals count from
// the start of the test, not from the previous checkpoint, and so must not decrease.
struct Checkpoint {
    int inserted;
    int capacity;
    int threshold;
};

// A table to start from and the states it passes through. The table comes from a function, so it
// is built when the test runs and not when the suite is registered.
struct GrowthCase {
    const char* name;
    std::function<std::unique_ptr<KwHashtable>()> make;
    std::vector<Checkpoint> checkpoints;
};

// Names the case in failure messages.
void PrintTo(const GrowthCase& c, std::ostream* os) {
    *os << c.name;
}

class KwHashtableGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(KwHashtableGrowthTest, GrowsBeforeTheInsertionThatFindsTheCountAtTheThreshold) {
    std::unique_ptr<KwHashtable> table = GetParam().make();
    // A deque because the table points at these keys while more are being added. Declared after
    // the table, they are destroyed first, which the table's destructor must tolerate.
    std::deque<TestObject> keys;
    int inserted = 0;
    for (const Checkpoint& checkpoint : GetParam().checkpoints) {
        // The counter carries on from one checkpoint to the next. A checkpoint at 0 therefore
        // inserts nothing and checks the freshly built table.
        for (; inserted < checkpoint.inserted; ++inserted) {
            // Spread hashes of both signs.
            keys.emplace_back(inserted, inserted * 7919 - 40000);
            // Null means that no equal key was there before. Six of the hashes are negative: key 5
            // has -405, key 6 has 7514.
            ASSERT_EQ(table->put(&keys.back(), &keys.back()), nullptr);
        }
        SCOPED_TRACE(testing::Message() << "after " << inserted << " insertions");
        EXPECT_EQ(table->size(), inserted);
        EXPECT_EQ(table->getCapacity(), checkpoint.capacity);
        EXPECT_EQ(table->getThreshold(), checkpoint.threshold);
    }
    // Every entry survived the moves between bucket arrays.
    for (const TestObject& key : keys) {
        // A separate object with the same id and hash, so the lookup has to succeed through
        // equality and not through the address.
        TestObject probe(key.id, key.hash);
        EXPECT_EQ(table->get(&probe), &key) << "key " << key.id;
    }
}

// Growth takes the capacity to twice its value plus one, and the threshold is capacity times load
// factor, cut to an int. Capacity 0 becomes 1 with threshold 0, so the first key already grows the
// table to 3 (2.25 gives 2), the third to 7 (5.25 gives 5) and the sixth to 15 (11.25 gives 11).
// With factor 0.5, capacity 10 has threshold 5, and the sixth key grows it to 21.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KwHashtableGrowthTest,
    ::testing::Values(
        GrowthCase{"ZeroCapacity",
                   [] { return std::make_unique<KwHashtable>(0); },
                   {{0, 1, 0}, {1, 3, 2}, {2, 3, 2}, {3, 7, 5}, {5, 7, 5}, {6, 15, 11}}},
        GrowthCase{"DefaultCapacity",
                   [] { return std::make_unique<KwHashtable>(); },
                   {{0, 101, 75}, {75, 101, 75}, {76, 203, 152}}},
        GrowthCase{"HalfLoadFactor",
                   [] { return std::make_unique<KwHashtable>(10, 0.5f); },
                   {{0, 10, 5}, {5, 10, 5}, {6, 21, 10}, {10, 21, 10}, {11, 43, 21}}},
        // The product overflows int and is clamped instead of wrapping to a
        // negative threshold that would grow the table on every insertion.
        GrowthCase{"HugeLoadFactor",
                   [] { return std::make_unique<KwHashtable>(4, 1e10f); },
                   {{0, 4, INT_MAX}, {40, 4, INT_MAX}}}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST_F(KwHashtableTest, FindsKeysWhateverTheSignOfTheirHash) {
    // INT_MIN has no positive counterpart in an int, so taking the absolute value would not give a
    // usable bucket index. The multiples of 101 leave remainder 0 in a table of 101 buckets.
    const int hashes[] = {INT_MIN, INT_MIN + 1, -101, -1, 0, 1, 101, 202, INT_MAX};
    // The two small tables grow to 15 buckets while the nine keys go in, so keys of either sign
    // are also moved between arrays. The table of 101 stays as it is.
    for (int capacity : {0, 1, 101}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        KwHashtable table(capacity);
        std::vector<TestObject*> values;
        for (int i = 0; i < static_cast<int>(std::size(hashes)); ++i) {
            values.push_back(make(100 + i));
            table.put(make(i, hashes[i]), values.back());
        }
        for (int i = 0; i < static_cast<int>(std::size(hashes)); ++i) {
            TestObject probe(i, hashes[i]);
            EXPECT_EQ(table.get(&probe), values[i]) << "hash " << hashes[i];
            EXPECT_TRUE(table.containsKey(&probe));
            // A matching hash alone does not make a key equal.
            TestObject stranger(999, hashes[i]);
            // Same hash as a stored key but another id: the search reaches the right bucket and
            // must still reject the entry there.
            EXPECT_EQ(table.get(&stranger), nullptr);
            EXPECT_FALSE(table.containsKey(&stranger));
        }
    }
}

TEST_F(KwHashtableTest, EmptyTableFindsNothing) {
    KwHashtable table;
    TestObject object(1, 1);
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.get(&object), nullptr);
    EXPECT_FALSE(table.containsKey(&object));
    EXPECT_FALSE(table.containsValue(&object));
    // Removing an absent key is no error; it returns null, as get() does.
    EXPECT_EQ(table.remove(&object), nullptr);
}

TEST_F(KwHashtableTest, PutOfAnEqualKeyReplacesTheValueAndKeepsTheFirstKey) {
    KwHashtable table;
    // Two objects with equal id and hash: one key to the table, yet distinguishable here.
    TestObject* first = make(1, 42);
    TestObject* second = make(1, 42);
    TestObject* oldValue = make(10);
    TestObject* newValue = make(11);

    EXPECT_EQ(table.put(first, oldValue), nullptr);
    EXPECT_EQ(table.put(second, newValue), oldValue);
    EXPECT_EQ(table.size(), 1);
    EXPECT_FALSE(table.isEmpty());

    // Only the first key object still has id 1, so the entry is found under
    // id 1 exactly when the first key is the one stored.
    second->id = 2;
    TestObject probe(1, 42);
    EXPECT_EQ(table.get(&probe), newValue);
}

TEST_F(KwHashtableTest, PutOfANullValueThrowsAndChangesNothing) {
    const char* const message = "KwHashtable::put value is NULL.";
    // Capacity 0 leaves a threshold of 0, so any accepted new key would grow the table at once. A
    // capacity still at 1 proves that the value is checked before growth.
    KwHashtable table(0);
    TestObject* key = make(1);
    TestObject* value = make(10);

    expectIllegalArgument([&] { table.put(key, nullptr); }, message);
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.getCapacity(), 1);  // no growth either

    table.put(key, value);
    // The same refusal when the key is already present: the stored value must not be overwritten
    // with null.
    expectIllegalArgument([&] { table.put(key, nullptr); }, message);
    EXPECT_EQ(table.get(key), value);
    EXPECT_EQ(table.size(), 1);
}

TEST_F(KwHashtableTest, RemoveUnlinksOnlyTheMatchingEntryOfAChain) {
    const int chainLength = 4;
    // Covers the head, the middle and the tail of the chain, where unlinking differs: the head is
    // held by the bucket, the others by the entry before them.
    for (int removed = 0; removed < chainLength; ++removed) {
        SCOPED_TRACE(testing::Message() << "removing chain position " << removed);
        // A fresh table for each position. The objects of earlier rounds stay in the fixture and
        // do no harm.
        KwHashtable table;
        std::vector<TestObject*> keys;
        std::vector<TestObject*> values;
        for (int i = 0; i < chainLength; ++i) {
            keys.push_back(make(i, 7));  // one hash: all in one chain
            values.push_back(make(100 + i));
            table.put(keys[i], values[i]);
        }

        TestObject probe(removed, 7);
        EXPECT_EQ(table.remove(&probe), values[removed]);
        EXPECT_EQ(table.size(), chainLength - 1);
        // The second attempt finds nothing and must not lower the count again.
        EXPECT_EQ(table.remove(&probe), nullptr);
        EXPECT_EQ(table.size(), chainLength - 1);
        for (int i = 0; i < chainLength; ++i) {
            // Fetching the remaining keys shows that the entries on both sides of the gap are
            // still linked.
            EXPECT_EQ(table.get(keys[i]), i == removed ? nullptr : values[i]) << "key " << i;
        }
        // The removed key and value belong to the test and are still alive.
        EXPECT_EQ(keys[removed]->id, removed);
        EXPECT_EQ(values[removed]->id, 100 + removed);
    }
}

TEST_F(KwHashtableTest, ContainsValueComparesWithEqualsAndRejectsNull) {
    KwHashtable table(0);
    for (int i = 0; i < 5; ++i) {
        table.put(make(i), make(100 + i));
    }
    // Its hash is 0 while the stored value 103 has 3193, so the match can only come from equals().
    // The third object equals a stored key, which must not count as a value.
    TestObject equalValue(103, 0);
    TestObject absentValue(105, 0);
    TestObject keyNotValue(2, 2 * 31);
    EXPECT_TRUE(table.containsValue(&equalValue));
    EXPECT_FALSE(table.containsValue(&absentValue));
    EXPECT_FALSE(table.containsValue(&keyNotValue));
    expectIllegalArgument([&] { table.containsValue(nullptr); },
                          "KwHashtable::containsValue argument is NULL.");
}

TEST_F(KwHashtableTest, ClearRemovesEveryEntryButKeepsTheCapacity) {
    KwHashtable table(0);
    std::vector<TestObject*> keys;
    for (int i = 0; i < 10; ++i) {
        keys.push_back(make(i));
        table.put(keys.back(), make(100 + i));
    }
    // Ten keys have grown the table from 1 to 15 buckets with threshold 11. Both figures are read
    // before clearing, for comparison afterwards.
    const int capacity = table.getCapacity();
    const int threshold = table.getThreshold();

    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.getCapacity(), capacity);
    EXPECT_EQ(table.getThreshold(), threshold);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table.get(keys[i]), nullptr);
        // Reads the key itself after the clear, which must have freed the entries only.
        EXPECT_EQ(keys[i]->id, i);
    }

    TestObject* value = make(200);
    // Null here means that no earlier entry for this key is left to be replaced.
    EXPECT_EQ(table.put(keys[3], value), nullptr);
    EXPECT_EQ(table.get(keys[3]), value);
    EXPECT_EQ(table.size(), 1);
}

// One way to copy a table. The caller owns the result, so the test can destroy source and copy
// separately.
struct CopyKind {
    const char* name;
    std::function<std::unique_ptr<KwHashtable>(const KwHashtable&)> copy;
};

// Names the case in failure messages.
void PrintTo(const CopyKind& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes in through WithParamInterface because the fixture already derives from Test;
// TestWithParam would add a second Test base.
class KwHashtableCopyTest : public KwHashtableTest,
                            public ::testing::WithParamInterface<CopyKind> {};

TEST_P(KwHashtableCopyTest, CopyHasItsOwnEntriesSharingKeysAndValues) {
    // With factor 0.5 the twelve insertions below grow the table through 3, 7 and 15 to 31
    // buckets, with threshold 15.
    auto source = std::make_unique<KwHashtable>(0, 0.5f);
    std::vector<TestObject*> keys;
    std::vector<TestObject*> values;
    for (int i = 0; i < 12; ++i) {
        // Only the hashes 0, 1 and 2 occur, so the twelve keys form three chains of four.
        keys.push_back(make(i, i % 3));  // colliding hashes: chains to copy
        values.push_back(make(100 + i));
        source->put(keys[i], values[i]);
    }

    std::unique_ptr<KwHashtable> copy = GetParam().copy(*source);
    EXPECT_EQ(copy->size(), 12);
    EXPECT_EQ(copy->getCapacity(), source->getCapacity());
    EXPECT_EQ(copy->getThreshold(), source->getThreshold());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(copy->get(keys[i]), values[i]);
    }

    // Changes to the copy stay in the copy.
    for (int i = 0; i < 12; i += 2) {
        // Takes six entries out of the copy, two from each chain. Links shared with the source
        // would break the source's chains too.
        EXPECT_EQ(copy->remove(keys[i]), values[i]);
    }
    // Hash 1 puts this key in the same bucket as keys 1, 4, 7 and 10, so the copy's chain changes
    // by insertion as well as by removal.
    TestObject* extra = make(50, 1);
    copy->put(extra, extra);
    EXPECT_EQ(source->size(), 12);
    EXPECT_FALSE(source->containsKey(extra));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(source->get(keys[i]), values[i]);
    }

    // The copy outlives its source and grows with the source's load factor.
    source.reset();
    // Twelve entries less six removed plus the extra one.
    EXPECT_EQ(copy->size(), 7);
    for (int i = 1; i < 12; i += 2) {
        EXPECT_EQ(copy->get(keys[i]), values[i]);
    }
    const int capacity = copy->getCapacity();
    // Inserts until the capacity changes. From 7 entries, eight more reach the threshold of 15 and
    // the ninth grows the table to 63 buckets. The ids start at 1000 so that none equals a key
    // already stored; sharing one value among them is allowed.
    for (int id = 1000; copy->getCapacity() == capacity; ++id) {
        copy->put(make(id), extra);
    }
    EXPECT_EQ(copy->getCapacity(), 2 * capacity + 1);
    // 63 * 0.5 gives 31. This catches an assignment that copied the threshold but left the target
    // its own factor of 2, which would give 126.
    EXPECT_EQ(copy->getThreshold(), static_cast<int>(copy->getCapacity() * 0.5f));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KwHashtableCopyTest,
    ::testing::Values(CopyKind{"CopyConstructor",
                               [](const KwHashtable& source) {
                                   return std::make_unique<KwHashtable>(source);
                               }},
                      CopyKind{"Clone",
                               [](const KwHashtable& source) {
                                   return std::unique_ptr<KwHashtable>(source.clone());
                               }},
                      CopyKind{"Assignment",
                               [](const KwHashtable& source) {
                                   // Built with another capacity and load factor than the source,
                                   // so that both have to be taken over.
                                   auto target = std::make_unique<KwHashtable>(3, 2.0f);
                                   *target = source;
                                   return target;
                               }}),
    [](const ::testing::TestParamInfo<CopyKind>& info) { return info.param.name; });

TEST_F(KwHashtableTest, AssignmentReplacesTheContentsAndSelfAssignmentKeepsThem) {
    KwHashtable target(0);
    std::vector<TestObject*> oldKeys;
    for (int i = 0; i < 10; ++i) {
        oldKeys.push_back(make(i));
        target.put(oldKeys.back(), oldKeys.back());
    }
    // Capacity 2 gives threshold 1, so the single entry below goes in without growth. The target
    // has 15 buckets by now and must come down to 2.
    KwHashtable source(2);
    TestObject* key = make(50);
    TestObject* value = make(51);
    source.put(key, value);

    target = source;
    EXPECT_EQ(target.size(), 1);
    EXPECT_EQ(target.getCapacity(), 2);
    EXPECT_EQ(target.get(key), value);
    for (TestObject* old : oldKeys) {
        EXPECT_FALSE(target.containsKey(old));
    }

    // Assigns the table to itself through a reference. Clearing the target before reading the
    // source would empty it.
    KwHashtable& alias = target;
    target = alias;
    EXPECT_EQ(target.size(), 1);
    EXPECT_EQ(target.getCapacity(), 2);
    EXPECT_EQ(target.get(key), value);
}

// Equality is identity: a copy with the same keys and values is not equal, in either direction.
TEST_F(KwHashtableTest, TablesAreEqualOnlyToThemselves) {
    KwHashtable table;
    table.put(make(1), make(2));
    KwHashtable sameContents(table);
    EXPECT_TRUE(table.equals(table));
    EXPECT_FALSE(table.equals(sameContents));
    EXPECT_FALSE(sameContents.equals(table));
    EXPECT_STREQ(table.getClassName(), "KwHashtable");
}

// Pool functions that can be made to throw once, and that track the blocks
// still allocated.
bool failNextAllocation = false;
// The set gets its nodes from the standard allocator and not from the functions below, so
// recording a block does not call them again.
std::set<void*> liveBlocks;

// The flag is cleared before the throw, so one request fails and the next one works again. That
// lets the test go on using the same table after the failure.
void* guardedNew(unsigned int size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size);
    liveBlocks.insert(p);
    return p;
}

// Takes the block off the list before freeing it. What is still listed at the end was allocated
// and not given back.
void guardedDelete(void* p) {
    liveBlocks.erase(p);
    std::free(p);
}

// The operation to run while the pool fails. Each one receives the same three arguments and
// ignores those it does not need; lambdas without captures convert to this plain function pointer.
struct FailingOperation {
    const char* name;
    void (*run)(KwHashtable& table, const KwHashtable& other, KwHashable* newKey);
};

// Names the case in failure messages.
void PrintTo(const FailingOperation& c, std::ostream* os) {
    *os << c.name;
}

class KwHashtableAllocationFailureTest : public KwHashtableTest,
                                         public ::testing::WithParamInterface<FailingOperation> {
protected:
    void SetUp() override {
        failNextAllocation = false;
        liveBlocks.clear();
        // Has to happen before the test body builds a table, so that a block is not obtained from
        // one pair of functions and returned to another.
        KwPool::setAllocators(nullptr, nullptr, guardedNew, guardedDelete);
    }
    void TearDown() override {
        // The setting belongs to KwPool and not to the fixture, so it would carry over into later
        // tests. The tables are gone by now, as the body keeps them in an inner block.
        KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);
        failNextAllocation = false;
    }
};

TEST_P(KwHashtableAllocationFailureTest, LeavesTheTableIntactAndUsableAndLeaksNothing) {
    {
        // The block around this part destroys the tables and the copy before the check for
        // remaining blocks.
        KwHashtable table(0);
        TestObject* first = make(0);
        TestObject* second = make(1);
        table.put(first, first);
        table.put(second, second);  // capacity 3, threshold 2: the next new key grows it
        // Differs from the table in capacity, size and key, so a half-done assignment would show
        // in at least one of the checks.
        KwHashtable other(5);
        TestObject* otherKey = make(70);
        other.put(otherKey, otherKey);
        TestObject* newKey = make(2);

        // Armed only after the setup, so it is the operation's own first allocation that fails.
        failNextAllocation = true;
        EXPECT_THROW(GetParam().run(table, other, newKey), std::bad_alloc);
        // A flag still set means that nothing was allocated. Going on would make a later step fail
        // in its place, so the test stops here.
        ASSERT_FALSE(failNextAllocation) << "the operation never reached the pool";

        // The failed operation must have changed nothing: not the count, the capacity, the
        // threshold or the entries. New storage therefore has to be obtained before the table is
        // altered.
        EXPECT_EQ(table.size(), 2);
        EXPECT_EQ(table.getCapacity(), 3);
        EXPECT_EQ(table.getThreshold(), 2);
        EXPECT_EQ(table.get(first), first);
        EXPECT_EQ(table.get(second), second);
        EXPECT_FALSE(table.containsKey(newKey));
        EXPECT_FALSE(table.containsKey(otherKey));

        // Two entries meet a threshold of 2, so this insertion repeats the growth that may have
        // failed before and takes the capacity from 3 to 7.
        EXPECT_EQ(table.put(newKey, newKey), nullptr);
        EXPECT_EQ(table.getCapacity(), 7);
        EXPECT_EQ(table.get(newKey), newKey);
        KwHashtable copy(table);
        EXPECT_EQ(copy.size(), 3);
    }
    // With the tables gone, any block left was lost, either by the failed operation or by the work
    // after it.
    EXPECT_TRUE(liveBlocks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KwHashtableAllocationFailureTest,
    ::testing::Values(
        FailingOperation{"PutThatGrows", [](KwHashtable& table, const KwHashtable&,
                                            KwHashable* newKey) { table.put(newKey, newKey); }},
        FailingOperation{
            "Rehash", [](KwHashtable& table, const KwHashtable&, KwHashable*) { table.rehash(); }},
        FailingOperation{"AssignmentToTheTable", [](KwHashtable& table, const KwHashtable& other,
                                                    KwHashable*) { table = other; }},
        FailingOperation{"CopyOfTheTable", [](KwHashtable& table, const KwHashtable&,
                                              KwHashable*) { KwHashtable copy(table); }},
        FailingOperation{"CloneOfTheTable",
                         [](KwHashtable& table, const KwHashtable&, KwHashable*) {
                             // clone() returns an object the caller owns. The smart pointer
                             // deletes it if no exception comes, so a missed failure is not
                             // reported as a leak too.
                             std::unique_ptr<KwHashtable> clone(table.clone());
                         }}),
    [](const ::testing::TestParamInfo<FailingOperation>& info) { return info.param.name; });

}  // namespace
