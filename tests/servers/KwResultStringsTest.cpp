// Service results: recognising String arrays and turning them into result
// string arrays or into the caller's buffer.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Drives the KwJniUtil conversions with Java String arrays built in the test's own VM and compares
// the C strings that come out. One form allocates a result array, which the caller must hand back
// to deleteResultStrs with its count. The other fills a caller's buffer of maxCount slots of
// strSize bytes; the helper `fill` runs it over '#' bytes, so that a byte the conversion left
// alone can be told from one it wrote. The buffer form returns 1 when all elements fit whole and 0
// when something was left out or cut, and reports the element count and the slot size needed.
class KwResultStringsTest : public kwtest::VMTest {
protected:
    _jobjectArray* strings(std::initializer_list<const char*> texts) { return stringArray(texts); }

    // Runs fillResultStrs over a buffer of maxCount slots of strSize bytes
    // filled with '#', and reads the slots back.
    struct Fill {
        int result = -1;
        int count = -1;
        int maxStrSize = -1;
        std::vector<std::string> slots;  // up to the NUL; "#..." where untouched
        std::string raw;
    };
    Fill fill(_jobjectArray* array, int maxCount, int strSize) {
        Fill f;
        // With maxCount 0 the buffer is empty, yet &raw[0] is still a valid address, that of the
        // string's own NUL.
        f.raw.assign(static_cast<size_t>(maxCount * strSize), '#');
        f.result = KwJniUtil::fillResultStrs(*jvm, env, array, maxCount, strSize, &f.raw[0],
                                             &f.count, &f.maxStrSize);
        // A slot is read up to the first NUL from its start, so one that the conversion left
        // unterminated would run on into the next slot and show up as a wrong string.
        for (int i = 0; i < maxCount; ++i) {
            f.slots.push_back(std::string(f.raw.c_str() + i * strSize));
        }
        return f;
    }
};

// `count` must be the one that createResultStrs set for this very array, as a char** does not
// carry its length.
void freeResult(char** result, int count) {
    KwJniUtil::deleteResultStrs(result, count);
}

}  // namespace

TEST_F(KwResultStringsTest, StringArraysAreRecognised) {
    KwLocalRef<_jobjectArray*> some(env, strings({"a"}));
    // With no element to look at, an empty array can be recognised by its class alone.
    KwLocalRef<_jobjectArray*> none(env, strings({}));
    // Its one element is null, so nothing but the Object[] type itself tells it from a String
    // array.
    KwLocalRef<_jobjectArray*> objects(env, env->NewObjectArray(1, jvm->getObjectClass(), nullptr));
    KwLocalRef<_jstring*> single(env, javaString("a"));
    EXPECT_TRUE(KwJniUtil::isArrayOfString(*jvm, env, some.get()));
    EXPECT_TRUE(KwJniUtil::isArrayOfString(*jvm, env, none.get()));
    EXPECT_FALSE(KwJniUtil::isArrayOfString(*jvm, env, objects.get()));
    EXPECT_FALSE(KwJniUtil::isArrayOfString(*jvm, env, single.get()));
    EXPECT_FALSE(KwJniUtil::isArrayOfString(*jvm, env, nullptr));
}

TEST_F(KwResultStringsTest, AllocatedResultsCopyEveryElement) {
    KwLocalRef<_jobjectArray*> array(env, strings({"one", nullptr, "gr\xc3\xbc\xc3\x9f", ""}));
    // In place before the first conversion and until the last release, so that the blocks are
    // taken and given back under the same counting pool.
    kwtest::CountingPool pool;
    int count = -1;
    char** result = KwJniUtil::createResultStrs(*jvm, env, array.get(), &count);
    // An ASSERT, because the lines below index up to result[3] and would read past a shorter
    // array.
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(result[0], "one");
    // A null element stays a null pointer and costs no block, while the empty string below gets a
    // block of its own: 1 array + 3 strings = 4.
    EXPECT_EQ(result[1], nullptr);
    EXPECT_STREQ(result[2], "gr\xc3\xbc\xc3\x9f");
    EXPECT_STREQ(result[3], "");
    EXPECT_EQ(kwtest::CountingPool::allocations, 4);  // the array and three strings
    freeResult(result, count);

    KwLocalRef<_jobjectArray*> empty(env, strings({}));
    result = KwJniUtil::createResultStrs(*jvm, env, empty.get(), &count);
    EXPECT_EQ(count, 0);
    ASSERT_NE(result, nullptr);  // a zero-length block, still released by the caller
    freeResult(result, count);
}

