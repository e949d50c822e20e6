// The two routes of a string-data call (KwStringTransport.h): random texts
// through both give the same bytes and the same refusals; kept service names
// never change what a name means; and any number of arguments stays within
// the local references JNI promises (the suites run under -Xcheck:jni,
// whose warnings fail a test).

#include "KwTestSupport.h"

#include "KwInvocationStringDataServer.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwServerException.h"
#include "KwStringTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

using Route = KwStringTransport::Route;

// What a call gave: its refusal or failure (class and message), or its
// results, byte for byte.
struct Answer {
    std::string failure;
    std::vector<std::string> strings;  // "<null>" for a null pointer
    int count = -1;
    int whole = -1;
    int maxStrSize = -1;
    std::string buffer;

    bool operator==(const Answer& other) const {
        return failure == other.failure && strings == other.strings && count == other.count &&
               whole == other.whole && maxStrSize == other.maxStrSize && buffer == other.buffer;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << "failure [" << answer.failure << "] count " << answer.count << " whole " << answer.whole
        << " maxStrSize " << answer.maxStrSize << " strings";
    for (const std::string& s : answer.strings) {
        out << " [" << s << "]";
    }
    return out << " buffer of " << answer.buffer.size() << " bytes";
}

KwStringTransport& transportOf(KwInvocationStringDataServer& server) {
    return server.getImplementation()->_getStringTransport();
}

// One call, allocated or into a buffer of maxCount slots of strSize bytes
// (maxCount < 0: allocated), with or without a client context.
struct Call {
    std::string service;
    bool withContext = false;
    bool nullContext = false;
    std::string context;
    std::vector<std::string> args;
    std::vector<bool> nullArgs;
    int maxCount = -1;
    int strSize = 1;

    Answer run(KwInvocationStringDataServer& server) const {
        std::vector<const char*> pointers;
        for (size_t i = 0; i < args.size(); ++i) {
            pointers.push_back(nullArgs[i] ? nullptr : args[i].c_str());
        }
        const char* contextId = nullContext ? nullptr : context.c_str();
        const int argCount = static_cast<int>(pointers.size());
        Answer answer;
        try {
            if (maxCount < 0) {
                int count = -1;
                char** result =
                    withContext
                        ? server.invokeService(service.c_str(), contextId, argCount,
                                               pointers.data(), &count)
                        : server.invokeService(service.c_str(), argCount, pointers.data(), &count);
                for (int i = 0; i < count; ++i) {
                    answer.strings.push_back(result[i] != nullptr ? result[i] : "<null>");
                }
                answer.count = count;
                KwJniUtil::deleteResultStrs(result, count);
            } else {
                answer.buffer.assign(static_cast<size_t>(maxCount) * strSize + 1, '#');
                answer.whole =
                    withContext
                        ? server.invokeService(service.c_str(), contextId, argCount,
                                               pointers.data(), maxCount, strSize,
                                               &answer.buffer[0], &answer.count, &answer.maxStrSize)
                        : server.invokeService(service.c_str(), argCount, pointers.data(), maxCount,
                                               strSize, &answer.buffer[0], &answer.count,
                                               &answer.maxStrSize);
            }
        } catch (KwServerException& e) {
            answer.failure = std::string(e.getClassName()) + ": " +
                             (e.getMessage() != nullptr ? e.getMessage() : "<null>");
        }
        return answer;
    }
};

// Random text of every byte class: ASCII, two-, three- and four-byte UTF-8,
// the VM's forms (C0 80, a pair as two three-byte sequences) and, where
// asked, one bad sequence of each kind the library refuses.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : _random(seed) {}

    int below(int n) { return static_cast<int>(_random() % static_cast<unsigned>(n)); }

    std::string text(bool bad) {
        // Mostly short, some long, a few up to 4 KiB.
        const int kind = below(20);
        const size_t target = kind < 14   ? static_cast<size_t>(below(33))
                              : kind < 19 ? static_cast<size_t>(32 + below(480))
                                          : static_cast<size_t>(512 + below(3585));
        std::string out;
        while (out.size() < target) {
            out += piece();
        }
        if (bad) {
            // Somewhere among the good characters, so that the offset shows.
            std::string good = out;
            out.clear();
            const size_t at = good.empty() ? 0 : static_cast<size_t>(below(8));
            size_t i = 0;
            for (size_t pieces = 0; i < good.size() && pieces < at; ++pieces) {
                // Whole characters only: skip continuation bytes.
                do {
                    out += good[i++];
                } while (i < good.size() && (static_cast<unsigned char>(good[i]) & 0xC0) == 0x80);
            }
            out += badPiece();
            out += good.substr(i);
        }
        return out;
    }

