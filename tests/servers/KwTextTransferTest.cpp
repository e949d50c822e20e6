// Text across the boundary: UTF-8 in and out of real services, in both result
// forms, cut only between characters, and bad bytes refused before anything
// reaches Java.

#include "KwTestSupport.h"

#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServiceId.h"
#include "KwServiceSessionJavaException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

using Strings = std::vector<std::string>;

// Each text as the host gives it, the UTF-16 code units Java must receive,
// and the bytes that must come back.
struct Text {
    const char* name;
    std::string given;
    const char* units;
    std::string returned;
};

const Text TEXTS[] = {
    {"empty", "", "", ""},
    {"ASCII", "Az~", "41 7a 7e", "Az~"},
    {"two-byte", "\xc3\xa9", "e9", "\xc3\xa9"},
    {"three-byte", "\xe2\x82\xac", "20ac", "\xe2\x82\xac"},
    {"last before the surrogates", "\xed\x9f\xbf", "d7ff", "\xed\x9f\xbf"},
    {"last of the basic plane", "\xef\xbf\xbf", "ffff", "\xef\xbf\xbf"},
    {"the first and last of each length",
     "\x01\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xee\x80\x80\xf0\x90\x80\x80",
     "1 7f 80 7ff 800 e000 d800 dc00",
     "\x01\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xee\x80\x80\xf0\x90\x80\x80"},
    {"four-byte", "\xf0\x9f\x98\x80", "d83d de00", "\xf0\x9f\x98\x80"},
    {"last code point", "\xf4\x8f\xbf\xbf", "dbff dfff", "\xf4\x8f\xbf\xbf"},
    {"mixed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xf0\x90\x8d\x88",
     "61 e9 20ac d83d de00 7a d800 df48", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xf0\x90\x8d\x88"},
    {"U+0000 as C0 80",
     "a\xc0\x80"
     "b",
     "61 0 62",
     "a\xc0\x80"
     "b"},
    {"a pair in the VM's form", "\xed\xa0\xbd\xed\xb8\x80", "d83d de00", "\xf0\x9f\x98\x80"},
    {"both forms of a pair side by side", "\xf0\x9f\x98\x80\xed\xa0\xbd\xed\xb8\x80",
     "d83d de00 d83d de00", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
    // Results are looked at eight units at a time: the first unit of
    // another kind at the start, the end and just past a group of eight.
    {"two-byte after nine ASCII", "abcdefghi\xc3\xa9jklmnopq",
     "61 62 63 64 65 66 67 68 69 e9 6a 6b 6c 6d 6e 6f 70 71", "abcdefghi\xc3\xa9jklmnopq"},
    {"U+0000 among ASCII",
     "abc\xc0\x80"
     "defghijklmno",
     "61 62 63 0 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f",
     "abc\xc0\x80"
     "defghijklmno"},
    {"four-byte as the eighth unit", "abcdefg\xf0\x9f\x98\x80xyz",
     "61 62 63 64 65 66 67 d83d de00 78 79 7a", "abcdefg\xf0\x9f\x98\x80xyz"},
};

// Long Java strings come out in chunks of this many units, which must never
// end inside a character.
const size_t CHUNK_UNITS = 1024;

// Java strings no host could send: code units, and the UTF-8 they become.
struct JavaText {
    const char* name;
    const char* units;
    std::string returned;
};

const JavaText JAVA_TEXTS[] = {
    {"a pair", "61 d83d de00", "a\xf0\x9f\x98\x80"},
    {"a lone high surrogate", "61 d800 62",
     "a\xef\xbf\xbd"
     "b"},
    {"a lone low surrogate", "dc00", "\xef\xbf\xbd"},
    {"a high surrogate at the end", "61 d83d", "a\xef\xbf\xbd"},
    {"a pair the wrong way round", "de00 d83d", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"two low surrogates", "dc00 de00", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"a high surrogate before a pair", "d83d d83d de00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    {"U+0000", "0", "\xc0\x80"},
};

// Bytes that are no text, what the refusal says of them and where.
struct BadText {
    std::string given;
    const char* reason;
    size_t offset;
};

const BadText BAD_TEXTS[] = {
    {"ab\x80", "a stray continuation byte", 2},
    {std::string(21, 'a') + "\xbf", "a stray continuation byte", 21},
    {"a\xc3", "a truncated sequence", 1},
    {"\xe2\x82x", "a truncated sequence", 0},
    {"\xf0\x9f\x98", "a truncated sequence", 0},
    {"\xc1\xbf", "an overlong form", 0},
    {"\xc0\x81", "an overlong form", 0},
    {"\xe0\x80\xaf", "an overlong form", 0},
    {"\xf0\x8f\xbf\xbf", "an overlong form", 0},
    {"\xf4\x90\x80\x80", "a code point above U+10FFFF", 0},
    {"x\xed\xa0\xbd", "a lone surrogate", 1},
    {"\xed\xb8\x80", "a lone surrogate", 0},
    {"\xed\xa0\xbd\xed\xa0\xbd", "a lone surrogate", 0},
    {"\xed\xa0\xbdz", "a lone surrogate", 0},
    // The first bad byte is the unpaired half, whatever comes after it.
    {"\xed\xa0\x80\xed", "a lone surrogate", 0},
    {"\xed\xa0\x80\xed\xb0", "a lone surrogate", 0},
    {"\xed\xa0\x80\xf0\x9f\x98", "a lone surrogate", 0},
    {"ab\xed\xa0\x80\xed\xb0\xc0", "a lone surrogate", 2},
    {"\xf5\x80\x80\x80", "a byte that never occurs in UTF-8", 0},
    {"ok\xff", "a byte that never occurs in UTF-8", 2},
};

std::string refusal(const char* what, const BadText& bad) {
    return std::string("Invalid UTF-8 in ") + what + ": " + bad.reason + " at byte " +
           std::to_string(bad.offset) + ".";
}

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

class TextTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        KwJvm::setDefaultVMClassPath(kwtest::classPath());
        server.reset(new KwInvocationStringDataServer("kwtest-plain"));
        // Held for the whole test, so that the fixture's own calls can use it.
        env.reset(new KwEnv(server->getImplementation()->_getJvm()));
    }
    void TearDown() override {
        env.reset();
        server.reset();
    }

    Strings invoke(const char* service, std::vector<const char*> args) {
        int count = -1;
        char** result =
            server->invokeService(service, static_cast<int>(args.size()), args.data(), &count);
        Strings strings(result, result + count);
        KwJniUtil::deleteResultStrs(result, count);
        return strings;
    }

    // One result through the buffer form with slots of strSize bytes.
    struct Filled {
        int whole;
        int maxStrSize;
        std::string slot;
    };
    Filled fill(const char* service, const char* arg, int strSize) {
        std::string buffer(static_cast<size_t>(strSize), '#');
        int count = -1;
        int maxStrSize = -1;
        const int whole =
            server->invokeService(service, 1, &arg, 1, strSize, &buffer[0], &count, &maxStrSize);
        EXPECT_EQ(count, 1);
        return {whole, maxStrSize, buffer.c_str()};
    }

    int serviceCalls() {
        return static_cast<int>(
            kwtest::callStaticLong(*env, "kwtest/servers/UnitsService", "getCalls", "()I"));
    }

    // Every way a result can come back must give `returned`.
    // Slots from `firstCut` bytes up are tried with every size that cuts.
    void expectReturned(const char* service, const char* arg, const std::string& returned,
                        int firstCut = 1) {
        EXPECT_EQ(invoke(service, {arg}), Strings{returned});
        const int whole = static_cast<int>(returned.size()) + 1;
        EXPECT_EQ(fill(service, arg, whole).slot, returned);
        EXPECT_EQ(fill(service, arg, whole).whole, 1);
        EXPECT_EQ(fill(service, arg, whole).maxStrSize, whole);
        // Every smaller slot: the longest run of whole characters that fits,
        // and the size the whole result needs.
        for (int strSize = firstCut; strSize < whole; ++strSize) {
            SCOPED_TRACE("strSize " + std::to_string(strSize));
            const Filled cut = fill(service, arg, strSize);
            EXPECT_EQ(cut.whole, 0);
            EXPECT_EQ(cut.maxStrSize, whole);
            ASSERT_LE(cut.slot.size(), static_cast<size_t>(strSize - 1));
            EXPECT_EQ(returned.compare(0, cut.slot.size(), cut.slot), 0);
            EXPECT_FALSE(isContinuation(returned[cut.slot.size()]));
            size_t next = cut.slot.size() + 1;
            while (next < returned.size() && isContinuation(returned[next])) {
                ++next;
            }
            EXPECT_GT(next, static_cast<size_t>(strSize - 1));
        }
    }

    std::unique_ptr<KwInvocationStringDataServer> server;
    std::unique_ptr<KwEnv> env;
};

}  // namespace

