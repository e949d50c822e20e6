/*
 * Checks a hash table entry that stores a hash, a key, a value and a link to the next entry.
 * Equality, hash code and value replacement are tested on single entries, copying and destruction
 * on linked chains. An entry owns the entries behind it but not its keys and values, which is why
 * the tests keep those on the stack or in the fixture. The three ways to copy run through one
 * parameterized test and must give the same result. The last tests cover assignment within one
 * chain and a chain too long for recursion.
 */
#include "KwHashtableEntry.h"
#include "KwServerIllegalArgumentException.h"

#include "KwTestObject.h"
#include "KwTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Holds a key and a value like an entry but is of another class.
class TestPair : public KwHashable {
public:
    // Stores bare pointers, so the key and value must outlive the pair. Its equals() denies
    // everything, so it is useful only as the argument of an entry's equals().
    TestPair(const char* className, KwHashable* key, KwHashable* value)
        : _className(className), _key(key), _value(value) {}
    const char* getClassName() const override { return _className; }
    boolean_t equals(const KwHashable&) const override { return 0; }
    int hashCode() const override { return 0; }
    KwHashable* getKey() const { return _key; }
    KwHashable* getValue() const { return _value; }

private:
    const char* _className;
    KwHashable* _key;
    KwHashable* _value;
};

// Lists the entries from the head onward. The pointers are borrowed and dangle once the chain is
// destroyed or reassigned, so callers collect them again after such a step.
std::vector<const KwHashtableEntry*> chainOf(const KwHashtableEntry& head) {
    std::vector<const KwHashtableEntry*> chain;
    for (const KwHashtableEntry* e = &head; e != nullptr; e = e->getNext()) {
        chain.push_back(e);
    }
    return chain;
}

TEST(KwHashtableEntryTest, EqualsComparesClassKeyAndValue) {
    // The first number is the id that equality goes by, the second the hash. Equal pairs are
    // separate objects, so comparing addresses would fail the equality cases.
    TestObject key(1, 11), equalKey(1, 11), otherKey(2, 22);
    TestObject value(10, 5), equalValue(10, 5), otherValue(20, 6);

    const KwHashtableEntry entry(11, &key, &value, nullptr);
    const KwHashtableEntry equalEntry(11, &equalKey, &equalValue, nullptr);
    const KwHashtableEntry otherKeyEntry(22, &otherKey, &value, nullptr);
    const KwHashtableEntry otherValueEntry(11, &key, &otherValue, nullptr);
    const KwHashtableEntry nullValue(11, &key, nullptr, nullptr);
    const KwHashtableEntry otherNullValue(11, &equalKey, nullptr, nullptr);
    const KwHashtableEntry nullKey(0, nullptr, &value, nullptr);
    const KwHashtableEntry otherNullKey(0, nullptr, &equalValue, nullptr);
    const TestPair pairOfAnotherClass("TestPair", &key, &value);
    // Reports the entry's own class name without being one. A check by name alone would go on to
    // treat this object as an entry.
    const TestPair impostor("KwHashtableEntry", &key, &value);

    struct Case {
        const char* name;
        const KwHashtableEntry& receiver;
        const KwHashable& other;
        bool expected;
    };
    const Case cases[] = {
        {"itself", entry, entry, true},
        {"equal key and value objects", entry, equalEntry, true},
        {"different key", entry, otherKeyEntry, false},
        {"different value", entry, otherValueEntry, false},
        {"null value against a value", nullValue, entry, false},
        {"value against a null value", entry, nullValue, false},
        {"both values null", nullValue, otherNullValue, true},
        {"both keys null", nullKey, otherNullKey, true},
        {"key against a null key", entry, nullKey, false},
        {"another class holding the same pair", entry, pairOfAnotherClass, false},
        {"another class with the entry's name", entry, impostor, false},
        {"a plain key", entry, key, false},
    };
    // equals() returns a boolean_t; comparing it with 0 gives a real bool to match against the
    // expectation.
    for (const Case& c : cases) {
        EXPECT_EQ(c.receiver.equals(c.other) != 0, c.expected) << c.name;
    }
}

