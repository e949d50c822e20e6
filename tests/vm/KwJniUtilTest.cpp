// The JNI helpers: lookups that throw instead of returning null (and leave
// no Java error pending), signatures, and string conversions.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

// Runs the KwJniUtil helpers against a live VM, using the environment and VM handle the base
// fixture provides. Lookups are tried with names that exist, are missing, are null or are not
// valid UTF-8, and strings are sent to Java and read back. The failure tests share one pattern:
// provoke the C++ exception, compare its text, then check that the thread can go on with JNI.
// Local references are put into scoped holders, and the loops of 100 lookups would show a helper
// that keeps one of its own.
class KwJniUtilTest : public kwtest::VMTest {
protected:
    // After a failed lookup the thread can go on with JNI at once.
    void expectUsable() {
        // Checked first, because FindClass may not be called while a Java exception is pending.
        EXPECT_FALSE(env->ExceptionCheck());
        KwLocalRef<_jclass*> clazz(env, env->FindClass("java/lang/Object"));
        EXPECT_TRUE(clazz);
    }
};

}  // namespace

TEST_F(KwJniUtilTest, FindClassTakesDottedAndSlashedNames) {
    KwLocalRef<_jclass*> dotted(env, KwJniUtil::findClass(env, "java.lang.String"));
    KwLocalRef<_jclass*> slashed(env, KwJniUtil::findClass(env, "java/lang/String"));
    // Two local references to one class may differ as pointers, so identity has to be asked of the
    // VM.
    EXPECT_TRUE(env->IsSameObject(dotted.get(), slashed.get()));
    EXPECT_TRUE(env->IsSameObject(dotted.get(), jvm->getStringClass()));
}