TEST_F(TextTransfer, HostTextReachesJavaExactlyAndComesBackAsUtf8) {
    for (const Text& text : TEXTS) {
        SCOPED_TRACE(text.name);
        EXPECT_EQ(invoke("units", {text.given.c_str()}), Strings{text.units});
        expectReturned("echo", text.given.c_str(), text.returned);
        // What comes out goes back in as the same Java string.
        EXPECT_EQ(invoke("units", {text.returned.c_str()}), Strings{text.units});
    }
}

TEST_F(TextTransfer, JavaStringsComeBackAsUtf8) {
    for (const JavaText& text : JAVA_TEXTS) {
        SCOPED_TRACE(text.name);
        expectReturned("fromUnits", text.units, text.returned);
    }
}

TEST_F(TextTransfer, LongTextsTakeTheSameRules) {
    // Each text after an ASCII run that ends one unit before a chunk's end,
    // at it, and in a third chunk: the first unit of a pair ends a chunk.
    for (size_t prefixUnits : {CHUNK_UNITS - 1, CHUNK_UNITS, 2 * CHUNK_UNITS + 52}) {
        SCOPED_TRACE("after " + std::to_string(prefixUnits) + " units");
        const std::string prefix(prefixUnits, 'x');
        std::string unitsOfPrefix;
        for (size_t i = 0; i < prefixUnits; ++i) {
            unitsOfPrefix += "78 ";
        }
        // Cut from a few bytes before the text on.
        const int firstCut = static_cast<int>(prefixUnits) - 2;
        for (const Text& text : TEXTS) {
            SCOPED_TRACE(text.name);
            const std::string given = prefix + text.given;
            std::string units = unitsOfPrefix + text.units;
            if (units.back() == ' ') {
                units.pop_back();
            }
            EXPECT_EQ(invoke("units", {given.c_str()}), Strings{units});
            expectReturned("echo", given.c_str(), prefix + text.returned, firstCut);
        }
        for (const JavaText& text : JAVA_TEXTS) {
            SCOPED_TRACE(text.name);
            expectReturned("fromUnits", (unitsOfPrefix + text.units).c_str(),
                           prefix + text.returned, firstCut);
        }
    }
}

