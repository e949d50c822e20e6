// The identifier wrappers: the rule of their string getters (asked every
// time, the last non-null answer kept, handed-out strings kept valid), copies
// and assignment, the server identifier of a service, null identifiers and
// objects of the wrong class.

#include "WrapperTestSupport.h"

#include "KwServerId.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwServiceId.h"
#include "KwUID.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

// Where the script goes among a factory's arguments.
const char SCRIPT[] = "<script>";

// One string getter of one identifier class, on identifiers whose answers
// for that getter follow a script (see kwtest.wrappers.Script).
struct Getter {
    // Becomes the suffix of the test name, where googletest takes only letters, digits and
    // underscores and wants no duplicates.
    std::string name;
    // Builds a new identifier whose scripted argument is the given script. The fixture is passed
    // in because its wrap makes the object.
    std::function<std::unique_ptr<KwUID>(kwtest::WrapperTest&, const char* script)> make;
    std::function<std::unique_ptr<KwUID>(const KwUID&)> copy;
    // Both identifiers must be of the getter's own class; the casts inside throw std::bad_cast
    // otherwise.
    std::function<void(KwUID&, const KwUID&)> assign;
    std::function<const char*(const KwUID&)> get;
    std::function<_jstring*(const KwUID&, JNIEnv_*)> getJava;
};

// Hides the class W behind KwUID, so that the tests need not know it; the lambdas cast back to W
// before they call. Each getter name stands for two overloads, and the differing types of the last
// two parameters select the right one when the same name is passed twice.
template <typename W>
Getter getter(const char* name, const char* factory, std::vector<const char*> args,
              const char* (W::*get)() const, _jstring* (W::*getJava)(JNIEnv_*) const) {
    Getter g;
    g.name = name;
    g.make = [factory, args](kwtest::WrapperTest& test, const char* script) {
        // Filled in a copy, so that the marker is still in args when the next script comes.
        std::vector<const char*> filled = args;
        for (const char*& arg : filled) {
            // Compares addresses, not text, so only the SCRIPT array itself counts as the marker.
            // With the script "same", {"c", SCRIPT, "d"} becomes {"c", "same", "d"}.
            if (arg == SCRIPT) {
                arg = script;
            }
        }
        return std::unique_ptr<KwUID>(new W(test.wrap<W>(factory, filled)));
    };
    g.copy = [](const KwUID& id) {
        // Copied as a W. Copying through KwUID would slice off what the derived class keeps.
        return std::unique_ptr<KwUID>(new W(dynamic_cast<const W&>(id)));
    };
    g.assign = [](KwUID& target, const KwUID& source) {
        dynamic_cast<W&>(target) = dynamic_cast<const W&>(source);
    };
    g.get = [get](const KwUID& id) { return (dynamic_cast<const W&>(id).*get)(); };
    g.getJava = [getJava](const KwUID& id, JNIEnv_* env) {
        return (dynamic_cast<const W&>(id).*getJava)(env);
    };
    return g;
}

