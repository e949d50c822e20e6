// The Java object wrapper: the java.lang.Object operations through the
// object's own overrides, the cached class name, instance tests, copies and
// assignment, and wrappers of a null object.

#include "WrapperTestSupport.h"

#include "KwJavaObject.h"
#include "KwServerIllegalArgumentException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

using kwtest::messageOf;
using kwtest::record;

namespace {

// Runs the operations of the Java object wrapper on small Java objects chosen for their behaviour:
// valued ones with a given text and hash code, and refusing ones whose methods throw. A refusing
// object shows whether Java was asked at all, because a result without an exception must have come
// from native code. Many operations exist with and without an environment argument, and the tests
// hold both forms to the same outcome. Pointer comparisons tell a kept string or reference from a
// fresh one, and attach counts reveal calls into Java from another thread.
class KwJavaObjectTest : public kwtest::WrapperTest {
protected:
    KwJavaObject valued(const char* text, const char* hash) {
        // Factory arguments are strings, so the hash code is passed as text: "7" comes back from
        // hashCode as 7.
        return wrap<KwJavaObject>("valued", {text, hash});
    }
};

}  // namespace

TEST_F(KwJavaObjectTest, OperationsReachTheJavaOverrides) {
    KwJavaObject seven = valued("seven", "7");
    // Same text but another hash code, so the equality below cannot rest on the hash codes.
    KwJavaObject sameText = valued("seven", "-1");
    KwJavaObject other = valued("eight", "8");

    EXPECT_EQ(seven.hashCode(), 7);
    EXPECT_EQ(seven.hashCode(env), 7);
    EXPECT_EQ(other.hashCode(), 8);
    EXPECT_EQ(take(seven.toString()), "seven");
    EXPECT_EQ(takeJava(seven.toString(env)), "seven");

    // Two Java objects that their own equals finds equal.
    EXPECT_TRUE(seven.equals(sameText));
    EXPECT_TRUE(seven == sameText);
    EXPECT_TRUE(seven.equals(env, sameText.getJavaObject()));
    EXPECT_FALSE(seven.equals(other));
    EXPECT_FALSE(seven == other);
    KwLocalRef<_jstring*> plain(env, javaString("seven"));
    // A plain Java string with the same characters is not equal: the text alone does not satisfy
    // the object's equals.
    EXPECT_FALSE(seven.equals(env, plain.get()));
    EXPECT_FALSE(seven.equals(env, nullptr));
}

TEST_F(KwJavaObjectTest, JavaToStringMayAnswerNull) {
    KwJavaObject silent = valued(nullptr, "0");
    // A Java null arrives as a null pointer, neither as an empty text nor as an exception.
    EXPECT_EQ(silent.toString(), nullptr);
    EXPECT_EQ(silent.toString(env), nullptr);
}