TEST_F(TextTransfer, BadBytesAreRefusedBeforeAnyServiceRuns) {
    const int callsBefore = serviceCalls();
    char buffer[8];
    int count = -1;
    int maxStrSize = -1;
    for (const BadText& bad : BAD_TEXTS) {
        SCOPED_TRACE(refusal("", bad));
        const char* args[] = {"fine", bad.given.c_str()};
        // Many times over: a Java string left behind by a refusal would
        // overflow the checker's local-reference limit.
        for (int i = 0; i < 40; ++i) {
            EXPECT_THROW(server->invokeService("units", 2, args, &count),
                         KwServerIllegalArgumentException);
        }
        EXPECT_EQ(messageOf([&] { server->invokeService("units", 2, args, &count); }),
                  refusal("argument 2", bad));
        EXPECT_EQ(messageOf([&] {
                      server->invokeService("units", 2, args, 1, 8, buffer, &count, &maxStrSize);
                  }),
                  refusal("argument 2", bad));
    }
    EXPECT_EQ(serviceCalls(), callsBefore);
    EXPECT_EQ(invoke("units", {"fine"}), Strings{"66 69 6e 65"});
}

TEST_F(TextTransfer, EveryTextGivenToJavaIsCheckedAndNamed) {
    const BadText& bad = BAD_TEXTS[0];
    const char* text = bad.given.c_str();
    int count = -1;
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"the service name", [&] { server->invokeService(text, 0, nullptr, &count); }},
        {"the client context identifier",
         [&] { server->invokeService("units", text, 0, nullptr, &count); }},
        {"argument 1", [&] { server->invokeService("units", 1, &text, &count); }},
        {"the service name", [&] { server->resetService(text); }},
        {"the property name", [&] { server->getSystemProperty(text); }},
        {"the configuration name", [&] { KwInvocationStringDataServer other(text); }},
        {"the class name",
         [&] { KwInvocationStringDataServer other("kwtest-plain", text, "create"); }},
        {"the method name",
         [&] {
             KwInvocationStringDataServer other(
                 "kwtest-plain", "com.corvellan.server.deploy.KwInvocationServer", text);
         }},
    };
    const int callsBefore = serviceCalls();
    for (const auto& call : calls) {
        EXPECT_EQ(messageOf(call.call), refusal(call.what, bad));
    }
    EXPECT_EQ(serviceCalls(), callsBefore);
}

