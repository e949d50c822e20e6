// The services of a VM handle: the exception check after JNI calls, class
// names, instance tests and system properties.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

using kwtest::messageOf;
using kwtest::record;

namespace {

// Tests the calls a VM handle offers on a live Java VM. For the exception check, throwJava leaves
// a Java exception pending and checkedMessage runs one check on it, then strips the Java text so
// that a test compares only the part composed by the check. The class name, instance and property
// tests call the handle on Java objects made in the test and expect a result, a null or a native
// exception. Some calls pass the environment and others leave it out; the last test counts what
// the latter cost on a thread that is not attached.
class KwJvmServicesTest : public kwtest::VMTest {
protected:
    // Returns void because a failing ASSERT_EQ leaves the function with a plain return, which
    // checkedMessage, returning a string, could not hold.
    void throwJava(const char* message) {
        KwLocalRef<_jclass*> clazz(env, env->FindClass("java/lang/IllegalStateException"));
        ASSERT_EQ(env->ThrowNew(clazz.get(), message), 0);
    }

    // The message composed by `check` with a Java exception pending: the
    // native exception's message is that text, a line feed and the Java
    // message. The check must leave nothing pending behind it.
    std::string checkedMessage(const std::function<void()>& check) {
        throwJava("from Java");
        const std::string message = messageOf(check);
        EXPECT_FALSE(env->ExceptionCheck());
        const std::string javaPart = "\nfrom Java";
        // With "again" as the composed part, the message is "again\nfrom Java", 15 characters;
        // less the 10 of the Java part, that leaves 5, the length of "again".
        const size_t composedLength = message.size() - javaPart.size();
        EXPECT_GE(message.size(), javaPart.size()) << message;
        EXPECT_EQ(message.substr(composedLength), javaPart) << message;
        return message.substr(0, composedLength);
    }
};

}  // namespace

TEST_F(KwJvmServicesTest, CheckWithNothingPendingReturnsAtOnce) {
    KwLocalRef<_jstring*> name(env, javaString("S1"));
    kwtest::CountingPool pool;
    jvm->checkForException(env, "Java Exception.", nullptr);
    jvm->checkForException(env, "a", "b", nullptr);
    jvm->checkForException(env, "Exception while resetting service ", name.get(), ".", nullptr);
    jvm->checkForException(env, "1", "2", "3", "4", name.get(), nullptr);
    jvm->checkForException(env, "service ", name.get(), nullptr);
    // The count covers all five calls, so a check that built its message before looking for a
    // pending exception would show here.
    EXPECT_EQ(kwtest::CountingPool::allocations, 0);
}

