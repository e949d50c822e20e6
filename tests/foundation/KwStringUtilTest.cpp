/*
 * Checks the string helpers twice over: by the text they return and by the block sizes they
 * request from the pool. The fixture installs an allocator that logs each size in requestedSizes,
 * so a test can compare the log, in call order, with the size of each text plus its terminator.
 * Two variadic helpers drive the forms that take a va_list, since such a list exists only inside a
 * variable-argument function. The replace cases run as a parameterized suite on the same fixture.
 */
#include "KwPool.h"
#include "KwStringUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sizes requested from the pool, to check the blocks are exact.
std::vector<unsigned int> requestedSizes;

// Takes its memory from malloc because SetUp pairs it with std::free.
void* recordingNew(unsigned int size) {
    requestedSizes.push_back(size);
    return std::malloc(size);
}

// Clears the shared log before each test, so the expected lists start with the test's own first
// request.
class KwStringUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        requestedSizes.clear();
        KwPool::setAllocators(nullptr, nullptr, recordingNew, std::free);
    }
    void TearDown() override { KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(KwStringUtilTest, ConcatJoinsInOrderIntoAnExactBlock) {
    KwPoolArray abcd(
        KwStringUtil::concatStrings("ab", "c", "d", static_cast<const char*>(nullptr)));
    EXPECT_STREQ(abcd.get(), "abcd");

    const char* single = "single";
    KwPoolArray copy(KwStringUtil::concatStrings(single, static_cast<const char*>(nullptr)));
    EXPECT_STREQ(copy.get(), "single");
    EXPECT_NE(copy.get(), single);

    KwPoolArray withEmpty(
        KwStringUtil::concatStrings("", "x", "", "yz", static_cast<const char*>(nullptr)));
    EXPECT_STREQ(withEmpty.get(), "xyz");

    // One request for each call, whatever the number of texts: "abcd" takes 4 + 1 bytes, "single"
    // 6 + 1 and "xyz" 3 + 1.
    EXPECT_EQ(requestedSizes, (std::vector<unsigned int>{5, 7, 4}));
}

TEST_F(KwStringUtilTest, TypedAndVariableArgumentFormsJoinAlike) {
    // The form with its own signature, as a caller that names it reaches it;
    // a call chooses the typed form.
    char* (*const variableForm)(const char*, ...) = &KwStringUtil::concatStrings;
    // A writable array, so the typed form is also given a text that is not const.
    char middle[] = "mid";
    const char* const none = nullptr;
    const struct {
        const char* expected;
        KwPoolArray typed;
        KwPoolArray variable;
    } cases[] = {
        {"a-mid-b", KwPoolArray(KwStringUtil::concatStrings("a-", middle, "-b", nullptr)),
         KwPoolArray(variableForm("a-", middle, "-b", none))},
        // The first null text ends the result.
        {"a", KwPoolArray(KwStringUtil::concatStrings("a", none, "b", nullptr)),
         KwPoolArray(variableForm("a", none, "b", none))},
        // The typed form knows where its texts end.
        {"ab", KwPoolArray(KwStringUtil::concatStrings("a", "b")),
         KwPoolArray(variableForm("a", "b", none))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.typed.get(), c.expected);
        EXPECT_STREQ(c.variable.get(), c.expected);
    }
    // Braced initializers are evaluated from left to right, so each row logs its typed call and
    // then its variable one. The "b" after the null text adds nothing: that row asks for 2 bytes.
    EXPECT_EQ(requestedSizes, (std::vector<unsigned int>{8, 8, 2, 2, 3, 3}));
}

// The library's own texts are freed with delete[]: a copy made through the
// host's allocator would be freed by the wrong function.
TEST_F(KwStringUtilTest, CopyTextLeavesTheHostsAllocatorAlone) {
    const char* path = "/a.jar:/b.jar";
    std::unique_ptr<char[]> copy = KwStringUtil::copyText(path);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), path);
    EXPECT_NE(copy.get(), path);
    // The temporary owner lives until the comparison is done, so the pointer from get() is still
    // valid there.
    EXPECT_STREQ(KwStringUtil::copyText("").get(), "");
    EXPECT_EQ(KwStringUtil::copyText(nullptr), nullptr);
    EXPECT_TRUE(requestedSizes.empty());
}

// Calls the list forms from a variable-argument function, the way the
// library's own variadic operations do, and records what they left behind.
struct ListResult {
    unsigned int totalLength;
    std::string concatenated;
    std::string nextAfterCalls;  // what the caller reads from its list afterwards
};

