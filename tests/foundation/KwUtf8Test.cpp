#include "KwUtf8.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool isAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A text may go to the VM unchecked only when it is ASCII; every text of up
// to 16 bytes is measured, and every ASCII one of them goes unchecked; a
// length, when there is one, is the text's own.
void expectShortLengthKeepsItsPromise(const char* text, const std::string& where) {
    bool ascii = true;
    const size_t length = KwUtf8::Utf16::shortLength(text, ascii);
    const size_t realLength = std::strlen(text);
    if (length != KwUtf8::Utf16::LONG) {
        EXPECT_EQ(length, realLength) << where;
        EXPECT_EQ(ascii, isAscii(text)) << where;
    } else {
        EXPECT_FALSE(ascii) << where;
        EXPECT_GT(realLength, 16u) << where;
    }
    EXPECT_EQ(KwUtf8::Utf16::isShortAscii(text), ascii) << where;
}

// Every start within a block, every length up to well past 16 bytes, and a
// non-ASCII byte at every place of the text, with non-ASCII bytes before the
// text and after its terminator.
TEST(KwUtf8, ShortTextIsMeasuredAtEveryAlignmentAndLength) {
    alignas(16) char buffer[96];
    for (size_t start = 0; start < 16; ++start) {
        for (size_t length = 0; length <= 40; ++length) {
            for (long high = -1; high < static_cast<long>(length); ++high) {
                std::memset(buffer, 0xC3, sizeof buffer);
                char* text = buffer + start;
                std::memset(text, 'a', length);
                text[length] = '\0';
                if (high >= 0) {
                    text[high] = static_cast<char>(0xE9);
                }
                expectShortLengthKeepsItsPromise(
                    text, "start " + std::to_string(start) + ", length " + std::to_string(length) +
                              ", high byte at " + std::to_string(high));
            }
        }
    }
}

// A text that ends at the last byte of a page followed by one that may not
// be read: measuring it reads nothing past the text's own page.
TEST(KwUtf8, ShortTextIsMeasuredWithoutReadingPastItsPage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* first = static_cast<char*>(pages);
    ASSERT_EQ(mprotect(first + page, page, PROT_NONE), 0);
    for (size_t length = 0; length <= 40; ++length) {
        char* text = first + page - 1 - length;
        std::memset(text, 'b', length);
        text[length] = '\0';
        expectShortLengthKeepsItsPromise(text, "length " + std::to_string(length));
        if (length > 0) {
            text[0] = static_cast<char>(0xE9);
            expectShortLengthKeepsItsPromise(text, "non-ASCII, length " + std::to_string(length));
        }
    }
    munmap(pages, 2 * page);
}

}  // namespace
