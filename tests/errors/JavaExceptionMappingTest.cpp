// Every Java throwable that reaches the native side becomes a thrown native
// exception of the class that matches its Java class.

#include "KwErrorFixtures.h"

#include "KwJavaException.h"
#include "KwJavaFailure.h"
#include "KwLocalRef.h"
#include "KwLocalServerJavaException.h"
#include "KwLocalServerJavaRuntimeException.h"
#include "KwMessagePieces.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwServiceSessionJavaException.h"
#include "KwServiceSessionJavaRuntimeException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

class JavaExceptionMapping : public kwtest::ErrorTest {
protected:
    // Raises the kind in Java and runs the check that turns it into a native
    // exception; true when a handler for E caught it.
    template <typename E>
    bool caughtAs(const char* kind) {
        raise(kind, "boom");
        try {
            jvm->checkForException(env, "Java Exception.", nullptr);
        } catch (E&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    // The exact class of the native exception the check throws for the kind.
    const std::type_info& thrownType(const char* kind) {
        raise(kind, "boom");
        try {
            jvm->checkForException(env, "Java Exception.", nullptr);
        } catch (KwServerException& e) {
            return typeid(e);
        }
        return typeid(void);
    }
};

struct MappingCase {
    const char* kind;
    const char* javaClassName;
    const std::type_info& nativeClass;
};

const MappingCase MAPPING_CASES[] = {
    {"server", "com.corvellan.server.base.KwServerException", typeid(KwServerJavaException)},
    {"serverRuntime", "com.corvellan.server.base.KwServerRuntimeException",
     typeid(KwServerJavaRuntimeException)},
    {"localServer", "com.corvellan.server.local.KwLocalServerException",
     typeid(KwLocalServerJavaException)},
    {"localServerRuntime", "com.corvellan.server.local.KwLocalServerRuntimeException",
     typeid(KwLocalServerJavaRuntimeException)},
    {"service", "com.corvellan.server.base.KwServiceException", typeid(KwServiceJavaException)},
    {"serviceRuntime", "com.corvellan.server.base.KwServiceRuntimeException",
     typeid(KwServiceJavaRuntimeException)},
    {"serviceSession", "com.corvellan.server.base.KwServiceSessionException",
     typeid(KwServiceSessionJavaException)},
    {"serviceSessionRuntime", "com.corvellan.server.base.KwServiceSessionRuntimeException",
     typeid(KwServiceSessionJavaRuntimeException)},
    {"illegalState", "java.lang.IllegalStateException", typeid(KwJavaException)},
    {"error", "java.lang.AssertionError", typeid(KwJavaException)},
};

}  // namespace

TEST_F(JavaExceptionMapping, EachJavaClassBecomesItsNativeClass) {
    for (const MappingCase& c : MAPPING_CASES) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(thrownType(c.kind), c.nativeClass);
        EXPECT_FALSE(env->ExceptionCheck());

        KwLocalRef<_jthrowable*> throwable(env, make(c.kind, "boom"));
        std::unique_ptr<KwJavaException> created(
            KwJavaException::createJavaException(*jvm, env, throwable.get()));
        // Through a reference: typeid evaluates a polymorphic operand, and
        // Clang warns when that operand is a call (unique_ptr's operator*).
        const KwJavaException& createdRef = *created;
        EXPECT_EQ(typeid(createdRef), c.nativeClass);
        // The class name is the Java one, also for the typed classes.
        EXPECT_STREQ(created->getClassName(), c.javaClassName);
    }
}

TEST_F(JavaExceptionMapping, ThrownExceptionsAreCaughtByEveryBaseClass) {
    EXPECT_TRUE(caughtAs<KwServiceSessionJavaException>("serviceSession"));
    EXPECT_TRUE(caughtAs<KwServiceJavaException>("serviceSession"));
    EXPECT_TRUE(caughtAs<KwServerJavaException>("serviceSession"));
    EXPECT_TRUE(caughtAs<KwJavaException>("serviceSession"));
    EXPECT_TRUE(caughtAs<KwServerException>("serviceSession"));
    EXPECT_TRUE(caughtAs<KwServerJavaException>("localServer"));

    EXPECT_TRUE(caughtAs<KwServiceSessionJavaRuntimeException>("serviceSessionRuntime"));
    EXPECT_TRUE(caughtAs<KwServiceJavaRuntimeException>("serviceSessionRuntime"));
    EXPECT_TRUE(caughtAs<KwServerJavaRuntimeException>("serviceSessionRuntime"));
    EXPECT_TRUE(caughtAs<KwServerJavaRuntimeException>("localServerRuntime"));
    EXPECT_TRUE(caughtAs<KwJavaException>("illegalState"));

    // The two trees stay apart.
    EXPECT_FALSE(caughtAs<KwServerJavaException>("serviceSessionRuntime"));
    EXPECT_FALSE(caughtAs<KwServerJavaRuntimeException>("serviceSession"));
    EXPECT_FALSE(caughtAs<KwServiceJavaException>("localServer"));
    EXPECT_FALSE(caughtAs<KwServerJavaException>("illegalState"));
    EXPECT_FALSE(caughtAs<KwServerJniSupportException>("illegalState"));
}