TEST(KwHashtableEntryTest, HashCodeCombinesTheStoredHashWithTheValuesHash) {
    TestObject key(1, 1);
    TestObject value(10, 6);
    TestObject negativeValue(11, INT_MIN);
    struct Case {
        int hash;
        KwHashable* value;
        int expected;
    };
    // A null value leaves the stored hash as it is. Otherwise the two are combined by exclusive
    // or: 11 ^ 6 is 13, and -1, with all bits set, loses just the sign bit to INT_MIN and becomes
    // INT_MAX.
    const Case cases[] = {
        {11, nullptr, 11},
        {INT_MIN, nullptr, INT_MIN},
        {11, &value, 11 ^ 6},
        {-1, &negativeValue, INT_MAX},
    };
    for (const Case& c : cases) {
        // The key's own hash is 1 in all cases, so a result computed from the key instead of the
        // stored hash would not match.
        KwHashtableEntry entry(c.hash, &key, c.value, nullptr);
        EXPECT_EQ(entry.hashCode(), c.expected) << "hash " << c.hash;
    }
}

TEST(KwHashtableEntryTest, SetValueReturnsThePreviousValueAndRejectsNull) {
    TestObject key(1, 1), first(10, 0), second(20, 0);
    KwHashtableEntry entry(1, &key, &first, nullptr);
    // The old value comes back as a pointer and is not deleted; here it is a stack object.
    EXPECT_EQ(entry.setValue(&second), &first);
    EXPECT_EQ(entry.getValue(), &second);
    EXPECT_EQ(entry.getKey(), &key);

    // Null is refused only by the setter: the constructor takes a null value, as the equality
    // cases above rely on. The refusal must come before the store, so the second value is still
    // there afterwards.
    EXPECT_EQ(kwtest::messageOf<KwServerIllegalArgumentException>([&] { entry.setValue(nullptr); }),
              "KwHashtableEntry::setValue value cannot be NULL");
    EXPECT_EQ(entry.getValue(), &second);
}

// One way to copy an entry. The result is owned by the caller, whichever way it was made.
struct EntryCopyKind {
    const char* name;
    std::function<std::unique_ptr<KwHashtableEntry>(const KwHashtableEntry&)> copy;
};

// Names the case in failure messages.
void PrintTo(const EntryCopyKind& c, std::ostream* os) {
    *os << c.name;
}

class KwHashtableEntryCopyTest : public ::testing::TestWithParam<EntryCopyKind> {
protected:
    // Fixture members outlive both chains of the test body, so destroying a chain leaves them
    // usable for the later checks.
    TestObject keys[3] = {{1, 1}, {2, 2}, {3, 3}};
    TestObject values[3] = {{10, 0}, {20, 0}, {30, 0}};
};

