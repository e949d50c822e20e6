// Sizes computed from counts and lengths: at the edges of what their types
// and receivers hold, each is exact or refused, never wrapped.

#include "KwSize.h"

#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// No block can have that size.
const size_t REFUSED = SIZE_MAX;

TEST(KwSize, SizesAreExactOrRefused) {
    const struct {
        size_t count, unit, extra, limit;
        size_t expected;
    } cases[] = {
        {0, 8, 0, KwSize::POOL_MAX, 0},
        // A result string array: 8-byte pointers in a pool block.
        {(size_t(1) << 29) - 1, 8, 0, KwSize::POOL_MAX, (size_t(1) << 32) - 8},
        {size_t(1) << 29, 8, 0, KwSize::POOL_MAX, REFUSED},
        {(size_t(1) << 29) + 1, 8, 0, KwSize::POOL_MAX, REFUSED},
        {INT_MAX, 8, 0, KwSize::POOL_MAX, REFUSED},
        // A C string and its terminator in a pool block.
        {UINT_MAX - 1, 1, 1, KwSize::POOL_MAX, UINT_MAX},
        {UINT_MAX, 1, 1, KwSize::POOL_MAX, REFUSED},
        // A signature of 18 bytes an argument and 3 more.
        {238609294, 18, 3, KwSize::POOL_MAX, UINT_MAX},
        {238609295, 18, 3, KwSize::POOL_MAX, REFUSED},
        {INT_MAX, 18, 3, SIZE_MAX, size_t(INT_MAX) * 18 + 3},
        // Past what size_t holds, in the product and in the sum.
        {SIZE_MAX / 18 + 1, 18, 3, SIZE_MAX, REFUSED},
        {SIZE_MAX / 18, 18, SIZE_MAX, SIZE_MAX, REFUSED},
        {SIZE_MAX, 1, 1, SIZE_MAX, REFUSED},
        {SIZE_MAX, 0, 5, SIZE_MAX, 5},
        {0, 1, 6, 5, REFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.unit) + " + " +
                     std::to_string(c.extra) + " within " + std::to_string(c.limit));
        if (c.expected != REFUSED) {
            EXPECT_EQ(KwSize::bytes(c.count, c.unit, c.extra, c.limit, "a block", "things"),
                      c.expected);
            continue;
        }
        try {
            KwSize::bytes(c.count, c.unit, c.extra, c.limit, "a block", "things");
            ADD_FAILURE() << "not refused";
        } catch (KwServerJniSupportException& e) {
            EXPECT_EQ(std::string(e.getMessage()),
                      "Cannot allocate a block of " + std::to_string(c.count) +
                          " things: more than " + std::to_string(c.limit) + " bytes.");
        }
    }
}

TEST(KwSize, SizesReportedThroughAnIntStopAtItsLargest) {
    const struct {
        size_t value;
        int expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {size_t(INT_MAX) - 1, INT_MAX - 1},
        {size_t(INT_MAX), INT_MAX},
        {size_t(INT_MAX) + 1, INT_MAX},
        {3000000001u, INT_MAX},
        {SIZE_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KwSize::clampToInt(c.value), c.expected) << c.value;
    }
}

}  // namespace