TEST_F(JavaExceptionMapping, ThrowingTakesOverTheCreatedObject) {
    KwLocalRef<_jthrowable*> throwable(env, make("service", "owned"));
    KwJavaException* created =
        KwJavaException::createJavaException(*jvm, env, throwable.get(), "ctx");
    try {
        KwJavaException::throwJavaException(*jvm, env, created);
    } catch (KwServiceJavaException& e) {
        EXPECT_STREQ(e.getMessage(), "ctx\nowned");
        EXPECT_TRUE(env->IsSameObject(e.getThrowable(), throwable.get()));
    }
}

TEST_F(JavaExceptionMapping, ConvertingAPendingThrowableAsksJavaForNothing) {
    KwLocalRef<_jthrowable*> throwable(env, scripted({"text"}, {"message"}));
    env->Throw(throwable.get());
    try {
        jvm->checkForException(env, "Java Exception.", nullptr);
        ADD_FAILURE() << "nothing thrown";
    } catch (KwJavaException& e) {
        EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 0);
        EXPECT_EQ(callInt(throwable.get(), "getMessageCalls"), 0);
        EXPECT_STREQ(e.getMessage(), "Java Exception.\nmessage");
    }
}

// The one way to take a pending Java exception: the failure taken is thrown
// as the class its throwable maps to, with its texts, or made on the heap as
// that class; dropped, it lets go of its throwable.
TEST_F(JavaExceptionMapping, ATakenFailureIsThrownOrMadeAsItsClassOrLetsGoOfItsThrowable) {
    for (const MappingCase& c : MAPPING_CASES) {
        SCOPED_TRACE(c.kind);
        raise(c.kind, "boom");
        KwJavaFailure thrown =
            KwJavaFailure::take(*jvm, env, KwMessagePieces("Calling ", "it", "."));
        ASSERT_TRUE(thrown);
        EXPECT_FALSE(env->ExceptionCheck());
        const KwJavaFailure::Parts parts = thrown.release();
        EXPECT_FALSE(thrown);
        try {
            KwJavaFailure::throwParts(parts);
        } catch (KwJavaException& e) {
            EXPECT_EQ(typeid(e), c.nativeClass);
            EXPECT_STREQ(e.getClassName(), c.javaClassName);
            EXPECT_STREQ(e.getMessage(), "Calling it.\nboom");
        }

        raise(c.kind, "made");
        std::unique_ptr<KwJavaException> made(
            KwJavaFailure::take(*jvm, env, KwMessagePieces("Made.")).create());
        const KwJavaException& madeRef = *made;
        EXPECT_EQ(typeid(madeRef), c.nativeClass);
        EXPECT_STREQ(made->getMessage(), "Made.\nmade");
    }
    EXPECT_FALSE(KwJavaFailure::take(*jvm, env, KwMessagePieces("Nothing pending.")));
    // A throwable that cannot be wrapped is refused and nothing is kept.
    EXPECT_THROW(KwJavaFailure(*jvm, env, nullptr, nullptr), KwServerIllegalArgumentException);

    KwLocalRef<_jthrowable*> first(env, make("service", "first"));
    KwLocalRef<_jthrowable*> second(env, make("illegalState", "second"));
    track(first.get());
    track(second.get());
    {
        env->Throw(first.get());
        KwJavaFailure held = KwJavaFailure::take(*jvm, env, KwMessagePieces("First."));
        env->Throw(second.get());
        KwJavaFailure replacing = KwJavaFailure::take(*jvm, env, KwMessagePieces("Second."));
        first.reset();
        second.reset();
        EXPECT_EQ(reachableTracked(), 2);
        held = std::move(replacing);  // drops the first
        EXPECT_EQ(reachableTracked(), 1);
    }
    EXPECT_EQ(reachableTracked(), 0);
}