TEST_F(KwJvmServicesTest, CheckComposesTheMessageFromItsParts) {
    KwLocalRef<_jstring*> s1(env, javaString("S1"));
    KwLocalRef<_jstring*> s2(env, javaString("S2"));
    // A variable of the Java string type, so that the call sees a null Java string and not a bare
    // nullptr. In its case below the message stops at "name ", dropping both " after" and S1.
    _jstring* const noName = nullptr;
    // The forms with their own signatures, as a caller that names them
    // reaches them; a call chooses the typed form.
    using ListForm = void (KwJvm::*)(JNIEnv_*, const char*, ...) const;
    using NameForm =
        void (KwJvm::*)(JNIEnv_*, const char*, _jstring*, const char*, const char*) const;
    using LastNameForm = void (KwJvm::*)(JNIEnv_*, const char*, const char*, const char*,
                                         const char*, _jstring*, const char*) const;
    // The pointer's type picks the overload and needs an exact match, without the conversions that
    // an ordinary call allows.
    const ListForm listForm = &KwJvm::checkForException;
    const NameForm nameForm = &KwJvm::checkForException;
    const LastNameForm lastNameForm = &KwJvm::checkForException;
    // The lambdas capture by reference, so they must run while s1, s2 and the form pointers are in
    // scope, as the loop below does.
    const struct {
        const char* expected;
        std::function<void()> check;
    } cases[] = {
        {"Exception while obtaining class name.",
         [&] { jvm->checkForException(env, "Exception while obtaining class name.", nullptr); }},
        {"Java Exception.",
         [&] { jvm->checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr); }},
        {"joined without separators",
         [&] { jvm->checkForException(env, "joined ", "without", " separators", nullptr); }},
        {"Exception while resetting service S1.",
         [&] {
             jvm->checkForException(env, "Exception while resetting service ", s1.get(), ".",
                                    nullptr);
         }},
        // A null name ends the message at its place.
        {"Exception while resetting service ",
         [&] {
             jvm->checkForException(env, "Exception while resetting service ", nullptr, ".",
                                    nullptr);
         }},
        {"1234S1", [&] { jvm->checkForException(env, "1", "2", "3", "4", s1.get(), nullptr); }},
        {"12",
         [&] {
             // The cast makes the null a text part. It ends the message as a null name does: "1"
             // and "2" are kept, "4" and S1 are dropped.
             jvm->checkForException(env, "1", "2", static_cast<const char*>(nullptr), "4", s1.get(),
                                    nullptr);
         }},
        // Java strings wherever they stand, read as Java strings.
        {"Exception while invoking service S1",
         [&] {
             jvm->checkForException(env, "Exception while invoking service ", s1.get(), nullptr);
         }},
        {"S1 and S2.",
         [&] { jvm->checkForException(env, "", s1.get(), " and ", s2.get(), ".", nullptr); }},
        {"S1S2", [&] { jvm->checkForException(env, "", s1.get(), s2.get()); }},
        {"name ",
         [&] { jvm->checkForException(env, "name ", noName, " after", s1.get(), nullptr); }},
        {"joined through the list",
         [&] {
             ((*jvm).*listForm)(env, "joined ", "through", " the list",
                                static_cast<const char*>(nullptr));
         }},
        {"Exception while resetting service S1.",
         [&] {
             ((*jvm).*nameForm)(env, "Exception while resetting service ", s1.get(), ".", nullptr);
         }},
        {"1234S1", [&] { ((*jvm).*lastNameForm)(env, "1", "2", "3", "4", s1.get(), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // checkedMessage throws afresh for each case, so no case depends on the exception of the
        // one before.
        EXPECT_EQ(checkedMessage(c.check), c.expected);
    }
}

TEST_F(KwJvmServicesTest, RepeatedChecksLeakNoLocalReferences) {
    // The VM's checker fails the test once local references pile up.
    for (int i = 0; i < 200; ++i) {
        // The test is not a native method called from Java, so no return to Java frees its local
        // references: one left behind per pass would add up to 200.
        EXPECT_EQ(checkedMessage([&] { jvm->checkForException(env, "again", nullptr); }), "again");
    }
}

TEST_F(KwJvmServicesTest, ClassNamesAreTheDottedJavaNames) {
    KwLocalRef<_jstring*> text(env, javaString("text"));
    KwLocalRef<_jstring*> name(env, jvm->getClassName(env, text.get()));
    EXPECT_EQ(chars(name.get()), "java.lang.String");

    KwLocalRef<_jobjectArray*> array(env, env->NewObjectArray(1, jvm->getStringClass(), nullptr));
    // The form without an environment. Its result outlives the call because this thread is already
    // attached and stays so.
    KwLocalRef<_jstring*> arrayName(env, jvm->getClassName(array.get()));
    EXPECT_EQ(chars(arrayName.get()), "[Ljava.lang.String;");

    EXPECT_THROW(jvm->getClassName(env, nullptr), KwServerIllegalArgumentException);
}

TEST_F(KwJvmServicesTest, InstanceTests) {
    KwLocalRef<_jstring*> text(env, javaString("text"));
    // Dotted names work here, whereas the JNI FindClass in throwJava needs slashes.
    KwLocalRef<_jclass*> charSequence(env, KwJniUtil::findClass(env, "java.lang.CharSequence"));
    KwLocalRef<_jclass*> number(env, KwJniUtil::findClass(env, "java.lang.Number"));

    EXPECT_TRUE(jvm->isInstance(env, text.get(), jvm->getStringClass()));
    EXPECT_TRUE(jvm->isInstance(env, text.get(), charSequence.get()));
    EXPECT_TRUE(jvm->isInstance(env, text.get(), jvm->getObjectClass()));
    EXPECT_FALSE(jvm->isInstance(env, text.get(), number.get()));
    // Null is an instance of nothing here, unlike in JNI's own IsInstanceOf, which answers true
    // for a null object with any class.
    EXPECT_FALSE(jvm->isInstance(env, nullptr, number.get()));
    EXPECT_FALSE(jvm->isInstance(text.get(), number.get()));
    // A null object is an ordinary false, but a null class is refused with an exception.
    EXPECT_THROW(jvm->isInstance(env, text.get(), nullptr), KwServerIllegalArgumentException);
}

TEST_F(KwJvmServicesTest, SystemProperties) {
    KwLocalRef<_jstring*> versionName(env, javaString("java.version"));
    KwLocalRef<_jstring*> version(env, jvm->getSystemProperty(env, versionName.get()));
    // chars gives "<null>" for a null reference, so this asserts that the property was found.
    EXPECT_NE(chars(version.get()), "<null>");

    KwLocalRef<_jstring*> missingName(env, javaString("kw.no.such.property"));
    // An unset property is a plain null, not an exception; kwinvoke relies on telling the two
    // apart.
    EXPECT_EQ(jvm->getSystemProperty(env, missingName.get()), nullptr);

    // Java refuses a null name; the check reports it with its own text.
    EXPECT_EQ(messageOf([&] { jvm->getSystemProperty(env, nullptr); }),
              "Exception while fetching system property.\nkey can't be null");
    // The Java exception is cleared once its text is in the native one; left pending, it would
    // make most further JNI calls on this thread invalid.
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(KwJvmServicesTest, SystemPropertiesListHasOneLinePerProperty) {
    KwLocalRef<_jstring*> list(env, jvm->getSystemPropertiesList(env));
    const std::string text = chars(list.get());
    // The leading line feed ties the match to the start of a line, so a longer name ending in
    // java.version cannot satisfy it. In the next search, "\\n" is a backslash and the letter n,
    // and the line feed after it is the real end of the line.
    EXPECT_NE(text.find("\njava.version="), std::string::npos);
    // Values with line breaks are escaped, so no property spills over a line.
    EXPECT_NE(text.find("\nline.separator=\\n\n"), std::string::npos);
    // The last line is ended too, which lets kwinvoke write the list out without adding a line
    // end.
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(KwJvmServicesTest, FormsWithoutAnEnvironmentAttachOnlyForTheCall) {
    std::thread([&] {
        JavaVM_* vm = jvm->getVM();
        // Counts are compared as differences, since the record may already hold calls made by the
        // test's own thread.
        const int attaches = record().attachCalls;
        const int detaches = record().detachCalls;
        EXPECT_FALSE(jvm->isInstance(nullptr, jvm->getStringClass()));
        // No environment means the thread is detached again: isInstance undid its own attach.
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
        {
            // A caller holding a KwEnv keeps the returned reference usable.
            KwEnv threadEnv(*jvm);
            // Declared after threadEnv, so it is destroyed first and its reference is deleted
            // while the thread is still attached.
            KwLocalRef<_jstring*> list(threadEnv, jvm->getSystemPropertiesList());
            EXPECT_GT(static_cast<JNIEnv_*>(threadEnv)->GetStringUTFLength(list.get()), 0);
        }
        // Three attaches: isInstance, threadEnv and getSystemPropertiesList. The third finds the
        // thread attached already and must not detach it, or the list would be lost; so only
        // isInstance and threadEnv detach, which makes two.
        EXPECT_EQ(record().attachCalls - attaches, 3);
        EXPECT_EQ(record().detachCalls - detaches, 2);
        EXPECT_EQ(kwtest::currentEnv(vm), nullptr);
    }).join();
}