TEST_P(KwHashtableEntryCopyTest, CopiesTheWholeChainSharingKeysAndValues) {
    // The head owns the two entries behind it, so resetting this one pointer frees all three.
    auto source = std::make_unique<KwHashtableEntry>(
        1, &keys[0], &values[0],
        new KwHashtableEntry(2, &keys[1], &values[1],
                             new KwHashtableEntry(3, &keys[2], &values[2], nullptr)));
    std::unique_ptr<KwHashtableEntry> copy = GetParam().copy(*source);

    // Different entry addresses show that the chain was duplicated; identical key and value
    // addresses show that the objects in it were not.
    std::vector<const KwHashtableEntry*> sourceChain = chainOf(*source);
    std::vector<const KwHashtableEntry*> copyChain = chainOf(*copy);
    ASSERT_EQ(copyChain.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copyChain[i], sourceChain[i]);
        EXPECT_EQ(copyChain[i]->getHash(), sourceChain[i]->getHash());
        EXPECT_EQ(copyChain[i]->getKey(), &keys[i]);
        EXPECT_EQ(copyChain[i]->getValue(), &values[i]);
    }

    // Destroying the source destroys its whole chain and none of the copy's.
    source.reset();
    // Walked anew rather than reusing the old list: had any link still led into the source's
    // chain, this walk would now read freed entries.
    copyChain = chainOf(*copy);
    ASSERT_EQ(copyChain.size(), 3u);
    EXPECT_EQ(copyChain[2]->getKey(), &keys[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KwHashtableEntryCopyTest,
    ::testing::Values(EntryCopyKind{"CopyConstructor",
                                    [](const KwHashtableEntry& source) {
                                        return std::make_unique<KwHashtableEntry>(source);
                                    }},
                      EntryCopyKind{"Clone",
                                    [](const KwHashtableEntry& source) {
                                        return std::unique_ptr<KwHashtableEntry>(source.clone());
                                    }},
                      // The target's own chain is replaced (and freed).
                      EntryCopyKind{"Assignment",
                                    [](const KwHashtableEntry& source) {
                                        // The target begins as a chain of two, 9 then 8, with null
                                        // keys. Assigning the three source entries must drop both
                                        // and leave none of them at the tail.
                                        auto target = std::make_unique<KwHashtableEntry>(
                                            9, nullptr, nullptr,
                                            new KwHashtableEntry(8, nullptr, nullptr, nullptr));
                                        *target = source;
                                        return target;
                                    }}),
    [](const ::testing::TestParamInfo<EntryCopyKind>& info) { return info.param.name; });

TEST(KwHashtableEntryTest, AssignmentFromItselfOrFromItsOwnChainIsSafe) {
    TestObject a(1, 1), b(2, 2), c(3, 3);
    KwHashtableEntry head(
        1, &a, &a, new KwHashtableEntry(2, &b, &b, new KwHashtableEntry(3, &c, &c, nullptr)));

    // The reference makes head both source and target. Freeing the old chain before copying would
    // lose entries 2 and 3.
    const KwHashtableEntry& alias = head;
    head = alias;
    ASSERT_EQ(chainOf(head).size(), 3u);
    EXPECT_EQ(head.getKey(), &a);

    // The source is part of the chain that the assignment replaces.
    head = *head.getNext();
    // The chain 1, 2, 3 was assigned from its second entry, so the head now holds what entry 2
    // held and is followed by a copy of entry 3. The old chain may be freed only after the source
    // has been read.
    std::vector<const KwHashtableEntry*> chain = chainOf(head);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->getKey(), &b);
    EXPECT_EQ(chain[0]->getHash(), 2);
    EXPECT_EQ(chain[1]->getKey(), &c);
}

// A table keyed by objects with a poor hash function ends up with one long
// chain; copying and destroying it must not exhaust the stack.
TEST(KwHashtableEntryTest, LongChainsAreCopiedAndDestroyedIteratively) {
    // One stack frame per entry would mean half a million nested calls in a recursive copy or
    // destructor.
    const int length = 500000;
    TestObject key(1, 1);
    KwHashtableEntry* chain = nullptr;
    // Puts each new entry in front, so building the chain needs no walk; the head ends up with
    // hash 499999.
    for (int i = 0; i < length; ++i) {
        chain = new KwHashtableEntry(i, &key, &key, chain);
    }
    std::unique_ptr<KwHashtableEntry> source(chain);
    std::unique_ptr<KwHashtableEntry> copy(source->clone());
    // Destroys one long chain here, before the count; the copy's goes at the end of the test.
    source.reset();

    int copied = 0;
    for (const KwHashtableEntry* e = copy.get(); e != nullptr; e = e->getNext()) {
        ++copied;
    }
    EXPECT_EQ(copied, length);
}

}  // namespace
