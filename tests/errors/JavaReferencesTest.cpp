// Every global reference the error model takes is released when the native
// object goes: proved from the Java side, where the collector may then clear
// weak references to the throwables.

#include "KwErrorFixtures.h"

#include "KwLocalRef.h"
#include "KwServiceSessionJavaException.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class JavaReferences : public kwtest::ErrorTest {
protected:
    // A tracked throwable, with no local reference left to it.
    std::unique_ptr<KwJavaException> trackedException(const char* kind, bool withSources) {
        KwLocalRef<_jthrowable*> throwable(env, make(kind, "tracked", withSources));
        track(throwable.get());
        return std::unique_ptr<KwJavaException>(
            KwJavaException::createJavaException(*jvm, env, throwable.get(), "Ctx."));
    }
};

}  // namespace

TEST_F(JavaReferences, ExceptionsCopiesAndClonesReleaseTheirThrowable) {
    auto exception = trackedException("serviceSession", false);
    exception->getMessage();
    std::unique_ptr<KwJavaException> clone(exception->clone());
    auto copy = std::make_unique<KwServiceSessionJavaException>(
        dynamic_cast<KwServiceSessionJavaException&>(*exception));
    auto assigned = trackedException("illegalState", false);
    *assigned = *exception;  // drops the reference to its own throwable

    exception.reset();
    EXPECT_EQ(reachableTracked(), 1);
    clone.reset();
    copy.reset();
    EXPECT_EQ(reachableTracked(), 1);
    assigned.reset();
    EXPECT_EQ(reachableTracked(), 0);
}

TEST_F(JavaReferences, WrappersOfTheSourcesAreReleasedToo) {
    KwLocalRef<_jthrowable*> throwable(env, make("server", "top", true));
    track(throwable.get());
    {
        std::unique_ptr<KwJavaException> exception(
            KwJavaException::createJavaException(*jvm, env, throwable.get()));
        throwable.reset();
        // Sources reached through the exception keep only their own references.
        const KwWrappedThrowable* original = exception->getOriginalSourceThrowable();
        track(original->getThrowable());
        std::unique_ptr<KwWrappedThrowable> next(exception->getNextSourceThrowable());
        track(next->getThrowable());
        EXPECT_EQ(reachableTracked(), 3);
    }
    EXPECT_EQ(reachableTracked(), 0);
}

TEST_F(JavaReferences, ThrownAndCaughtExceptionsReleaseTheirThrowable) {
    for (const char* kind : {"serviceSession", "localServerRuntime", "illegalState"}) {
        SCOPED_TRACE(kind);
        KwLocalRef<_jthrowable*> throwable(env, make(kind, "thrown", true));
        track(throwable.get());
        env->Throw(throwable.get());
        throwable.reset();
        try {
            jvm->checkForException(env, "Java Exception.", nullptr);
            ADD_FAILURE() << "nothing thrown";
        } catch (KwJavaException& e) {
            EXPECT_STREQ(e.getMessage(), "Java Exception.\nthrown");
            EXPECT_EQ(reachableTracked(), 1);
        }
        EXPECT_EQ(reachableTracked(), 0);
    }
}
