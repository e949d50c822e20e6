// The failure report: what can be had of an exception, and which text could
// not be had and why, without failing in turn.

#include "KwErrorFixtures.h"

#include "KwExceptionReport.h"
#include "KwJavaException.h"
#include "KwLocalRef.h"
#include "KwServerIllegalArgumentException.h"
#include "KwWrappedThrowable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

namespace {

// Prints failure reports into a temporary file, reads them back and compares the text. Each case
// makes a throwable, wraps it with the context "Context." and reports the same exception first as
// BRIEF, then as FULL. The brief text is compared exactly, while the full one must start with the
// brief text and match a pattern for the rest. A second test calls an accessor after a report to
// see that it still raises its own failure.
class KwExceptionReportTest : public kwtest::ErrorTest {
protected:
    // The report of `e` as print writes it.
    static std::string report(KwServerException& e, KwExceptionReport::Detail detail) {
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        KwExceptionReport::print(out, e, "> ", detail);
        // After printing, the file position equals the number of bytes written, which gives the
        // string its size before the read.
        std::string text(static_cast<size_t>(std::ftell(out)), '\0');
        // C requires repositioning between writing to a stream and reading from it; it also brings
        // the read back to the start.
        std::rewind(out);
        EXPECT_EQ(std::fread(&text[0], 1, text.size(), out), text.size());
        std::fclose(out);
        return text;
    }
    std::unique_ptr<KwJavaException> exceptionOf(_jthrowable* throwable) {
        // Takes over the local reference the caller made, so a case can pass the result of make
        // directly and need not release it.
        KwLocalRef<_jthrowable*> owned(env, throwable);
        return std::unique_ptr<KwJavaException>(
            KwJavaException::createJavaException(*jvm, env, owned.get(), "Context."));
    }
};

}  // namespace