TEST_F(KwJavaObjectTest, JavaExceptionsBecomeNativeExceptions) {
    KwJavaObject refusing = wrap<KwJavaObject>("refusing");
    KwJavaObject other = valued("x", "1");
    const struct {
        const char* name;
        std::function<void()> operation;
        const char* message;
    } cases[] = {
        {"equals", [&] { refusing.equals(other); }, "Java Exception.\nequals refused"},
        {"equals(env)", [&] { refusing.equals(env, other.getJavaObject()); },
         "Java Exception.\nequals refused"},
        {"==", [&] { (void)(refusing == other); }, "Java Exception.\nequals refused"},
        {"hashCode", [&] { refusing.hashCode(); }, "Java Exception.\nhashCode refused"},
        {"hashCode(env)", [&] { refusing.hashCode(env); }, "Java Exception.\nhashCode refused"},
        {"toString", [&] { KwPoolArray text(refusing.toString()); },
         "Java Exception.\ntoString refused"},
        {"toString(env)", [&] { KwLocalRef<_jstring*> text(env, refusing.toString(env)); },
         "Java Exception.\ntoString refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(c.operation), c.message);
        // Each row must clear its Java exception, since the next one makes JNI calls on the same
        // environment.
        EXPECT_FALSE(env->ExceptionCheck());
    }
    // The wrapper is still usable.
    EXPECT_STREQ(refusing.getClassName(), "kwtest.wrappers.Refusing");
}

TEST_F(KwJavaObjectTest, AWrapperEqualsItselfWithoutAskingJava) {
    KwJavaObject refusing = wrap<KwJavaObject>("refusing");
    const KwJavaObject& alias = refusing;
    // Asking Java would throw.
    EXPECT_TRUE(refusing == alias);

    KwJavaObject copy(refusing);
    // The copy wraps the same Java object but is another wrapper. The shortcut compares wrappers,
    // not the objects behind them, so here Java is asked and throws.
    EXPECT_EQ(messageOf([&] { (void)(refusing == copy); }), "Java Exception.\nequals refused");
}

TEST_F(KwJavaObjectTest, ClassNameIsAskedForOnceAndKept) {
    KwJavaObject object = valued("seven", "7");
    const char* name = object.getClassName();
    EXPECT_STREQ(name, "kwtest.wrappers.Valued");
    EXPECT_EQ(object.getClassName(), name);

    // Its class name is deliberately not asked for here, which leaves it as the wrapper without a
    // kept name on the thread below.
    KwJavaObject text = wrap<KwJavaObject>("text", {"chars"});
    // Must come after the first getClassName on object, or there would be no name to carry over.
    KwJavaObject copy(object);
    EXPECT_NE(copy.getClassName(), name);  // its own copy of the text

    // On a thread that is not attached, a kept name is answered without
    // attaching it: no call into Java can have been made. The copy carries
    // its source's name; a wrapper without one has to attach.
    std::thread([&] {
        const int attaches = record().attachCalls;
        EXPECT_STREQ(object.getClassName(), "kwtest.wrappers.Valued");
        EXPECT_STREQ(copy.getClassName(), "kwtest.wrappers.Valued");
        EXPECT_EQ(record().attachCalls, attaches);
        EXPECT_STREQ(text.getClassName(), "java.lang.String");
        // Only the wrapper without a kept name had to attach, hence exactly one more than before.
        EXPECT_EQ(record().attachCalls, attaches + 1);
    }).join();
}

TEST_F(KwJavaObjectTest, InstanceTestsTakeDottedAndSlashedNames) {
    KwJavaObject object = valued("seven", "7");
    KwJavaObject text = wrap<KwJavaObject>("text", {"chars"});
    const struct {
        // A reference, so the rows test the two wrappers above and not copies of them.
        const KwJavaObject& wrapper;
        const char* className;
        bool expected;
    } cases[] = {
        {object, "kwtest.wrappers.Valued", true}, {object, "kwtest/wrappers/Valued", true},
        {object, "java.lang.Object", true},       {object, "java/lang/Object", true},
        {object, "java.lang.String", false},      {object, "java/lang/String", false},
        {text, "java.lang.CharSequence", true},   {text, "java/lang/CharSequence", true},
        {text, "kwtest.wrappers.Valued", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(c.wrapper.isInstance(c.className), c.expected);
        // findClass takes both spellings too, so the form with a class can be checked against the
        // same rows.
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, c.className));
        EXPECT_EQ(c.wrapper.isInstance(env, clazz.get()), c.expected);
    }

    EXPECT_EQ(messageOf([&] { object.isInstance("kwtest.wrappers.NoSuchClass"); }),
              "Cannot find class kwtest.wrappers.NoSuchClass");
    // The failed lookup raises an exception in Java as well, which must be cleared before the
    // native one is thrown.
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(KwJavaObjectTest, CopiesOutliveTheirSource) {
    auto source = std::make_unique<KwJavaObject>(valued("seven", "7"));
    // Copied before the source knows its class name, while the second copy is made after. The loop
    // below expects the same from both: one has to ask Java through its own reference, the other
    // already holds the text.
    KwJavaObject uncached(*source);
    source->getClassName();
    KwJavaObject cached(*source);
    EXPECT_NE(cached.getJavaObject(), source->getJavaObject());  // a reference of its own

    source.reset();
    for (KwJavaObject* copy : {&uncached, &cached}) {
        EXPECT_EQ(copy->hashCode(), 7);
        EXPECT_EQ(take(copy->toString()), "seven");
        EXPECT_STREQ(copy->getClassName(), "kwtest.wrappers.Valued");
    }
    EXPECT_TRUE(cached == uncached);
}

TEST_F(KwJavaObjectTest, AssignmentReplacesObjectAndClassName) {
    KwJavaObject target = valued("seven", "7");
    // Makes the target keep a name, so that a stale one would show after the assignment.
    EXPECT_STREQ(target.getClassName(), "kwtest.wrappers.Valued");
    {
        KwJavaObject text = wrap<KwJavaObject>("text", {"chars"});
        // Gives the source a kept name too; the source is destroyed at the end of this block, so
        // the target needs its own copy of name and reference.
        text.getClassName();
        target = text;
        EXPECT_NE(target.getJavaObject(), text.getJavaObject());
    }
    EXPECT_STREQ(target.getClassName(), "java.lang.String");
    EXPECT_EQ(take(target.toString()), "chars");

    // Assigning to itself changes nothing: same reference, same kept name.
    _jobject* reference = target.getJavaObject();
    const char* name = target.getClassName();
    const KwJavaObject& alias = target;
    target = alias;
    // Unchanged pointers show that nothing was released and made anew, which an equal text alone
    // would not prove.
    EXPECT_EQ(target.getJavaObject(), reference);
    EXPECT_EQ(target.getClassName(), name);
    EXPECT_EQ(take(target.toString()), "chars");
}

TEST_F(KwJavaObjectTest, NullWrapperRefusesJavaCallsClearly) {
    // Wrapping null is allowed; only operations that need the object refuse it.
    KwJavaObject nullWrapper(*jvm, env, nullptr);
    KwJavaObject object = valued("seven", "7");
    EXPECT_EQ(nullWrapper.getJavaObject(), nullptr);

    // The row for == expects the name equals in its message, the same as the two equals forms.
    const struct {
        const char* expected;
        std::function<void()> operation;
    } cases[] = {
        {"KwJavaObject::equals wraps a null Java object.", [&] { nullWrapper.equals(object); }},
        {"KwJavaObject::equals wraps a null Java object.",
         [&] { nullWrapper.equals(env, object.getJavaObject()); }},
        {"KwJavaObject::equals wraps a null Java object.", [&] { (void)(nullWrapper == object); }},
        {"KwJavaObject::hashCode wraps a null Java object.", [&] { nullWrapper.hashCode(); }},
        {"KwJavaObject::hashCode wraps a null Java object.", [&] { nullWrapper.hashCode(env); }},
        {"KwJavaObject::toString wraps a null Java object.", [&] { nullWrapper.toString(); }},
        {"KwJavaObject::toString wraps a null Java object.", [&] { nullWrapper.toString(env); }},
        {"KwJavaObject::getClassName wraps a null Java object.",
         [&] { nullWrapper.getClassName(); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kwtest::messageOf<KwServerIllegalArgumentException>(c.operation), c.expected);
    }

    // What needs no call on the object works: null is an instance of nothing,
    // equals itself, and a real object compares itself with it.
    const KwJavaObject& alias = nullWrapper;
    // The same shortcut as for any wrapper compared with itself, taken before the null object
    // could be refused.
    EXPECT_TRUE(nullWrapper == alias);
    EXPECT_FALSE(nullWrapper.isInstance("java.lang.Object"));
    // The class is looked up even though the answer for null is known, so a wrong name is still
    // reported.
    EXPECT_EQ(messageOf([&] { nullWrapper.isInstance("kwtest.NoSuchClass"); }),
              "Cannot find class kwtest.NoSuchClass");
    // Here the null is the argument and not the receiver, so Java's equals is called and answers
    // false.
    EXPECT_FALSE(object.equals(nullWrapper));
    EXPECT_FALSE(object == nullWrapper);

    // Copies and assignments in both directions.
    KwJavaObject nullCopy(nullWrapper);
    EXPECT_EQ(nullCopy.getJavaObject(), nullptr);
    KwJavaObject target = valued("eight", "8");
    target = nullWrapper;
    EXPECT_EQ(target.getJavaObject(), nullptr);
    // Nothing of the former object may remain: the hash code 8 is gone with its reference.
    EXPECT_THROW(target.hashCode(), KwServerIllegalArgumentException);
    nullCopy = object;
    // The other direction works as well: a wrapper that began as null takes over the object and is
    // fully usable.
    EXPECT_EQ(nullCopy.hashCode(), 7);
    EXPECT_STREQ(nullCopy.getClassName(), "kwtest.wrappers.Valued");
}
