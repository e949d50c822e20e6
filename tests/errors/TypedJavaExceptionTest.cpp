// What the deployment server's own exceptions carry: consumption, the server
// and service identifiers and the client context identifier.

#include "KwErrorFixtures.h"

#include "KwLocalRef.h"
#include "KwLocalServerJavaException.h"
#include "KwLocalServerJavaRuntimeException.h"
#include "KwServiceSessionJavaException.h"
#include "KwServiceSessionJavaRuntimeException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// Gives the tests a typed exception from either a Java throwable or the name of a fixture kind.
// The kind overload makes the throwable and passes it to the other one, which wraps it and checks
// the C++ class that the factory chose.
class TypedJavaException : public kwtest::ErrorTest {
protected:
    template <typename E>
    std::unique_ptr<E> created(_jthrowable* throwable) {
        std::unique_ptr<KwJavaException> exception(
            KwJavaException::createJavaException(*jvm, env, throwable));
        // E may be the created class or a base of it, since the cast accepts both. Ownership then
        // moves to the typed pointer; without the release, two owners would delete the same
        // exception.
        E* typed = dynamic_cast<E*>(exception.get());
        EXPECT_NE(typed, nullptr);
        exception.release();
        return std::unique_ptr<E>(typed);
    }
    template <typename E>
    std::unique_ptr<E> created(const char* kind) {
        // This reference goes out of scope on return, so the exception handed back has to work
        // without it.
        KwLocalRef<_jthrowable*> throwable(env, make(kind, "boom"));
        return created<E>(throwable.get());
    }
};

}  // namespace

TEST_F(TypedJavaException, ConsumptionIsTheJavaObjectsOwn) {
    auto first = created<KwServiceSessionJavaException>("serviceSession");
    // A second native wrapper around the throwable of the first. Consuming through one must show
    // in the other.
    auto second = created<KwServiceSessionJavaException>(first->getThrowable());
    EXPECT_EQ(first->isConsumed(), 0);
    first->consume();
    EXPECT_EQ(first->isConsumed(), 1);
    EXPECT_EQ(second->isConsumed(), 1);  // the same Java exception, nothing kept natively

    auto runtime = created<KwServerJavaRuntimeException>("localServerRuntime");
    runtime->consume();
    EXPECT_EQ(runtime->isConsumed(), 1);
}

TEST_F(TypedJavaException, IdentifiersOutliveTheException) {
    auto local = created<KwLocalServerJavaException>("localServer");
    // Both identifiers are held in locals and read only after the resets below, so their strings
    // must not depend on the exceptions they came from.
    KwServerId serverId = local->getServerId();
    auto service = created<KwServiceJavaRuntimeException>("serviceSessionRuntime");
    KwServiceId serviceId = service->getServiceId();
    local.reset();
    service.reset();

    EXPECT_STREQ(serverId.getConfigurationName(), "errors");
    EXPECT_STREQ(serverId.getHostName(), "localhost");
    EXPECT_STREQ(serverId.getDescription(), "fixture server");
    EXPECT_STREQ(serviceId.getServiceName(), "fixtureService");
    EXPECT_STREQ(serviceId.getServerId().getConfigurationName(), "errors");

    auto localRuntime = created<KwLocalServerJavaRuntimeException>("localServerRuntime");
    EXPECT_STREQ(localRuntime->getServerId().getHostName(), "localhost");
}

TEST_F(TypedJavaException, IdentifierFailuresAreJavaExceptions) {
    // Wrapping this throwable succeeds; the failure appears only when the identifier is asked for.
    KwLocalRef<_jthrowable*> noServerId(env, makeBy("makeFailingServerId"));
    auto local = created<KwLocalServerJavaException>(noServerId.get());
    EXPECT_EQ(kwtest::messageOf([&] { local->getServerId(); }), "Java Exception.\nno id");

    KwLocalRef<_jthrowable*> noServiceId(env, makeBy("makeFailingServiceId"));
    auto service = created<KwServiceJavaException>(noServiceId.get());
    // Caught by hand because the check is on the Java class name, not on the message.
    try {
        service->getServiceId();
        ADD_FAILURE() << "no exception";
    } catch (KwJavaException& e) {
        EXPECT_STREQ(e.getClassName(), "java.lang.IllegalStateException");
    }
}

TEST_F(TypedJavaException, ClientContextIdKeepsTheLastStringJavaGave) {
    auto fixed = created<KwServiceSessionJavaException>("serviceSession");
    EXPECT_STREQ(fixed->getClientContextId(), "client-7");
    auto runtime = created<KwServiceSessionJavaRuntimeException>("serviceSessionRuntime");
    EXPECT_STREQ(runtime->getClientContextId(), "client-7");

    // Java gives these five answers in turn, one per call. The calls below, the copy's included,
    // use up exactly five, so adding or moving a call shifts all later expectations.
    KwLocalRef<_jthrowable*> throwable(
        env, scriptedSession({nullptr, "first", nullptr, "second", nullptr}));
    auto scripted = created<KwServiceSessionJavaException>(throwable.get());
    EXPECT_EQ(scripted->getClientContextId(), nullptr);
    const char* first = scripted->getClientContextId();
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(scripted->getClientContextId(), "first");  // Java said null: the kept one
    // Copied while "first" is the kept string. The copy takes its answers from the same script, so
    // its call receives the fifth one, null.
    KwServiceSessionJavaException copy(*scripted);
    const char* second = scripted->getClientContextId();
    EXPECT_STREQ(second, "second");
    EXPECT_STREQ(first, "first");  // handed out earlier, still valid
    // Java says null now: the copy answers with what its source kept then.
    EXPECT_STREQ(copy.getClientContextId(), "first");
}

TEST_F(TypedJavaException, CanBeInspectedOnAnotherThread) {
    KwLocalRef<_jthrowable*> throwable(env, make("serviceSession", "far", true));
    auto exception = created<KwServiceSessionJavaException>(throwable.get());
    // The thread only fills these strings. They are compared after join(), when its writes are
    // complete and visible here.
    std::string message;
    std::string clientContextId;
    std::string original;
    std::thread([&] {
        message = exception->getMessage();
        clientContextId = exception->getClientContextId();
        original = exception->getOriginalSourceThrowable()->getMessage();
    }).join();
    EXPECT_EQ(message, "far");
    EXPECT_EQ(clientContextId, "client-7");
    EXPECT_EQ(original, "root");
}