    // UTF-16 units as FromUnitsService reads them: lone surrogates and
    // U+0000 included.
    std::string unitList() {
        std::string list;
        const int n = below(40);
        for (int i = 0; i < n; ++i) {
            static const unsigned UNITS[] = {0x41,   0x0,    0x7f,   0x80,   0x7ff,
                                             0x800,  0xd800, 0xdbff, 0xdc00, 0xdfff,
                                             0xfffd, 0xffff, 0x20ac, 0x3042};
            const unsigned unit =
                below(3) == 0 ? static_cast<unsigned>(below(0x10000)) : UNITS[below(14)];
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x ", unit);
            list += hex;
        }
        return list;
    }

private:
    std::string codePoint(unsigned value) {
        std::string s;
        if (value < 0x80) {
            s += static_cast<char>(value);
        } else if (value < 0x800) {
            s += static_cast<char>(0xC0 | (value >> 6));
            s += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            s += static_cast<char>(0xE0 | (value >> 12));
            s += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (value >> 18));
            s += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (value & 0x3F));
        }
        return s;
    }

    std::string piece() {
        switch (below(16)) {
            case 0:
            case 1:
                return codePoint(0x80 + below(0x780));
            case 2:
            case 3: {
                unsigned value;
                do {
                    value = 0x800 + below(0xF800);
                } while (value >= 0xD800 && value <= 0xDFFF);
                return codePoint(value);
            }
            case 4:
                return codePoint(0x10000 + below(0x100000));
            case 5:
                return "\xc0\x80";
            case 6: {
                // A pair in the VM's form.
                const unsigned value = 0x10000 + below(0x100000);
                const unsigned high = 0xD800 + ((value - 0x10000) >> 10);
                const unsigned low = 0xDC00 + ((value - 0x10000) & 0x3FF);
                return codePoint(high) + codePoint(low);
            }
            default:
                return codePoint(1 + below(0x7F));
        }
    }

    std::string badPiece() {
        static const char* const BAD[] = {
            "\x80",              // a stray continuation byte
            "\xbf",              // another
            "\xc3",              // truncated two-byte
            "\xe2\x82",          // truncated three-byte
            "\xf0\x9f\x98",      // truncated four-byte
            "\xc1\xbf",          // overlong
            "\xe0\x80\xaf",      // overlong
            "\xf0\x8f\xbf\xbf",  // overlong
            "\xc0\x81",          // overlong, beside the C0 80 that is allowed
            "\xf4\x90\x80\x80",  // above U+10FFFF
            "\xed\xa0\xbd",      // a lone high surrogate
            "\xed\xb8\x80",      // a lone low surrogate
            "\xf5\x80\x80\x80",  // never in UTF-8
            "\xff",
        };
        return BAD[below(14)];
    }

    std::mt19937 _random;
};

const char* const SERVICES[] = {"echo",    "echo",       "echo",         "echo",
                                "echo",    "echo",       "fromUnits",    "withNulls",
                                "context", "nullResult", "objectArray",  "singleString",
                                "failing", "empty",      "noSuchService"};

Call randomCall(TextMaker& make) {
    Call call;
    call.service = SERVICES[make.below(15)];
    const bool bad = make.below(4) == 0;
    const int n = make.below(101);
    // Where the bad text goes: the context or one of the arguments.
    const int badAt = bad ? make.below(n + 1) - 1 : -2;
    call.withContext = make.below(2) == 0;
    call.nullContext = call.withContext && make.below(8) == 0;
    if (call.withContext && !call.nullContext) {
        call.context = make.text(badAt == -1);
    }
    for (int i = 0; i < n; ++i) {
        call.nullArgs.push_back(make.below(20) == 0 && call.service != "fromUnits");
        call.args.push_back(call.service == "fromUnits" && badAt != i ? make.unitList()
                                                                      : make.text(badAt == i));
    }
    if (make.below(2) == 0) {
        call.maxCount = make.below(n + 3);
        call.strSize = 1 + (make.below(4) == 0 ? make.below(5000) : make.below(64));
    }
    return call;
}