TEST_F(TextTransfer, PropertiesCarryAnyCharacter) {
    // A property set in Java with a name and value beyond the basic plane.
    const char* key = "kw.text.\xf0\x9f\x98\x80";
    const char* value = "v\xc3\xa9\xf0\x9f\x98\x80";
    JNIEnv_* jni = *env;
    KwLocalRef<_jclass*> system(jni, KwJniUtil::findClass(jni, "java/lang/System"));
    _jmethodID* setProperty =
        KwJniUtil::getStaticMethodID(jni, system.get(), "setProperty",
                                     "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    KwLocalRef<_jstring*> javaKey(jni, KwJniUtil::createMethodStringObjectArg(jni, key));
    KwLocalRef<_jstring*> javaValue(jni, KwJniUtil::createMethodStringObjectArg(jni, value));
    KwLocalRef<_jobject*> previous(
        jni,
        jni->CallStaticObjectMethod(system.get(), setProperty, javaKey.get(), javaValue.get()));
    ASSERT_FALSE(jni->ExceptionCheck());

    KwPoolArray read(server->getSystemProperty(key));
    EXPECT_STREQ(read.get(), value);
    KwPoolArray list(server->getSystemPropertiesList());
    EXPECT_NE(std::string(list.get()).find(std::string(key) + "=" + value + "\n"),
              std::string::npos);
}

TEST_F(TextTransfer, FailuresCarryAnyCharacter) {
    const std::string service =
        "\xc3\xa9"
        "chec\xf0\x9f\x98\x80";
    const std::string context = "ctx-\xf0\x9f\x98\x80";
    const std::string message = "b\xf0\x9f\x98\x80m";
    const char* args[] = {"serviceSession", message.c_str()};
    int count = -1;
    try {
        server->invokeService(service.c_str(), context.c_str(), 2, args, &count);
        FAIL() << "no exception";
    } catch (KwServiceSessionJavaException& e) {
        EXPECT_EQ(e.getServiceId().getServiceName(), service);
        EXPECT_EQ(e.getClientContextId(), context);
        EXPECT_NE(std::string(e.getMessage()).find("\n" + message), std::string::npos)
            << e.getMessage();
        EXPECT_NE(std::string(e.getStackTrace()).find(": " + message + "\n"), std::string::npos)
            << e.getStackTrace();
    }
}
