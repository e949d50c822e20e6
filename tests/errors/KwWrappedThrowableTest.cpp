// The native snapshot of a Java throwable: lazily fetched texts, the chain of
// source throwables, instance tests and its own global reference.

#include "KwErrorFixtures.h"

#include "KwLocalRef.h"
#include "KwServerIllegalArgumentException.h"
#include "KwWrappedThrowable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class KwWrappedThrowableTest : public kwtest::ErrorTest {
protected:
    std::unique_ptr<KwWrappedThrowable> wrap(_jthrowable* throwable) {
        return std::unique_ptr<KwWrappedThrowable>(new KwWrappedThrowable(*jvm, env, throwable));
    }
};

}  // namespace

TEST_F(KwWrappedThrowableTest, TextsComeFromTheThrowableItself) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "boom", true));
    auto wrapped = wrap(throwable.get());
    EXPECT_STREQ(wrapped->getClassName(), "java.lang.IllegalStateException");
    EXPECT_STREQ(wrapped->toString(), "java.lang.IllegalStateException: boom");
    EXPECT_STREQ(wrapped->getMessage(), "boom");
    const std::string trace = wrapped->getStackTrace();
    EXPECT_EQ(trace.find("java.lang.IllegalStateException: boom\n\tat "), 0u);
    EXPECT_NE(trace.find("\nCaused by: java.lang.IllegalArgumentException: middle\n"),
              std::string::npos);
}

TEST_F(KwWrappedThrowableTest, KeepsWhatJavaGaveAndAsksAgainForNull) {
    KwLocalRef<_jthrowable*> throwable(env,
                                       scripted({"first", "second"}, {nullptr, "later", "last"}));
    auto wrapped = wrap(throwable.get());
    EXPECT_EQ(wrapped->getMessage(), nullptr);
    EXPECT_STREQ(wrapped->getMessage(), "later");
    EXPECT_STREQ(wrapped->getMessage(), "later");
    EXPECT_EQ(callInt(throwable.get(), "getMessageCalls"), 2);

    const char* text = wrapped->toString();
    EXPECT_EQ(wrapped->toString(), text);
    EXPECT_STREQ(text, "first");
    EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 1);
}

TEST_F(KwWrappedThrowableTest, WalksTheChainOfSources) {
    KwLocalRef<_jthrowable*> throwable(env, make("server", "top", true));
    auto wrapped = wrap(throwable.get());

    const KwWrappedThrowable* original = wrapped->getOriginalSourceThrowable();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(wrapped->getOriginalSourceThrowable(), original);
    EXPECT_STREQ(original->getMessage(), "root");

    std::unique_ptr<KwWrappedThrowable> middle(wrapped->getNextSourceThrowable());
    std::unique_ptr<KwWrappedThrowable> middleAgain(wrapped->getNextSourceThrowable());
    ASSERT_TRUE(middle && middleAgain);
    EXPECT_NE(middle.get(), middleAgain.get());
    EXPECT_TRUE(env->IsSameObject(middle->getThrowable(), middleAgain->getThrowable()));
    EXPECT_STREQ(middle->getMessage(), "middle");
    std::unique_ptr<KwWrappedThrowable> root(middle->getNextSourceThrowable());
    ASSERT_TRUE(root);
    EXPECT_TRUE(env->IsSameObject(root->getThrowable(), original->getThrowable()));
    EXPECT_EQ(root->getNextSourceThrowable(), nullptr);
}

TEST_F(KwWrappedThrowableTest, AThrowableWithoutSourcesIsItsOwnOriginal) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "alone"));
    auto wrapped = wrap(throwable.get());
    EXPECT_EQ(wrapped->getNextSourceThrowable(), nullptr);
    ASSERT_NE(wrapped->getOriginalSourceThrowable(), nullptr);
    EXPECT_TRUE(
        env->IsSameObject(wrapped->getOriginalSourceThrowable()->getThrowable(), throwable.get()));
}

TEST_F(KwWrappedThrowableTest, ACyclicChainEnds) {
    KwLocalRef<_jthrowable*> throwable(env, makeBy("makeCyclic"));
    auto wrapped = wrap(throwable.get());
    ASSERT_NE(wrapped->getOriginalSourceThrowable(), nullptr);
    EXPECT_STREQ(wrapped->getOriginalSourceThrowable()->getMessage(), "cycle back");
}

TEST_F(KwWrappedThrowableTest, CopiesHaveTheirOwnReferencesAndSources) {
    KwLocalRef<_jthrowable*> throwable(env, make("server", "top", true));
    auto wrapped = wrap(throwable.get());
    wrapped->toString();
    const KwWrappedThrowable* original = wrapped->getOriginalSourceThrowable();
    std::unique_ptr<KwWrappedThrowable> copy(wrapped->clone());
    EXPECT_NE(copy->getThrowable(), wrapped->getThrowable());
    EXPECT_NE(copy->getOriginalSourceThrowable(), original);
    EXPECT_TRUE(env->IsSameObject(copy->getOriginalSourceThrowable()->getThrowable(),
                                  original->getThrowable()));

    _jthrowable* reference = wrapped->cloneThrowableRef(env);
    wrapped.reset();
    EXPECT_STREQ(copy->toString(), "com.corvellan.server.base.KwServerException: top");
    EXPECT_TRUE(env->IsSameObject(reference, throwable.get()));
    env->DeleteGlobalRef(reference);

    KwWrappedThrowable assigned(*jvm, env, throwable.get());
    assigned = *copy;
    KwWrappedThrowable& self = assigned;
    assigned = self;
    EXPECT_STREQ(assigned.getMessage(), "top");
}

TEST_F(KwWrappedThrowableTest, MakesAGlobalReferenceOfItsOwnOnlyWhenAskedFor) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "x"));
    wrap(throwable.get());  // leaves a free cell behind
    const int before = kwtest::globalRefCount(jvm->getVM());
    {
        auto wrapped = wrap(throwable.get());
        EXPECT_STREQ(wrapped->getMessage(), "x");
        EXPECT_EQ(wrapped->isInstance("java.lang.IllegalStateException"), 1);
        EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()), before);
        _jthrowable* own = wrapped->getThrowable();
        EXPECT_EQ(env->GetObjectRefType(own), JNIGlobalRefType);
        EXPECT_TRUE(env->IsSameObject(own, throwable.get()));
        EXPECT_EQ(wrapped->getThrowable(), own);
        EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()), before + 1);
    }
    EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()), before);
}

TEST_F(KwWrappedThrowableTest, InstanceTestsTakeDottedAndSlashedNames) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "x"));
    auto wrapped = wrap(throwable.get());
    EXPECT_EQ(wrapped->isInstance("java/lang/Throwable"), 1);
    EXPECT_EQ(wrapped->isInstance("java.lang.Throwable"), 1);
    EXPECT_EQ(wrapped->isInstance("java.lang.RuntimeException"), 1);
    EXPECT_EQ(wrapped->isInstance("java.lang.Error"), 0);
    EXPECT_EQ(kwtest::messageOf([&] { wrapped->isInstance("no.Such"); }),
              "Cannot find class no.Such");
}

TEST_F(KwWrappedThrowableTest, OutlivesTheLocalReferenceItWasMadeFrom) {
    std::unique_ptr<KwWrappedThrowable> wrapped;
    {
        KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "kept"));
        wrapped = wrap(throwable.get());
    }
    EXPECT_STREQ(wrapped->getMessage(), "kept");
    EXPECT_THROW(wrap(nullptr), KwServerIllegalArgumentException);
}
