#include "KwUtf8.h"

#include "KwServerIllegalArgumentException.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The refusal of the `length` bytes at `text`, or of the C string at `text`
// when `length` is SIZE_MAX.
std::string refusalOf(const char* text, size_t length) {
    try {
        if (length == SIZE_MAX) {
            KwUtf8::Utf16 checked(text, "the text");
        } else {
            KwUtf8::Utf16 checked(text, length, "the text", 0);
        }
    } catch (KwServerIllegalArgumentException& e) {
        return e.getMessage();
    }
    return "no refusal";
}

// Every start within a 16-byte block, every length up to well past 16
// bytes, and a two-byte character at every place of the text, with
// non-ASCII bytes before the text and after its terminator: only the text's
// own bytes make the answer.
TEST(KwUtf8, TextIsMeasuredAtEveryAlignmentAndLength) {
    alignas(16) char buffer[96];
    for (size_t start = 0; start < 16; ++start) {
        for (size_t length = 0; length <= 40; ++length) {
            for (long wide = -1; wide + 1 < static_cast<long>(length); ++wide) {
                const std::string where = "start " + std::to_string(start) + ", length " +
                                          std::to_string(length) + ", \xc3\xa9 at " +
                                          std::to_string(wide);
                std::memset(buffer, 0xC3, sizeof buffer);
                char* text = buffer + start;
                std::memset(text, 'a', length);
                text[length] = '\0';
                if (wide >= 0) {
                    text[wide] = '\xc3';
                    text[wide + 1] = '\xa9';
                }
                const KwUtf8::Utf16 checked(text, "the text");
                EXPECT_EQ(checked.asTheyAre(), wide < 0) << where;
                if (wide < 0) {
                    EXPECT_EQ(checked.length(), length) << where;
                    continue;
                }
                std::vector<uint16_t> expected(length - 1, 'a');
                expected[static_cast<size_t>(wide)] = 0xE9;
                ASSERT_EQ(checked.length(), length - 1) << where;
                EXPECT_EQ(std::vector<uint16_t>(checked.units(), checked.units() + length - 1),
                          expected)
                    << where;
            }
        }
    }
}

// Texts that end at the last byte of a page followed by one that may not be
// read: with their terminator there, or without one when their length is
// given. Checking them, bad bytes at the very end among them, reads nothing
// past the text.
TEST(KwUtf8, TextIsCheckedWithoutReadingPastItsEnd) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const end = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    const struct {
        std::string text;
        const char* refusal;
    } cases[] = {
        {"", nullptr},
        {std::string(40, 'b'), nullptr},
        {"b\xc3\xa9", nullptr},
        {"\xf0\x9f\x98\x80", nullptr},
        {"\xed\xa0\xbd\xed\xb8\x80", nullptr},
        {"a\xc3", "Invalid UTF-8 in the text: a truncated sequence at byte 1."},
        {"\xe2\x82", "Invalid UTF-8 in the text: a truncated sequence at byte 0."},
        {"\xf0\x9f\x98", "Invalid UTF-8 in the text: a truncated sequence at byte 0."},
        {"\xed\xa0\xbd", "Invalid UTF-8 in the text: a lone surrogate at byte 0."},
        {"\xed\xa0\xbd\xed", "Invalid UTF-8 in the text: a lone surrogate at byte 0."},
        {"\xed\xa0\xbd\xed\xb8", "Invalid UTF-8 in the text: a lone surrogate at byte 0."},
    };
    for (const auto& c : cases) {
        const size_t length = c.text.size();
        SCOPED_TRACE("length " + std::to_string(length));
        // Terminated on the page's last byte.
        char* text = end - 1 - length;
        std::memcpy(text, c.text.data(), length);
        text[length] = '\0';
        EXPECT_EQ(refusalOf(text, length), c.refusal ? c.refusal : "no refusal");
        EXPECT_EQ(refusalOf(text, SIZE_MAX), c.refusal ? c.refusal : "no refusal");
        // No terminator: the text's last byte is the page's.
        text = end - length;
        std::memcpy(text, c.text.data(), length);
        EXPECT_EQ(refusalOf(text, length), c.refusal ? c.refusal : "no refusal");
    }
    munmap(pages, 2 * page);
}