class StringTransport : public ::testing::Test {
protected:
    void SetUp() override { KwJvm::setDefaultVMClassPath(kwtest::classPath()); }
};

}  // namespace

// Random calls through both routes, on a plain and a monitored server: every
// byte of the results, and every refusal and failure, the same. The seed is
// KW_TEST_SEED when set, otherwise the clock's; a failure names it.
TEST_F(StringTransport, BothRoutesGiveTheSameBytesAndRefusals) {
    const char* given = std::getenv("KW_TEST_SEED");
    const unsigned seed =
        given != nullptr
            ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
            : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("KW_TEST_SEED=" + std::to_string(seed));
    std::unique_ptr<KwInvocationStringDataServer> servers[] = {
        std::make_unique<KwInvocationStringDataServer>("kwtest-plain"),
        std::make_unique<KwMonitoredInvocationStringDataServer>("kwtest-plain")};
    auto& monitored = static_cast<KwMonitoredInvocationStringDataServer&>(*servers[1]);
    for (const char* service : SERVICES) {
        if (std::string(service) != "noSuchService") {
            monitored.waitForServiceInitialization(service);
        }
    }
    TextMaker make(seed);
    // A few seconds at most, on any build: bounded by time as well as count.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int calls = 0;
    int refused = 0;
    for (; calls < 600 && std::chrono::steady_clock::now() < end; ++calls) {
        const Call call = randomCall(make);
        KwInvocationStringDataServer& server = *servers[calls % 2];
        transportOf(server)._setRoute(Route::DIRECT);
        const Answer direct = call.run(server);
        transportOf(server)._setRoute(Route::CROSSING);
        const Answer crossing = call.run(server);
        ASSERT_EQ(crossing, direct)
            << "call " << calls << ": " << call.service << " with " << call.args.size()
            << " arguments" << (call.maxCount >= 0 ? ", into a buffer" : "");
        refused += direct.failure.rfind("KwServerIllegalArgumentException", 0) == 0 ? 1 : 0;
    }
    RecordProperty("calls", calls);
    RecordProperty("refused", refused);
    // The mix holds both outcomes.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, calls);
}

// A kept name is the name it was kept for: names that differ only in a byte
// (or that the VM's forms make equal) each keep their own meaning, a bad one
// is refused before and after a good one like it is kept, and once the cache
// is full every name still means itself.
TEST_F(StringTransport, KeptNamesNeverChangeWhatANameMeans) {
    KwInvocationStringDataServer server("kwtest-plain");
    KwStringTransport& transport = transportOf(server);
    const char* args[] = {"a"};
    const auto answer = [&](const std::string& name) {
        Call call;
        call.service = name;
        call.args = {"a"};
        call.nullArgs = {false};
        return call.run(server);
    };
    const auto unknown = [](const std::string& name) {
        return "com.corvellan.server.base.KwServiceException: Exception while invoking the "
               "service " +
               name + ".\nUnknown service " + name + " in configuration kwtest-plain.";
    };
    // "échec😀" in UTF-8, and with its last character as the VM writes it.
    const std::string failing =
        "\xc3\xa9"
        "chec\xf0\x9f\x98\x80";
    const std::string failingInVmForm =
        "\xc3\xa9"
        "chec\xed\xa0\xbd\xed\xb8\x80";
    const struct {
        std::string name;
        std::string failure;  // "" for the echo of "a"
    } cases[] = {
        {"echo", ""},
        // A C string ends at a real U+0000: "ec" then, and C0 80 is U+0000.
        {"ec", unknown("ec")},
        {"ec\xc0\x80ho", unknown("ec\xc0\x80ho")},
        {"echo\xc0\x80", unknown("echo\xc0\x80")},
        {"ech\x80",
         "KwServerIllegalArgumentException: Invalid UTF-8 in the service name: a "
         "stray continuation byte at byte 3."},
        {"echo\xff",
         "KwServerIllegalArgumentException: Invalid UTF-8 in the service name: a "
         "byte that never occurs in UTF-8 at byte 4."},
        {"echo\xed\xa0\xbd",
         "KwServerIllegalArgumentException: Invalid UTF-8 in the service "
         "name: a lone surrogate at byte 4."},
        {"Echo", unknown("Echo")},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE("round " + std::to_string(round) + ": " + c.name);
            const Answer got = answer(c.name);
            EXPECT_EQ(got.failure, c.failure);
            if (c.failure.empty()) {
                EXPECT_EQ(got.strings, std::vector<std::string>{"a"});
            }
        }
        // Both forms of one name reach the one service, which fails alike
        // (the message's first line names the service as the caller wrote it).
        const auto javaPart = [](const std::string& failure) {
            return failure.substr(failure.find('\n'));
        };
        const std::string failure = answer(failing).failure;
        EXPECT_EQ(failure.rfind("com.corvellan.server.base.KwServiceException: ", 0), 0u)
            << failure;
        EXPECT_EQ(javaPart(answer(failingInVmForm).failure), javaPart(failure));
        EXPECT_NE(javaPart(failure).find("Service " + failing + " failed"), std::string::npos);
    }
    // Only names that passed are kept, and no more than the limit.
    EXPECT_EQ(transport._keptNameCount(), 7);
    for (int i = 0; i < 3 * KwStringTransport::NAME_LIMIT; ++i) {
        const std::string name = "unknown" + std::to_string(i);
        EXPECT_EQ(answer(name).failure, unknown(name));
        EXPECT_EQ(answer(name).failure, unknown(name));
    }
    EXPECT_EQ(transport._keptNameCount(), KwStringTransport::NAME_LIMIT);
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.name).failure, c.failure) << c.name;
    }
    int count = -1;
    char** result = server.invokeService("echo", 1, args, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(result[0], "a");
    KwJniUtil::deleteResultStrs(result, count);
}