// Some of the methods named here do exist, but as the other kind: valueOf(I) is static and
// length() is not. Neither lookup may fall back to the other.
TEST_F(KwJniUtilTest, LookupFailuresNameWhatWasMissingAndClearTheJavaError) {
    KwLocalRef<_jclass*> string(env, KwJniUtil::findClass(env, "java/lang/String"));
    const struct {
        const char* expected;
        std::function<void()> lookup;
    } cases[] = {
        {"Cannot find class no.such.Klass", [&] { KwJniUtil::findClass(env, "no.such.Klass"); }},
        {"Cannot find class no/such/Klass", [&] { KwJniUtil::findClass(env, "no/such/Klass"); }},
        // The JNI format is passed through: dots are not converted.
        {"Cannot find class java.lang.String",
         [&] { KwJniUtil::findClassJniFormat(env, "java.lang.String"); }},
        {"Can't find method\nnoSuchMethod()V",
         [&] { KwJniUtil::getMethodID(env, string.get(), "noSuchMethod", "()V"); }},
        {"Can't find method\nvalueOf(I)Ljava/lang/String;",
         [&] { KwJniUtil::getMethodID(env, string.get(), "valueOf", "(I)Ljava/lang/String;"); }},
        {"Can't find static method\nlength()I",
         [&] { KwJniUtil::getStaticMethodID(env, string.get(), "length", "()I"); }},
        {"Can't find static method\nnothing()V",
         [&] { KwJniUtil::getStaticMethodID(env, "java.lang.String", "nothing", "()V"); }},
        {"Cannot find class no.Such",
         [&] { KwJniUtil::getStaticMethodID(env, "no.Such", "nothing", "()V"); }},
        {"Can't find method\nconcat(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
         [&] {
             // The count of 2 repeats the String parameter twice in the signature. String.concat
             // takes one, so this overload is missing, and the message shows the signature that
             // was built.
             KwJniUtil::getStringMethodID(env, string.get(), "concat", 2, "Ljava/lang/String;");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(messageOf(c.lookup), c.expected);
        // Checked after every case, so that a Java error left pending is reported against the
        // lookup that left it and does not disturb the next.
        expectUsable();
    }
}

TEST_F(KwJniUtilTest, LookupsFindWhatExists) {
    // Array classes are named by their descriptor, with the leading bracket and the closing
    // semicolon, unlike plain classes.
    KwLocalRef<_jclass*> array(env, KwJniUtil::findClassJniFormat(env, "[Ljava/lang/String;"));
    EXPECT_TRUE(array);
    KwLocalRef<_jclass*> string(env, KwJniUtil::findClass(env, "java/lang/String"));
    // With a count of 1 the signature becomes (Ljava/lang/String;)Ljava/lang/String;, which is the
    // concat that exists.
    EXPECT_NE(KwJniUtil::getStringMethodID(env, string.get(), "concat", 1, "Ljava/lang/String;"),
              nullptr);
    EXPECT_NE(KwJniUtil::getStaticMethodID(env, string.get(), "valueOf", "(I)Ljava/lang/String;"),
              nullptr);
}

TEST_F(KwJniUtilTest, StaticLookupByClassNameKeepsNoLocalReference) {
    // More local references than the VM's checker allows in one frame
    // would fail the test if each lookup kept one.
    for (int i = 0; i < 100; ++i) {
        // A method ID is not a reference and needs no release. The reference to the class, which
        // this overload looks up itself, does.
        ASSERT_NE(KwJniUtil::getStaticMethodID(env, "java.lang.String", "valueOf",
                                               "(I)Ljava/lang/String;"),
                  nullptr);
    }
}

TEST_F(KwJniUtilTest, ClassesAreHeldByGlobalReferencesGivenBackOnce) {
    KwGlobalRef<_jclass*> held = KwJniUtil::newGlobalClassRef(env, "java.lang.String");
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(env->GetObjectRefType(held.get()), JNIGlobalRefType);
    EXPECT_TRUE(env->IsSameObject(held.get(), jvm->getStringClass()));
    held.reset(env);
    EXPECT_EQ(held.get(), nullptr);
    held.reset(env);  // nothing held: nothing to give back
    // No local reference stays behind: more than the checker allows in one
    // frame would fail the test.
    for (int i = 0; i < 100; ++i) {
        KwJniUtil::newGlobalClassRef(env, "java/lang/Object").reset(env);
    }

    EXPECT_EQ(KwGlobalRef<_jobject*>(env, nullptr).get(), nullptr);
    EXPECT_EQ(messageOf([&] { KwJniUtil::newGlobalClassRef(env, "kwtest/NoSuchClass"); }),
              "Cannot find class kwtest/NoSuchClass");
    expectUsable();
}

// JNI itself does not define what a null name, signature or class does, so the helpers have to
// refuse it before the VM sees it. The cast to const char* in one call picks the overload that
// takes a class name.
TEST_F(KwJniUtilTest, NullNamesAndSignaturesAreIllegalArguments) {
    KwLocalRef<_jclass*> string(env, KwJniUtil::findClass(env, "java/lang/String"));
    _jclass* clazz = string.get();
    const std::function<void()> calls[] = {
        [&] { KwJniUtil::findClass(env, nullptr); },
        [&] { KwJniUtil::findClassJniFormat(env, nullptr); },
        [&] { KwJniUtil::getMethodID(env, clazz, nullptr, "()V"); },
        [&] { KwJniUtil::getMethodID(env, clazz, "length", nullptr); },
        [&] { KwJniUtil::getMethodID(env, nullptr, "length", "()I"); },
        [&] { KwJniUtil::getStaticMethodID(env, clazz, nullptr, "()V"); },
        [&] { KwJniUtil::getStaticMethodID(env, clazz, "valueOf", nullptr); },
        [&] { KwJniUtil::getStaticMethodID(env, static_cast<const char*>(nullptr), "x", "()V"); },
        [&] { KwJniUtil::getStringMethodID(env, clazz, nullptr, 1, "V"); },
        [&] { KwJniUtil::getStringMethodID(env, clazz, "concat", 1, nullptr); },
        [&] { KwJniUtil::createMethodStringObjectArgs(env, 2, nullptr); },
    };
    int index = 0;
    for (const auto& call : calls) {
        // The calls have no names of their own, so a failure is reported by its position in the
        // array, counted from 0.
        SCOPED_TRACE(index++);
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (KwServerIllegalArgumentException& e) {
            // Just the word NULL is required, not the whole text. An exception of another type is
            // not caught here and fails the test.
            EXPECT_NE(std::string(e.getMessage()).find("NULL"), std::string::npos)
                << e.getMessage();
        }
        expectUsable();
    }
}

// Needs no VM, hence no fixture. A negative count is treated like 0 and gives an empty parameter
// list.
TEST(KwJniUtilSignatures, AreBuiltForAnyArgumentCount) {
    const struct {
        int argCount;
        const char* arguments;
    } cases[] = {
        {-1, "()"},
        {0, "()"},
        {1, "(Ljava/lang/String;)"},
        {3, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)"},
    };
    for (const auto& c : cases) {
        // The caller owns the array and frees it with delete[].
        std::unique_ptr<char[]> arguments(KwJniUtil::_createStringMethodArgsSignature(c.argCount));
        EXPECT_STREQ(arguments.get(), c.arguments);
        std::unique_ptr<char[]> method(
            KwJniUtil::_createStringMethodSignature(c.argCount, "Ljava/lang/String;"));
        // The return type follows the parameter list directly. Each String parameter adds 18
        // characters, so a count of 3 gives 2 + 3 * 18 = 56 before the return type.
        EXPECT_EQ(std::string(method.get()), std::string(c.arguments) + "Ljava/lang/String;");
    }
}

TEST_F(KwJniUtilTest, StringArgumentsAreJavaStringsOrNull) {
    EXPECT_EQ(KwJniUtil::createMethodStringObjectArg(env, nullptr), nullptr);
    // With a count of 0 or less there is no array at all, and the null list is not an error; with
    // a count of 2 it is.
    EXPECT_EQ(KwJniUtil::createMethodStringObjectArgs(env, 0, nullptr), nullptr);
    EXPECT_EQ(KwJniUtil::createMethodStringArgs(env, -1, nullptr), nullptr);

    // The null in the middle must keep its place: the third string may not move up.
    const char* values[] = {"first", nullptr, "third"};
    std::unique_ptr<_jobject*[]> objects(KwJniUtil::createMethodStringObjectArgs(env, 3, values));
    std::unique_ptr<jvalue[]> jvalues(KwJniUtil::createMethodStringArgs(env, 3, values));
    for (int i = 0; i < 3; ++i) {
        // The arrays and the references in them are released separately: unique_ptr frees only the
        // array, so each element gets a holder of its own.
        KwLocalRef<_jobject*> object(env, objects[i]);
        KwLocalRef<_jobject*> value(env, jvalues[i].l);
        if (values[i] == nullptr) {
            EXPECT_FALSE(object);
            EXPECT_FALSE(value);
        } else {
            EXPECT_EQ(chars(static_cast<_jstring*>(object.get())), values[i]);
            EXPECT_EQ(chars(static_cast<_jstring*>(value.get())), values[i]);
        }
    }
}

TEST_F(KwJniUtilTest, TextOfEveryLengthAndPlaceReachesJavaExactly) {
    // Short text is decoded on the stack and longer text in an object of its
    // own; where one ends depends on the text's place in its block. Two
    // kinds of text: characters of each length in turn (half as many units
    // as bytes), and ASCII after one two-byte character (a unit for almost
    // every byte). Each ends in ASCII, so that a bad byte can take its place.
    struct Character {
        const char* bytes;
        // The same character in UTF-16, as Java stores it; one outside the basic plane takes two
        // units.
        std::vector<uint16_t> units;
    };
    const Character twoBytes{"\xc3\xa9", {0xe9}};
    // One turn of the cycle is 2 + 3 + 4 + 1 = 10 bytes and 1 + 1 + 2 + 1 = 5 units.
    const Character cycle[] = {
        twoBytes, {"\xe2\x82\xac", {0x20ac}}, {"\xf0\x9f\x98\x80", {0xd83d, 0xde00}}, {"a", {'a'}}};
    const Character ascii{"x", {'x'}};
    // Aligned to 16, so that `place` is also the address modulo 16. The largest use is place 15
    // plus 40 bytes plus the terminator, 56 of the 64 bytes.
    alignas(16) char buffer[16 + 48];
    for (bool mixed : {true, false}) {
        for (size_t length = 3; length <= 40; ++length) {
            std::string text;
            std::vector<uint16_t> units;
            for (size_t next = 0; text.size() < length - 1; ++next) {
                const Character& wanted = !mixed ? (next == 0 ? twoBytes : ascii) : cycle[next % 4];
                // A character that would overrun is replaced by an ASCII one, which keeps the
                // length exact. For 5 mixed bytes, the two-byte character leaves 2 before the
                // final z; neither the three-byte nor the four-byte one fits, so two x follow.
                const Character& c =
                    text.size() + std::strlen(wanted.bytes) <= length - 1 ? wanted : ascii;
                text += c.bytes;
                units.insert(units.end(), c.units.begin(), c.units.end());
            }
            text += 'z';
            units.push_back('z');
            for (size_t place = 0; place < 16; ++place) {
                SCOPED_TRACE(std::string(mixed ? "mixed, " : "nearly ASCII, ") +
                             std::to_string(length) + " bytes at " + std::to_string(place));
                // Copies the terminator too, and puts back the final z that the previous place
                // overwrote.
                std::memcpy(buffer + place, text.c_str(), length + 1);
                KwLocalRef<_jstring*> string(
                    env, KwJniUtil::createMethodStringObjectArg(env, buffer + place));
                std::vector<uint16_t> got(static_cast<size_t>(env->GetStringLength(string.get())));
                env->GetStringRegion(string.get(), 0, static_cast<jsize>(got.size()),
                                     reinterpret_cast<jchar*>(got.data()));
                EXPECT_EQ(got, units);
                // Replaces the z, a complete character, so the sequence before it stays whole and
                // 0x80 is a stray byte. The reported position counts from the start of the text,
                // not of the buffer: byte 4 for 5 bytes.
                buffer[place + length - 1] = '\x80';
                EXPECT_EQ(
                    messageOf([&] { KwJniUtil::createMethodStringObjectArg(env, buffer + place); }),
                    "Invalid UTF-8 in the string: a stray continuation byte at byte " +
                        std::to_string(length - 1) + ".");
            }
        }
    }
}

TEST_F(KwJniUtilTest, UtfStringsRoundTripThroughJava) {
    // A character outside the basic plane given in the VM's form (a surrogate
    // pair, six bytes) comes back as UTF-8's four bytes.
    const struct {
        const char* vmForm;
        const char* utf8;
    } texts[] = {{"", ""},
                 {"plain", "plain"},
                 {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
                 {"\xed\xa0\xbd\xed\xb8\x80", "\xf0\x9f\x98\x80"}};
    for (const auto& text : texts) {
        KwLocalRef<_jstring*> string(env, javaString(text.vmForm));
        KwPoolArray copy(KwJniUtil::createUTFString(env, string.get()));
        EXPECT_STREQ(copy.get(), text.utf8);
    }
    EXPECT_EQ(KwJniUtil::createUTFString(env, nullptr), nullptr);
}

TEST_F(KwJniUtilTest, UtfStringsComeFromThePool) {
    KwLocalRef<_jstring*> string(env, javaString("pooled"));
    // Made after the Java string, so that only the conversions are counted. `copy` is declared
    // later and so is released before the pool object ends.
    kwtest::CountingPool pool;
    KwPoolArray copy(KwJniUtil::createUTFString(env, string.get()));
    EXPECT_EQ(KwJniUtil::createUTFString(env, nullptr), nullptr);
    // One allocation for the text; the null string must not cost any.
    EXPECT_EQ(kwtest::CountingPool::allocations, 1);
}

TEST_F(KwJniUtilTest, NamesAreUtf8) {
    KwLocalRef<_jclass*> fixtures(env, KwJniUtil::findClass(env, "kwtest.Fixtures"));
    // U+1D49C in UTF-8 and in the VM's own form name the same method.
    for (const char* name : {"\xf0\x9d\x92\x9c", "\xed\xa0\xb5\xed\xb2\x9c"}) {
        _jmethodID* method =
            KwJniUtil::getStaticMethodID(env, fixtures.get(), name, "()Ljava/lang/String;");
        KwLocalRef<_jstring*> result(
            env, static_cast<_jstring*>(env->CallStaticObjectMethod(fixtures.get(), method)));
        // Reading the result would be a JNI call with an exception pending if the method had
        // thrown, so the test stops here in that case.
        ASSERT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(chars(result.get()), "script A");
    }
    // A failure repeats the name as given.
    EXPECT_EQ(messageOf([&] { KwJniUtil::findClass(env, "kwtest.N\xf0\x9d\x92\x9c"); }),
              "Cannot find class kwtest.N\xf0\x9d\x92\x9c");
    // Positions count from 0: "kwtest." and "kwtest/" are 7 bytes long, so the bad byte is byte 7.
    // In the method name, c3 at byte 1 announces a second byte that the end of the text cuts off.
    const std::function<void()> refused[] = {
        [&] { KwJniUtil::findClass(env, "kwtest.\xff"); },
        [&] { KwJniUtil::findClassJniFormat(env, "kwtest/\xff"); },
        [&] { KwJniUtil::getMethodID(env, fixtures.get(), "x\xc3", "()V"); },
        [&] { KwJniUtil::getStaticMethodID(env, fixtures.get(), "identity", "(\x80)V"); },
    };
    // Matched to the calls above by index, so both arrays must keep the same order and length.
    const char* expected[] = {
        "Invalid UTF-8 in the class name: a byte that never occurs in UTF-8 at byte 7.",
        "Invalid UTF-8 in the class name: a byte that never occurs in UTF-8 at byte 7.",
        "Invalid UTF-8 in the method name: a truncated sequence at byte 1.",
        "Invalid UTF-8 in the signature: a stray continuation byte at byte 1.",
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        // Each call is made twice, once for the exception's type and once for its text, so a
        // refusal must also leave the helper able to refuse again.
        EXPECT_THROW(refused[i](), KwServerIllegalArgumentException);
        EXPECT_EQ(messageOf(refused[i]), expected[i]);
        expectUsable();
    }
}