TEST_F(KwResultStringsTest, BufferSlotsAreCutAndCounted) {
    // With their NUL these need 4, 5, 3, 2 and 16 bytes; the maxStrSize values below are the
    // largest of these among the elements that have a slot.
    KwLocalRef<_jobjectArray*> five(env, strings({"abc", "abcd", "ab", "x", "toolongtobeseen"}));
    // The count is 5 in all cases, however few slots there are. With 3 slots of 8 bytes the three
    // strings fit whole, but the result is still 0 because two elements have no slot.
    const struct {
        const char* name;
        int maxCount;
        int strSize;
        int result;
        int maxStrSize;
        std::vector<std::string> slots;
    } cases[] = {
        // More elements than slots: the first three only, and only they count.
        {"moreThanMaxCount", 3, 8, 0, 5, {"abc", "abcd", "ab"}},
        // An element of strSize - 1 fits; one of strSize is cut.
        {"exactFitAndCut", 5, 4, 0, 16, {"abc", "abc", "ab", "x", "too"}},
        {"allFitWhole", 5, 16, 1, 16, {"abc", "abcd", "ab", "x", "toolongtobeseen"}},
        {"strSizeOne", 2, 1, 0, 5, {"", ""}},
        {"noSlots", 0, 8, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fill f = fill(five.get(), c.maxCount, c.strSize);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.count, 5);
        EXPECT_EQ(f.maxStrSize, c.maxStrSize);
        EXPECT_EQ(f.slots, c.slots);
    }
}

// One result of 2^30 characters of two bytes each (a 1 GiB Java string):
// its slot needs more than an int can say, which the buffer form reports as
// the largest int, not as a wrapped size.
TEST_F(KwResultStringsTest, ASlotSizeBeyondAnIntIsReportedAsTheLargest) {
    // One Java character that takes two bytes in UTF-8, so the repeated string needs 2 * 2^30 + 1
    // = 2147483649 bytes, two more than INT_MAX.
    KwLocalRef<_jstring*> one(env, javaString("\xc3\xa9"));
    _jmethodID* repeat =
        KwJniUtil::getMethodID(env, jvm->getStringClass(), "repeat", "(I)Ljava/lang/String;");
    KwLocalRef<_jstring*> huge(
        env, static_cast<_jstring*>(env->CallObjectMethod(one.get(), repeat, jint(1) << 30)));
    // Stops here when the VM could not make the string, since the JNI calls below must not run
    // with an exception pending.
    ASSERT_FALSE(env->ExceptionCheck()) << "no heap for a 1 GiB string";
    KwLocalRef<_jobjectArray*> array(env,
                                     env->NewObjectArray(1, jvm->getStringClass(), huge.get()));
    ASSERT_NE(array.get(), nullptr);
    Fill f = fill(array.get(), 1, 8);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.maxStrSize, INT_MAX);
    // A slot of 8 bytes leaves 7 for text. Three characters take 6, and a fourth would need 8, so
    // the cut falls between characters and not inside one.
    EXPECT_EQ(f.slots, std::vector<std::string>{"\xc3\xa9\xc3\xa9\xc3\xa9"});
}

TEST_F(KwResultStringsTest, BufferLeavesTheRestAsItWas) {
    KwLocalRef<_jobjectArray*> two(env, strings({"ab", nullptr}));
    Fill f = fill(two.get(), 3, 4);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.maxStrSize, 3);
    // Slot 0: "ab", NUL, then the old byte; slot 1: a null element is empty;
    // slot 2 untouched.
    EXPECT_EQ(f.raw, std::string("ab\0#\0#######", 12));

    KwLocalRef<_jobjectArray*> empty(env, strings({}));
    Fill e = fill(empty.get(), 2, 4);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.count, 0);
    // Even without elements the size is 1, the room for a NUL.
    EXPECT_EQ(e.maxStrSize, 1);
    EXPECT_EQ(e.raw, "########");
}

TEST_F(KwResultStringsTest, BadBuffersAreRefusedBeforeAnythingIsWritten) {
    KwLocalRef<_jobjectArray*> array(env, strings({"abc"}));
    char buffer[8];
    // -7 is a value no conversion reports, so finding it afterwards shows that the refusal came
    // before the output was set.
    int count = -7;
    int maxStrSize = -7;
    // Each call spoils one argument of an otherwise good one: the slot size, the slot count, the
    // buffer, the two outputs, and last the array.
    const std::function<int()> calls[] = {
        [&] {
            return KwJniUtil::fillResultStrs(*jvm, env, array.get(), 1, 0, buffer, &count,
                                             &maxStrSize);
        },
        [&] {
            return KwJniUtil::fillResultStrs(*jvm, env, array.get(), -1, 8, buffer, &count,
                                             &maxStrSize);
        },
        [&] {
            return KwJniUtil::fillResultStrs(*jvm, env, array.get(), 1, 8, nullptr, &count,
                                             &maxStrSize);
        },
        [&] {
            return KwJniUtil::fillResultStrs(*jvm, env, array.get(), 1, 8, buffer, nullptr,
                                             &maxStrSize);
        },
        [&] {
            return KwJniUtil::fillResultStrs(*jvm, env, array.get(), 1, 8, buffer, &count, nullptr);
        },
        [&] {
            // A null array is an error here, whereas isArrayOfString just answers false for it.
            return KwJniUtil::fillResultStrs(*jvm, env, nullptr, 1, 8, buffer, &count, &maxStrSize);
        },
    };
    for (const auto& call : calls) {
        EXPECT_THROW(call(), KwServerIllegalArgumentException);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(maxStrSize, -7);
    }
    // Without a place for the count the caller could not release the result, so the allocating
    // form refuses too.
    EXPECT_THROW(KwJniUtil::createResultStrs(*jvm, env, array.get(), nullptr),
                 KwServerIllegalArgumentException);
}