// 100 and 10^4 arguments on both layers, on each route and in both result
// forms: -Xcheck:jni warns of any frame holding more local references than
// the VM was asked for.
TEST_F(StringTransport, AnyNumberOfArgumentsStaysWithinTheLocalReferencesJniPromises) {
    KwInvocationStringDataServer server("kwtest-plain");
    for (int n : {100, 10000}) {
        SCOPED_TRACE(std::to_string(n) + " arguments");
        std::vector<std::string> texts;
        for (int i = 0; i < n; ++i) {
            texts.push_back("argument " + std::to_string(i) + (i % 3 == 0 ? " \xc3\xa9" : ""));
        }
        std::vector<const char*> args;
        for (const std::string& text : texts) {
            args.push_back(text.c_str());
        }
        for (Route route : {Route::CHOSEN, Route::DIRECT, Route::CROSSING}) {
            transportOf(server)._setRoute(route);
            for (bool withContext : {false, true}) {
                int count = -1;
                char** result = withContext
                                    ? server.invokeService("echo", "ctx", n, args.data(), &count)
                                    : server.invokeService("echo", n, args.data(), &count);
                ASSERT_EQ(count, n);
                EXPECT_EQ(texts.back(), result[n - 1]);
                KwJniUtil::deleteResultStrs(result, count);
                std::vector<char> buffer(static_cast<size_t>(n) * 24);
                int maxStrSize = -1;
                EXPECT_EQ(server.invokeService("echo", n, args.data(), n, 24, buffer.data(), &count,
                                               &maxStrSize),
                          1);
                EXPECT_EQ(texts.back(), &buffer[static_cast<size_t>(n - 1) * 24]);
            }
        }
        // The JNI-level server, with the arguments made by the helper that
        // makes them for it.
        KwInvocationJniServer& jniServer = *server.getImplementation();
        KwEnv env(jniServer._getJvm());
        JNIEnv_* jni = env;
        KwLocalRef<_jstring*> name(jni, KwJniUtil::createMethodStringObjectArg(jni, "echo"));
        std::unique_ptr<_jobject*[]> javaArgs(
            KwJniUtil::createMethodStringObjectArgs(jni, n, args.data()));
        KwLocalRef<_jobject*> result(jni,
                                     jniServer.invokeService(jni, name.get(), n, javaArgs.get()));
        EXPECT_EQ(jni->GetArrayLength(static_cast<_jobjectArray*>(result.get())), n);
        KwJniUtil::deleteLocalRefs(jni, n, javaArgs.get());
    }
}