// A length no Java string can have is refused before any byte is read.
TEST(KwUtf8, TextTooLongForAJavaStringIsRefusedUnread) {
    const char text[] = "abc";
    try {
        KwUtf8::Utf16 checked(text, KwUtf8::Utf16::MAX_LENGTH + 1, "argument", 2);
        ADD_FAILURE() << "no refusal";
    } catch (KwServerIllegalArgumentException& e) {
        EXPECT_STREQ(e.getMessage(),
                     "Too long for a Java string: argument 2 of 2147483648 bytes, more than "
                     "2147483647.");
    }
}

// UTF-16 with every kind of unit, in runs of one kind so that the groups of
// eight units of the SSE2 loops meet whole groups, boundaries inside groups
// and pairs split between them.
std::vector<uint16_t> randomUnits(std::mt19937& random, size_t count) {
    static const uint16_t LOW[] = {0x01, 0x00, 0x80, 0x800, 0xD800, 0xDC00, 0xE000};
    static const uint16_t HIGH[] = {0x7F, 0x00, 0x7FF, 0xD7FF, 0xDBFF, 0xDFFF, 0xFFFF};
    std::vector<uint16_t> units;
    // Often a run of ASCII first, which the encoder narrows eight at a time.
    if (random() % 2 == 0) {
        units.assign(std::uniform_int_distribution<size_t>(0, 64)(random), 'x');
    }
    while (units.size() < count) {
        const size_t kind = std::uniform_int_distribution<size_t>(0, 7)(random);
        const size_t run = std::uniform_int_distribution<size_t>(1, 20)(random);
        for (size_t i = 0; i < run && units.size() < count; ++i) {
            if (kind == 7) {
                // A pair.
                units.push_back(static_cast<uint16_t>(0xD800 + random() % 0x400));
                units.push_back(static_cast<uint16_t>(0xDC00 + random() % 0x400));
                continue;
            }
            units.push_back(static_cast<uint16_t>(
                std::uniform_int_distribution<unsigned>(LOW[kind], HIGH[kind])(random)));
        }
    }
    units.resize(count);
    return units;
}

TEST(KwUtf8, VectorAndScalarLoopsGiveTheSameBytes) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        const size_t count =
            std::uniform_int_distribution<size_t>(0, round < 19000 ? 80 : 3000)(random);
        const std::vector<uint16_t> units = randomUnits(random, count);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " units");
        std::vector<char> vector(KwUtf8::maxStandardLength(count) + 1);
        std::vector<char> scalar(vector.size());
        const size_t vectorLength = KwUtf8::fromUtf16(units.data(), count, vector.data());
        const size_t scalarLength = KwUtf8::_fromUtf16Scalar(units.data(), count, scalar.data());
        ASSERT_EQ(vectorLength, scalarLength);
        ASSERT_EQ(std::string(vector.data(), vectorLength),
                  std::string(scalar.data(), scalarLength));
        ASSERT_EQ(KwUtf8::standardLength(units.data(), count), scalarLength);
        ASSERT_EQ(KwUtf8::_standardLengthScalar(units.data(), count), scalarLength);
    }
    // Host text: ASCII runs of every length with one byte of another kind
    // somewhere, or none, at every alignment.
    std::string bytes(4200, 'a');
    for (int round = 0; round < 20000; ++round) {
        const size_t length = std::uniform_int_distribution<size_t>(0, 4096)(random);
        const size_t start = random() % 64;
        std::fill(bytes.begin(), bytes.end(), static_cast<char>(1 + random() % 0x7F));
        const size_t high = std::uniform_int_distribution<size_t>(0, length)(random);
        if (high < length) {
            bytes[start + high] = static_cast<char>(0x80 + random() % 0x80);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(KwUtf8::asciiPrefix(bytes.data() + start, length), high);
        ASSERT_EQ(KwUtf8::_asciiPrefixScalar(bytes.data() + start, length), high);
    }
}

}  // namespace
