/*
 * Builds Java throwables for the error tests by calling static factories or a constructor of Java
 * fixture classes through JNI. Each builder looks up the class and method, wraps its arguments,
 * makes the call and records a test failure if an exception is pending. The throwable comes back
 * as a local reference that the caller must release, while KwLocalRef drops the helper references
 * on return. Everything uses the env stored by VMTest::SetUp, so it belongs on the test's own
 * thread.
 */
#include "KwErrorFixtures.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"

namespace kwtest {

namespace {
const char FIXTURES[] = "kwtest/errors/ErrorFixtures";
}  // namespace

_jthrowable* ErrorTest::make(const char* kind, const char* message, bool withSources) {
    KwLocalRef<_jclass*> fixtures(env, KwJniUtil::findClass(env, FIXTURES));
    _jmethodID* method = KwJniUtil::getStaticMethodID(
        env, fixtures.get(), "make",
        "(Ljava/lang/String;Ljava/lang/String;Z)Ljava/lang/Throwable;");
    KwLocalRef<_jstring*> javaKind(env, javaString(kind));
    KwLocalRef<_jstring*> javaMessage(env, javaString(message));
    auto throwable = static_cast<_jthrowable*>(
        env->CallStaticObjectMethod(fixtures.get(), method, javaKind.get(), javaMessage.get(),
                                    withSources ? JNI_TRUE : JNI_FALSE));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_FALSE(env->ExceptionCheck());
    return throwable;
}

// The VM keeps its own hold on a thrown object, so the local reference from make can go on return
// while the exception stays pending.
void ErrorTest::raise(const char* kind, const char* message, bool withSources) {
    KwLocalRef<_jthrowable*> throwable(env, make(kind, message, withSources));
    env->Throw(throwable.get());
}

_jthrowable* ErrorTest::chain(int length, int backTo) {
    KwLocalRef<_jclass*> fixtures(env, KwJniUtil::findClass(env, FIXTURES));
    _jmethodID* method =
        KwJniUtil::getStaticMethodID(env, fixtures.get(), "makeChain", "(II)Ljava/lang/Throwable;");
    // Variable arguments are not checked against the signature: the two ints must agree with its
    // (II).
    auto throwable = static_cast<_jthrowable*>(
        env->CallStaticObjectMethod(fixtures.get(), method, length, backTo));
    EXPECT_FALSE(env->ExceptionCheck());
    return throwable;
}

// JNI matches the declared return type exactly, so a factory declared to return a subclass of
// Throwable is not found by this lookup.
_jthrowable* ErrorTest::makeBy(const char* methodName) {
    KwLocalRef<_jclass*> fixtures(env, KwJniUtil::findClass(env, FIXTURES));
    _jmethodID* method =
        KwJniUtil::getStaticMethodID(env, fixtures.get(), methodName, "()Ljava/lang/Throwable;");
    auto throwable = static_cast<_jthrowable*>(env->CallStaticObjectMethod(fixtures.get(), method));
    EXPECT_FALSE(env->ExceptionCheck());
    return throwable;
}

_jthrowable* ErrorTest::scripted(std::initializer_list<const char*> toStrings,
                                 std::initializer_list<const char*> messages) {
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, "kwtest/errors/ScriptedTexts"));
    // JNI names a constructor <init> and gives it the return type V, though NewObject yields the
    // new object.
    _jmethodID* constructor = KwJniUtil::getMethodID(env, clazz.get(), "<init>",
                                                     "([Ljava/lang/String;[Ljava/lang/String;)V");
    KwLocalRef<_jobjectArray*> toStringArray(env, stringArray(toStrings));
    KwLocalRef<_jobjectArray*> messageArray(env, stringArray(messages));
    auto throwable = static_cast<_jthrowable*>(
        env->NewObject(clazz.get(), constructor, toStringArray.get(), messageArray.get()));
    EXPECT_FALSE(env->ExceptionCheck());
    return throwable;
}

_jthrowable* ErrorTest::scriptedSession(std::initializer_list<const char*> answers) {
    KwLocalRef<_jclass*> fixtures(env, KwJniUtil::findClass(env, FIXTURES));
    _jmethodID* method = KwJniUtil::getStaticMethodID(
        env, fixtures.get(), "makeScriptedSession",
        "([Ljava/lang/String;)Lkwtest/errors/ScriptedSessionException;");
    KwLocalRef<_jobjectArray*> answerArray(env, stringArray(answers));
    auto throwable = static_cast<_jthrowable*>(
        env->CallStaticObjectMethod(fixtures.get(), method, answerArray.get()));
    EXPECT_FALSE(env->ExceptionCheck());
    return throwable;
}

int ErrorTest::callInt(_jobject* object, const char* methodName) {
    // Looks the getter up on the object's runtime class, so inherited methods are found as well.
    KwLocalRef<_jclass*> clazz(env, env->GetObjectClass(object));
    _jmethodID* method = KwJniUtil::getMethodID(env, clazz.get(), methodName, "()I");
    const int result = env->CallIntMethod(object, method);
    EXPECT_FALSE(env->ExceptionCheck());
    return result;
}

void ErrorTest::track(_jobject* object) {
    KwLocalRef<_jclass*> tracker(env, KwJniUtil::findClass(env, "kwtest/RefTracker"));
    _jmethodID* method = KwJniUtil::getStaticMethodID(env, tracker.get(), "track",
                                                      "(Ljava/lang/Object;)Ljava/lang/Object;");
    // The call hands back a local reference of its own. Left behind, a reference to the tracked
    // object would keep it reachable and spoil the later count.
    KwLocalRef<_jobject*> same(env, env->CallStaticObjectMethod(tracker.get(), method, object));
    EXPECT_FALSE(env->ExceptionCheck());
}

int ErrorTest::reachableTracked() {
    return trackedReachableAfterCollection();
}

}  // namespace kwtest