// Passes one va_list to both calls without restarting it, then reads from it itself. If either
// call advanced the caller's list, nextAfterCalls would not be the argument right after first.
ListResult callListForms(int lengthAdjustment, const char* first, ...) {
    va_list args;
    va_start(args, first);
    ListResult result;
    result.totalLength = KwStringUtil::getTotalStrLen(first, args);
    // An adjustment of -1 becomes UINT_MAX, and the unsigned sum wraps to one less than the total:
    // 4 becomes 3.
    KwPoolArray joined(KwStringUtil::concatStrings(
        first, result.totalLength + static_cast<unsigned int>(lengthAdjustment), args));
    result.concatenated = joined.get();
    const char* next = va_arg(args, const char*);
    result.nextAfterCalls = next != nullptr ? next : "<null>";
    va_end(args);
    return result;
}

TEST_F(KwStringUtilTest, ListFormsReadTheirOwnCopyOfTheList) {
    ListResult r = callListForms(0, "ab", "c", "d", static_cast<const char*>(nullptr));
    EXPECT_EQ(r.totalLength, 4u);
    EXPECT_EQ(r.concatenated, "abcd");
    EXPECT_EQ(r.nextAfterCalls, "c");

    ListResult alone = callListForms(0, "ab", static_cast<const char*>(nullptr));
    EXPECT_EQ(alone.totalLength, 2u);
    EXPECT_EQ(alone.concatenated, "ab");
    EXPECT_EQ(alone.nextAfterCalls, "<null>");
}

TEST_F(KwStringUtilTest, ShortTotalLengthTruncatesWithinTheBlock) {
    ListResult r = callListForms(-1, "ab", "cd", static_cast<const char*>(nullptr));
    EXPECT_EQ(r.concatenated, "abc");
    // The total of 3 gives a block of 3 + 1 bytes, so "d" is dropped and the terminator still
    // fits.
    EXPECT_EQ(requestedSizes, (std::vector<unsigned int>{4}));
}

// Catches only to call va_end before the exception goes on, as va_start must be matched in the
// same function.
void concatWithTotal(unsigned int totalLength, const char* first, ...) {
    va_list args;
    va_start(args, first);
    try {
        KwPoolArray joined(KwStringUtil::concatStrings(first, totalLength, args));
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

TEST_F(KwStringUtilTest, UnrepresentableTotalLengthThrowsBeforeAllocating) {
    // One more byte for the terminator would wrap UINT_MAX to 0.
    EXPECT_THROW(concatWithTotal(UINT_MAX, "a", static_cast<const char*>(nullptr)), std::bad_alloc);
    EXPECT_TRUE(requestedSizes.empty());
}

// The name also becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct ReplaceCase {
    const char* name;
    const char* input;
    char from;
    char to;
    const char* expected;
};

// Names the case in failure messages.
void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

class KwStringUtilReplaceTest : public KwStringUtilTest,
                                public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(KwStringUtilReplaceTest, ReturnsAnExactCopyWithTheCharacterReplaced) {
    const ReplaceCase& c = GetParam();
    // A separate copy to pass in, so that a replacement made in place would show when it is
    // compared with c.input.
    std::string input = c.input;
    KwPoolArray result(KwStringUtil::replace(input.c_str(), c.from, c.to));
    EXPECT_STREQ(result.get(), c.expected);
    EXPECT_NE(result.get(), input.c_str());
    EXPECT_EQ(input, c.input);
    // Replacing one character by another keeps the length: "com.x.Y" needs 8 bytes and the empty
    // text 1.
    EXPECT_EQ(requestedSizes,
              (std::vector<unsigned int>{static_cast<unsigned int>(input.size() + 1)}));
}

// In the last case the character sought equals the terminator. Replacing that too would leave the
// result without an end.
INSTANTIATE_TEST_SUITE_P(
    Cases, KwStringUtilReplaceTest,
    ::testing::Values(ReplaceCase{"DottedClassName", "com.x.Y", '.', '/', "com/x/Y"},
                      ReplaceCase{"Adjacent", "a..b.", '.', '/', "a//b/"},
                      ReplaceCase{"FromEqualsTo", "com.x.Y", '.', '.', "com.x.Y"},
                      ReplaceCase{"Absent", "plain", '.', '/', "plain"},
                      ReplaceCase{"Empty", "", '.', '/', ""},
                      ReplaceCase{"TerminatorIsNotSearched", "abc", '\0', 'x', "abc"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

}  // namespace