// Each row scripts a single argument and fixes the others, so only the getter under test changes
// its answers. The six rows run through the six TEST_P cases below, which makes 36 tests.
const Getter GETTERS[] = {
    getter<KwUID>("UIDIdentifierString", "uid", {SCRIPT}, &KwUID::getIdentifierString,
                  &KwUID::getIdentifierString),
    getter<KwServerId>("ServerConfigurationName", "serverId", {SCRIPT, "h", "d"},
                       &KwServerId::getConfigurationName, &KwServerId::getConfigurationName),
    getter<KwServerId>("ServerHostName", "serverId", {"c", SCRIPT, "d"}, &KwServerId::getHostName,
                       &KwServerId::getHostName),
    getter<KwServerId>("ServerDescription", "serverId", {"c", "h", SCRIPT},
                       &KwServerId::getDescription, &KwServerId::getDescription),
    getter<KwServiceId>("ServiceName", "serviceId", {SCRIPT, "d"}, &KwServiceId::getServiceName,
                        &KwServiceId::getServiceName),
    getter<KwServiceId>("ServiceDescription", "serviceId", {"s", SCRIPT},
                        &KwServiceId::getDescription, &KwServiceId::getDescription),
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one in WrapperTest.
class KwIdentifierGetterTest : public kwtest::WrapperTest,
                               public ::testing::WithParamInterface<Getter> {
protected:
    std::unique_ptr<KwUID> scripted(const char* script) { return GetParam().make(*this, script); }
    const char* get(const KwUID& id) { return GetParam().get(id); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Getters, KwIdentifierGetterTest, ::testing::ValuesIn(GETTERS),
                         [](const ::testing::TestParamInfo<Getter>& info) {
                             // Names the instances after the getter, as in
                             // AsksEveryTimeAndKeepsTheLastString/ServerHostName, where googletest
                             // would otherwise number them.
                             return info.param.name;
                         });

TEST_P(KwIdentifierGetterTest, AsksEveryTimeAndKeepsTheLastString) {
    // Answers are separated by bars and used up one per call, with "null" standing for a Java
    // null. The four calls below meet null, first, null and second in that order.
    std::unique_ptr<KwUID> id = scripted("null|first|null|second");
    // No string has been kept yet, so the null reaches the caller.
    EXPECT_EQ(get(*id), nullptr);
    const char* first = get(*id);
    EXPECT_STREQ(first, "first");
    EXPECT_EQ(get(*id), first);  // Java answered null: the kept string
    EXPECT_STREQ(get(*id), "second");
    // Replaced, but a caller may still hold it.
    EXPECT_STREQ(first, "first");
}

TEST_P(KwIdentifierGetterTest, AnUnchangedAnswerIsNotCopiedAgain) {
    std::unique_ptr<KwUID> id = scripted("same");
    const char* first = get(*id);
    for (int i = 0; i < 100; ++i) {
        // Compares pointers: Java is asked again each time, but an equal answer must not produce
        // another string, or the strings kept for callers would grow with every call.
        ASSERT_EQ(get(*id), first);
    }
    EXPECT_STREQ(first, "same");
}

TEST_P(KwIdentifierGetterTest, EnvironmentFormGivesTheJavaAnswerAndKeepsNothing) {
    std::unique_ptr<KwUID> id = scripted("null|answer|null");
    EXPECT_EQ(GetParam().getJava(*id, env), nullptr);
    EXPECT_EQ(takeJava(GetParam().getJava(*id, env)), "answer");
    // The third answer is null. Had the environment form kept "answer", this call would return it
    // instead of a null pointer.
    EXPECT_EQ(get(*id), nullptr);
}

TEST_P(KwIdentifierGetterTest, CopiesAndAssignedObjectsKeepTheirSourcesStrings) {
    // The first call uses up "kept" and Java answers null afterwards, so any later "kept" can only
    // come from a string held in the wrapper.
    std::unique_ptr<KwUID> source = scripted("kept|null");
    const char* kept = get(*source);
    ASSERT_STREQ(kept, "kept");
    // Gets a kept string of its own first, to show that assignment replaces it and does not just
    // fill an empty place.
    std::unique_ptr<KwUID> assigned = scripted("replaced|null");
    ASSERT_STREQ(get(*assigned), "replaced");

    std::unique_ptr<KwUID> copy = GetParam().copy(*source);
    GetParam().assign(*assigned, *source);
    // Both now wrap the source's Java object, which answers null from here on.
    EXPECT_NE(get(*copy), kept);  // a copy of its own
    // Frees the source together with its strings, so the copy and the assigned object must own
    // what they return.
    source.reset();
    EXPECT_STREQ(get(*copy), "kept");
    EXPECT_STREQ(get(*assigned), "kept");
}

TEST_P(KwIdentifierGetterTest, AssigningToItselfChangesNothing) {
    std::unique_ptr<KwUID> id = scripted("kept|null");
    const char* kept = get(*id);
    _jobject* reference = id->getJavaObject();
    // An assignment that released the old state before copying from the source would destroy its
    // own reference and string here.
    GetParam().assign(*id, *id);
    EXPECT_EQ(id->getJavaObject(), reference);
    EXPECT_EQ(get(*id), kept);
    EXPECT_STREQ(kept, "kept");
}

TEST_P(KwIdentifierGetterTest, JavaFailureLeavesTheKeptString) {
    // An exclamation mark makes Java throw. One failure is meant for each getter form, and the
    // closing null then brings out the kept string.
    std::unique_ptr<KwUID> id = scripted("kept|!|!|null");
    EXPECT_STREQ(get(*id), "kept");
    EXPECT_EQ(messageOf([&] { get(*id); }), "Java Exception.\nscripted failure");
    EXPECT_EQ(messageOf([&] { GetParam().getJava(*id, env); }),
              "Java Exception.\nscripted failure");
    EXPECT_FALSE(env->ExceptionCheck());
    // Java answers null to this call, so the text shows that neither failure dropped the string.
    EXPECT_STREQ(get(*id), "kept");
}

// --- Identifiers as the deployment server makes them ----------------------------

namespace {
// Carries no getter parameter, so each of its tests runs once.
class KwIdentifiersTest : public kwtest::WrapperTest {};
}  // namespace

TEST_F(KwIdentifiersTest, PlainServiceIdentifier) {
    KwServiceId id = wrap<KwServiceId>("plainServiceId", {"config", "node1", "lookup"});
    EXPECT_STREQ(id.getServiceName(), "lookup");
    EXPECT_EQ(id.getDescription(), nullptr);
    const std::string identifier = id.getIdentifierString();
    // rfind with position 0 tries only the start of the string, which makes it a prefix test. The
    // part between the prefix and the service name is left open.
    EXPECT_EQ(identifier.rfind("config@node1/", 0), 0u) << identifier;
    // "#lookup" has 7 characters.
    EXPECT_EQ(identifier.substr(identifier.size() - 7), "#lookup") << identifier;
    EXPECT_STREQ(id.getClassName(), "com.corvellan.server.base.KwServiceId");
    // The Java KwUID decides equality and hash code by the identifier string.
    EXPECT_EQ(take(id.toString()), identifier);
    KwServiceId copy(id);
    EXPECT_TRUE(copy == id);
    EXPECT_EQ(copy.hashCode(), id.hashCode());

    KwServerId server = id.getServerId();
    EXPECT_STREQ(server.getConfigurationName(), "config");
    EXPECT_STREQ(server.getHostName(), "node1");
    // The factory got a configuration, a host and a service name but no description, so this is
    // null as it is for the service.
    EXPECT_EQ(server.getDescription(), nullptr);
}

TEST_F(KwIdentifiersTest, ServerIdOfAServiceOutlivesTheService) {
    // Held on the heap so that the service can be destroyed while the identifiers obtained from it
    // live on.
    auto service = std::make_unique<KwServiceId>(wrap<KwServiceId>("serviceId", {"s", "d"}));
    KwServerId fromEnv = service->getServerId(env);
    KwServerId server = service->getServerId();
    EXPECT_NE(server.getJavaObject(), fromEnv.getJavaObject());  // a reference each
    EXPECT_TRUE(server == fromEnv);

    service.reset();
    // The factory arguments "s" and "d" describe only the service; these values belong to the
    // server identifier that the factory supplies itself.
    EXPECT_STREQ(server.getConfigurationName(), "configuration");
    EXPECT_STREQ(server.getHostName(), "host");
    EXPECT_STREQ(server.getDescription(), "server");
    EXPECT_EQ(std::string(server.getIdentifierString()).rfind("configuration@host/", 0), 0u);
    EXPECT_STREQ(fromEnv.getClassName(), "com.corvellan.server.base.KwServerId");
}

TEST_F(KwIdentifiersTest, NullIdentifiersRefuseJavaCallsClearly) {
    KwServiceId withoutServer = wrap<KwServiceId>("serviceIdWithoutServer");
    // A Java null does not make this call throw. It yields a wrapper of null, and the refusal
    // comes only when that wrapper has to call Java.
    KwServerId server = withoutServer.getServerId();
    KwServerId serverFromEnv = withoutServer.getServerId(env);
    EXPECT_EQ(server.getJavaObject(), nullptr);
    EXPECT_EQ(serverFromEnv.getJavaObject(), nullptr);
    KwServiceId nullService(*jvm, env, nullptr);
    KwUID nullUID(*jvm, env, nullptr);

    // The messages name the class that declares the method, not that of the object: server is a
    // KwServerId, yet getIdentifierString reports KwUID and hashCode reports KwJavaObject.
    const struct {
        const char* expected;
        std::function<void()> operation;
    } cases[] = {
        {"KwUID::getIdentifierString wraps a null Java object.",
         [&] { nullUID.getIdentifierString(); }},
        {"KwUID::getIdentifierString wraps a null Java object.",
         [&] { server.getIdentifierString(env); }},
        {"KwServerId::getConfigurationName wraps a null Java object.",
         [&] { server.getConfigurationName(); }},
        {"KwServerId::getConfigurationName wraps a null Java object.",
         [&] { server.getConfigurationName(env); }},
        {"KwServerId::getHostName wraps a null Java object.", [&] { server.getHostName(); }},
        {"KwServerId::getHostName wraps a null Java object.", [&] { server.getHostName(env); }},
        {"KwServerId::getDescription wraps a null Java object.", [&] { server.getDescription(); }},
        {"KwServerId::getDescription wraps a null Java object.",
         [&] { server.getDescription(env); }},
        {"KwServiceId::getServiceName wraps a null Java object.",
         [&] { nullService.getServiceName(); }},
        {"KwServiceId::getServiceName wraps a null Java object.",
         [&] { nullService.getServiceName(env); }},
        {"KwServiceId::getServerId wraps a null Java object.", [&] { nullService.getServerId(); }},
        {"KwServiceId::getServerId wraps a null Java object.",
         [&] { nullService.getServerId(env); }},
        {"KwServiceId::getDescription wraps a null Java object.",
         [&] { nullService.getDescription(); }},
        {"KwServiceId::getDescription wraps a null Java object.",
         [&] { nullService.getDescription(env); }},
        {"KwJavaObject::hashCode wraps a null Java object.", [&] { server.hashCode(); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<KwServerIllegalArgumentException>(c.operation), c.expected);
    }

    // Null identifiers copy and assign like any other.
    KwServerId copy(server);
    EXPECT_EQ(copy.getJavaObject(), nullptr);
    KwServerId real = wrap<KwServerId>("serverId", {"c", "h", "d"});
    // Makes the wrapper keep "h" before the assignment below.
    EXPECT_STREQ(real.getHostName(), "h");
    real = server;
    EXPECT_EQ(real.getJavaObject(), nullptr);
    // The kept "h" must go with the old object; a getter that fell back on it would hide that the
    // wrapper is now null.
    EXPECT_EQ(messageOf<KwServerIllegalArgumentException>([&] { real.getHostName(); }),
              "KwServerId::getHostName wraps a null Java object.");
}

TEST_F(KwIdentifiersTest, ObjectsOfOtherClassesAreRefused) {
    // The rows go from an unrelated class to closer ones: a string, a plain identifier where a
    // server identifier is needed, and a server identifier where a service identifier is needed.
    const struct {
        const char* expected;
        std::function<void()> construct;
    } cases[] = {
        {"KwUID cannot wrap a java.lang.String: it needs a com.corvellan.server.base.KwUID.",
         [&] { wrap<KwUID>("text", {"chars"}); }},
        {"KwServerId cannot wrap a kwtest.wrappers.ScriptedUID: it needs a "
         "com.corvellan.server.base.KwServerId.",
         [&] { wrap<KwServerId>("uid", {"u"}); }},
        {"KwServiceId cannot wrap a kwtest.wrappers.ScriptedServerId: it needs a "
         "com.corvellan.server.base.KwServiceId.",
         [&] {
             wrap<KwServiceId>("serverId", {"c", "h", "d"});
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<KwServerJniClassCastException>(c.construct), c.expected);
        // The refusal is a native exception only, and nothing may stay pending in Java for the
        // next row.
        EXPECT_FALSE(env->ExceptionCheck());
    }

    // A subclass is welcome: the method found on KwUID reaches its override.
    KwUID uid = wrap<KwUID>("serverId", {"c", "h", "d"});
    // The getters are scripted to answer "c" and "h", but the identifier string does not follow
    // them and starts with configuration and host.
    EXPECT_EQ(std::string(uid.getIdentifierString()).rfind("configuration@host/", 0), 0u);
}
