// The texts of a native Java exception: the context message in front of the
// Java message and display text, fetched from Java once and then kept.

#include "KwErrorFixtures.h"

#include "KwJavaException.h"
#include "KwLocalRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Wraps Java throwables made by the fixture in KwJavaException objects and compares the C strings
// their accessors return with the expected ones. exceptionOf makes the throwable and passes it to
// exceptionFor, which does the wrapping; tests that need the throwable afterwards make it
// themselves and call exceptionFor directly. Scripted throwables count how often Java was asked,
// so a text kept natively can be told from one fetched again.
class JavaExceptionTexts : public kwtest::ErrorTest {
protected:
    std::unique_ptr<KwJavaException> exceptionFor(_jthrowable* throwable, const char* context) {
        return std::unique_ptr<KwJavaException>(
            KwJavaException::createJavaException(*jvm, env, throwable, context));
    }
    // The local reference ends with this method, so the returned exception has to keep the
    // throwable reachable by itself.
    std::unique_ptr<KwJavaException> exceptionOf(const char* kind, const char* message,
                                                 const char* context, bool withSources = false) {
        KwLocalRef<_jthrowable*> throwable(env, make(kind, message, withSources));
        return exceptionFor(throwable.get(), context);
    }
};

// A null javaMessage or context stands for one that is absent, which is not the same as an empty
// text.
struct MessageCase {
    const char* name;
    const char* javaMessage;
    const char* context;
    const char* message;
    const char* display;
};

// The newline appears only between two parts that are both present. With neither, the message is
// an empty string and not null, and EXPECT_STREQ tells these two apart.
const MessageCase MESSAGE_CASES[] = {
    {"both", "M", "Java Exception.", "Java Exception.\nM",
     "Java Exception.\njava.lang.IllegalStateException: M"},
    {"javaOnly", "M", nullptr, "M", "java.lang.IllegalStateException: M"},
    {"contextOnly", nullptr, "Java Exception.", "Java Exception.",
     "Java Exception.\njava.lang.IllegalStateException"},
    {"neither", nullptr, nullptr, "", "java.lang.IllegalStateException"},
};

}  // namespace

TEST_F(JavaExceptionTexts, MessageAndDisplayTextPutTheContextFirst) {
    for (const MessageCase& c : MESSAGE_CASES) {
        SCOPED_TRACE(c.name);
        auto exception = exceptionOf("illegalState", c.javaMessage, c.context);
        EXPECT_STREQ(exception->getMessage(), c.message);
        EXPECT_STREQ(exception->toString(), c.display);
    }
}

// When Java's toString gives null, the text is the class name, a colon and a space, then the
// native message. Without a context that message is empty, so the text ends in the space; the
// context otherwise follows on the same line.
TEST_F(JavaExceptionTexts, WithoutAJavaDisplayTextItIsComposed) {
    auto plain = exceptionOf("nullTexts", "ignored", nullptr);
    EXPECT_STREQ(plain->toString(), "kwtest.errors.NullTextsThrowable: ");
    auto withContext = exceptionOf("nullTexts", "ignored", "While testing.");
    EXPECT_STREQ(withContext->toString(), "kwtest.errors.NullTextsThrowable: While testing.");
}

TEST_F(JavaExceptionTexts, StackTraceFollowsTheSourcesButNotTheContext) {
    auto exception = exceptionOf("server", "top", "Context text.", true);
    const std::string trace = exception->getStackTrace();
    // Position 0 means that nothing, not even the context, stands before Java's own text.
    EXPECT_EQ(trace.find("com.corvellan.server.base.KwServerException: top\n\tat "), 0u);
    EXPECT_NE(trace.find("\nSource throwable: java.lang.IllegalArgumentException: middle\n"),
              std::string::npos);
    EXPECT_NE(trace.find("\nSource throwable: java.io.IOException: root\n"), std::string::npos);
    EXPECT_EQ(trace.find("Context text."), std::string::npos);
}

TEST_F(JavaExceptionTexts, AreFetchedOnceAndKept) {
    // The second answers differ from the first, so asking Java again would change the text as well
    // as the counter.
    KwLocalRef<_jthrowable*> throwable(env, scripted({"first", "second"}, {"m1", "m2"}));
    auto exception = exceptionFor(throwable.get(), nullptr);
    EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 0);  // wrapping asks nothing

    const char* display = exception->toString();
    EXPECT_STREQ(display, "first");
    // This compares addresses, not characters: the second call returns the same buffer, so a
    // pointer obtained earlier stays good.
    EXPECT_EQ(exception->toString(), display);
    EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 1);

    const char* message = exception->getMessage();
    EXPECT_STREQ(message, "m1");
    EXPECT_EQ(exception->getMessage(), message);
    EXPECT_EQ(callInt(throwable.get(), "getMessageCalls"), 1);

    const char* className = exception->getClassName();
    EXPECT_STREQ(className, "kwtest.errors.ScriptedTexts");
    EXPECT_EQ(exception->getClassName(), className);
}

TEST_F(JavaExceptionTexts, AFailedFetchIsTriedAgain) {
    KwLocalRef<_jthrowable*> throwable(env, makeBy("makeFlakyToString"));
    auto exception = exceptionFor(throwable.get(), "Ctx.");
    // The failure is raised with the name of the support method and the Java message, without the
    // context "Ctx.". Nothing is kept from it, so the next call asks Java again and succeeds.
    EXPECT_EQ(kwtest::messageOf([&] { exception->toString(); }),
              "Exception while invoking KwWrappedExceptionSupport::toString\ntoString failed");
    EXPECT_STREQ(exception->toString(), "Ctx.\nFlakyToString: fine");
}

TEST_F(JavaExceptionTexts, CopiesKeepTheFetchedTextsAndOutliveTheirSource) {
    KwLocalRef<_jthrowable*> throwable(env, scripted({"first", "second"}, {"m1", "m2"}));
    auto source = exceptionFor(throwable.get(), "Ctx.");
    // Both texts are fetched before any copy is made. Otherwise each copy would have to ask Java
    // itself, and the counters at the end would pass 1.
    source->toString();
    source->getMessage();
    std::unique_ptr<KwJavaException> clone(source->clone());
    KwJavaException copy(*source);
    // Starts out with another throwable, another message and no context, so the assignment has to
    // replace all of them.
    KwJavaException assigned(*exceptionOf("illegalState", "other", nullptr));
    assigned = *source;
    // With the source gone, the copies can only pass if they own their texts and their hold on the
    // throwable.
    source.reset();

    for (KwJavaException* e : {clone.get(), &copy, &assigned}) {
        EXPECT_STREQ(e->toString(), "Ctx.\nfirst");  // kept, not asked again
        EXPECT_STREQ(e->getMessage(), "Ctx.\nm1");
        EXPECT_TRUE(env->IsSameObject(e->getThrowable(), throwable.get()));
    }
    EXPECT_NE(clone->getThrowable(), copy.getThrowable());  // each has its own global reference
    EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 1);
    EXPECT_EQ(callInt(throwable.get(), "getMessageCalls"), 1);
}