// A text that cannot be fetched is replaced by a bracketed note with the Java failure, and the
// report goes on: the "native class" line still ends each full report here. When getMessage
// throws, the brief line still has the class name and the context.
TEST_F(KwExceptionReportTest, SaysWhatCanBeHadAndWhyTheRestCannot) {
    const struct {
        const char* name;
        // A function instead of a throwable, so that each one is made only when its case runs.
        std::function<_jthrowable*()> make;
        const char* brief;  // exactly
        const char* full;   // a regular expression for the whole report
    } cases[] = {
        {"a throwable whose texts all throw", [&] { return make("speechlessError", nullptr); },
         "> kwtest.errors.SpeechlessError: Context.\n[the Java message cannot be had: "
         "java.lang.IllegalStateException: getMessage refused]\n",
         "\n\\[the stack trace cannot be had: java.lang.IllegalStateException: toString "
         "refused\\]\nnative class: KwJavaException\n$"},
        {"a source whose texts throw", [&] { return makeBy("makeWithSpeechlessSource"); },
         "> java.lang.IllegalStateException: Context.\ntop\n",
         "\n\\[the stack trace cannot be had: [^\n]*\\]\nsource: "
         "kwtest.errors.SpeechlessException: \\[the message cannot be had: "
         "java.lang.IllegalStateException: getMessage refused\\]\nnative class: "
         "KwJavaException\n$"},
        {"a walk that fails", [&] { return make("failingCause", nullptr); },
         "> kwtest.errors.FailingCauseException: Context.\nno cause for you\n",
         "\n\\[the next source cannot be had: java.lang.IllegalStateException: getCause "
         "refused\\]\nnative class: KwJavaException\n$"},
        {"a chain that comes round", [&] { return chain(3, 0); },
         "> java.lang.RuntimeException: Context.\nt0\n",
         "^> java.lang.RuntimeException: Context.\nt0\njava.lang.RuntimeException: t0\n\tat "
         "[^[]*\nsource: java.lang.RuntimeException: t1\nsource: java.lang.RuntimeException: "
         "t2\nnative class: KwJavaException\n$"},
        {"a server exception", [&] { return make("serviceSession", "no session", true); },
         "> com.corvellan.server.base.KwServiceSessionException: Context.\nno session\n",
         "\nsource: java.lang.IllegalArgumentException: middle\nsource: java.io.IOException: "
         "root\nnative class: KwServiceSessionJavaException\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KwJavaException> e = exceptionOf(c.make());
        EXPECT_EQ(report(*e, KwExceptionReport::BRIEF), c.brief);
        const std::string full = report(*e, KwExceptionReport::FULL);
        // Compares just the leading part, as long as the brief text, so FULL only adds to BRIEF.
        EXPECT_EQ(full.compare(0, std::strlen(c.brief), c.brief), 0) << full;
        // The search may match anywhere, so most patterns skip the stack frames, which vary, and
        // fix only the end. In the cyclic case the native class must directly follow source t2, so
        // the walk does not list t0 after it.
        EXPECT_TRUE(std::regex_search(full, std::regex(c.full))) << full;
    }
}

// A chain past the bound of a walk ends the report: the sources a walk takes
// in, then a line saying that more are not shown, in the Java stack trace
// as in the sources. Bounded, and linear up to the bound, a chain 100000
// deep reports in about a tenth of a second on a quiet machine; unbounded,
// and walked by searching a list, it took 35 s. The limit leaves room for a
// loaded machine and the sanitizer build.
TEST_F(KwExceptionReportTest, AChainPastTheBoundEndsTheReport) {
    const int MAX = KwWrappedThrowable::MAX_SOURCES;
    const std::string cut =
        "... more sources not shown (a walk of sources stops at " + std::to_string(MAX) + ")\n";
    const struct {
        const char* name;
        std::function<_jthrowable*()> make;
        // The last source taken in.
        std::string last;
        bool cut;
    } cases[] = {
        {"as many sources as a walk takes in", [&] { return chain(MAX + 1, -1); },
         "java.lang.RuntimeException: t" + std::to_string(MAX), false},
        {"a chain 100000 deep", [&] { return chain(100000, -1); },
         "java.lang.RuntimeException: t" + std::to_string(MAX), true},
        {"a chain that never ends", [&] { return makeBy("makeEndless"); },
         "kwtest.errors.EndlessCauseException: e" + std::to_string(MAX), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KwJavaException> e = exceptionOf(c.make());
        const auto start = std::chrono::steady_clock::now();
        const std::string full = report(*e, KwExceptionReport::FULL);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), 5.0);

        const std::string end =
            "\nsource: " + c.last + "\n" + (c.cut ? cut : "") + "native class: KwJavaException\n";
        ASSERT_GT(full.size(), end.size());
        EXPECT_EQ(full.substr(full.size() - end.size()), end);
        size_t sources = 0;
        for (size_t at = full.find("\nsource: "); at != std::string::npos;
             at = full.find("\nsource: ", at + 1)) {
            ++sources;
        }
        EXPECT_EQ(sources, static_cast<size_t>(MAX));
        // The stack trace shows as many, and ends the same way.
        const size_t firstSource = full.find("\nsource: ");
        const std::string trace = full.substr(0, firstSource + 1);
        EXPECT_NE(trace.find("\nSource throwable: " + c.last + "\n"), std::string::npos);
        EXPECT_EQ(trace.find("\nSource throwable: " + c.last + "1\n"), std::string::npos);
        EXPECT_EQ(trace.size() >= cut.size() &&
                      trace.compare(trace.size() - cut.size(), cut.size(), cut) == 0,
                  c.cut);
    }
}

TEST_F(KwExceptionReportTest, LeavesTheAccessorsAsTheyWere) {
    // The report asked and failed; the accessor asks again, and raises.
    std::unique_ptr<KwJavaException> e = exceptionOf(make("speechlessError", nullptr));
    EXPECT_NE(report(*e, KwExceptionReport::BRIEF).find("[the Java message cannot be had: "),
              std::string::npos);
    // The accessor's error names the support method that failed, whereas the report's note names
    // the Java exception class.
    EXPECT_EQ(kwtest::messageOf([&] { e->getMessage(); }),
              "Exception while invoking KwWrappedExceptionSupport::getMessage\ngetMessage "
              "refused");
    // A native exception's report is its one line, as it always was.
    KwServerIllegalArgumentException refused("bad value");
    EXPECT_EQ(report(refused, KwExceptionReport::FULL),
              "> KwServerIllegalArgumentException: bad value\n");
}
