// The native snapshot of a Java throwable: lazily fetched texts, the chain of
// source throwables, instance tests and its own global reference.

#include "KwErrorFixtures.h"

#include "KwJavaException.h"
#include "KwLocalRef.h"
#include "KwObjectCellPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwWrappedThrowable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Wraps throwables in KwWrappedThrowable and checks what the wrapper fetches, keeps and releases.
// wrap makes a wrapper, walk follows getNextSourceThrowable from one wrapper to the next, and
// chainMessages gives the messages such a walk should meet. Identity is tested in two ways:
// IsSameObject asks whether two references mean the same Java object, while comparing pointers
// asks whether they are the same reference or native wrapper. Counts of global references and free
// pool cells show what the wrappers hold.
class KwWrappedThrowableTest : public kwtest::ErrorTest {
protected:
    std::unique_ptr<KwWrappedThrowable> wrap(_jthrowable* throwable) {
        return std::unique_ptr<KwWrappedThrowable>(new KwWrappedThrowable(*jvm, env, throwable));
    }
};

// The messages of the sources a host meets walking on from `first` until
// null (or, should the walk not end, a step past every chain of the tests);
// the last wrapper is kept in `last`.
std::vector<std::string> walk(KwWrappedThrowable* first,
                              std::unique_ptr<KwWrappedThrowable>& last) {
    // Twice the longest chain used below, so a walk that never ends fails the comparison instead
    // of hanging.
    const size_t LIMIT = 20000;
    std::vector<std::string> messages;
    // Takes ownership of `first`. The body moves the current wrapper into `last`, so the step has
    // to ask `last` for the next one. In a chain of three, t1 and then t2 pass through, and t2
    // stays in `last` when null ends the loop. If `first` is null, `last` is left as it was.
    for (std::unique_ptr<KwWrappedThrowable> next(first); next && messages.size() < LIMIT;
         next.reset(last->getNextSourceThrowable())) {
        messages.push_back(next->getMessage());
        // Deletes the wrapper before this one, so no more than two exist at a time, however long
        // the chain.
        last = std::move(next);
    }
    return messages;
}

// "t1" to "t<length - 1>".
std::vector<std::string> chainMessages(int length) {
    std::vector<std::string> messages;
    // Begins at 1 because t0 is the throwable the walk sets out from, not one of its sources.
    // Length 3 gives t1 and t2.
    for (int i = 1; i < length; ++i) {
        messages.push_back("t" + std::to_string(i));
    }
    return messages;
}

}  // namespace

TEST_F(KwWrappedThrowableTest, TextsComeFromTheThrowableItself) {
    KwLocalRef<_jthrowable*> throwable(env, make("illegalState", "boom", true));
    auto wrapped = wrap(throwable.get());
    EXPECT_STREQ(wrapped->getClassName(), "java.lang.IllegalStateException");
    EXPECT_STREQ(wrapped->toString(), "java.lang.IllegalStateException: boom");
    EXPECT_STREQ(wrapped->getMessage(), "boom");
    const std::string trace = wrapped->getStackTrace();
    // The trace must begin with the throwable's own text, directly followed by its first frame.
    EXPECT_EQ(trace.find("java.lang.IllegalStateException: boom\n\tat "), 0u);
    EXPECT_NE(trace.find("\nCaused by: java.lang.IllegalArgumentException: middle\n"),
              std::string::npos);
}

// A null message is not kept as an answer. The first call gets null, the second asks again and
// keeps "later", and the third is served from that, so the count stays at 2 and "last" is never
// asked for.
TEST_F(KwWrappedThrowableTest, KeepsWhatJavaGaveAndAsksAgainForNull) {
    KwLocalRef<_jthrowable*> throwable(env,
                                       scripted({"first", "second"}, {nullptr, "later", "last"}));
    auto wrapped = wrap(throwable.get());
    EXPECT_EQ(wrapped->getMessage(), nullptr);
    EXPECT_STREQ(wrapped->getMessage(), "later");
    EXPECT_STREQ(wrapped->getMessage(), "later");
    EXPECT_EQ(callInt(throwable.get(), "getMessageCalls"), 2);

    const char* text = wrapped->toString();
    // Compares addresses: the kept buffer itself is returned again.
    EXPECT_EQ(wrapped->toString(), text);
    EXPECT_STREQ(text, "first");
    EXPECT_EQ(callInt(throwable.get(), "getToStringCalls"), 1);
}

TEST_F(KwWrappedThrowableTest, WalksTheChainOfSources) {
    KwLocalRef<_jthrowable*> throwable(env, make("server", "top", true));
    auto wrapped = wrap(throwable.get());

    const KwWrappedThrowable* original = wrapped->getOriginalSourceThrowable();
    ASSERT_NE(original, nullptr);
    // The original source stays owned by the wrapper, which returns the same object each time;
    // callers must not delete it.
    EXPECT_EQ(wrapped->getOriginalSourceThrowable(), original);
    EXPECT_STREQ(original->getMessage(), "root");

    std::unique_ptr<KwWrappedThrowable> middle(wrapped->getNextSourceThrowable());
    // Unlike the original source, each call here makes a new wrapper that the caller must delete,
    // though both wrap the same Java object.
    std::unique_ptr<KwWrappedThrowable> middleAgain(wrapped->getNextSourceThrowable());
    ASSERT_TRUE(middle && middleAgain);
    EXPECT_NE(middle.get(), middleAgain.get());
    EXPECT_TRUE(env->IsSameObject(middle->getThrowable(), middleAgain->getThrowable()));
    EXPECT_STREQ(middle->getMessage(), "middle");
    std::unique_ptr<KwWrappedThrowable> root(middle->getNextSourceThrowable());
    ASSERT_TRUE(root);
    // Walking step by step ends at the same Java object that the original source names directly.
    EXPECT_TRUE(env->IsSameObject(root->getThrowable(), original->getThrowable()));
    EXPECT_EQ(root->getNextSourceThrowable(), nullptr);
}

// The two accessors differ at the end of a chain: the next source is null, but the original source
// is a wrapper of the throwable itself.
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
    // The chain leads back to the wrapped throwable, so the last one met before the return counts
    // as the original.
    EXPECT_STREQ(wrapped->getOriginalSourceThrowable()->getMessage(), "cycle back");
}

// The bundled support class follows the causes round and round: the walk
// must end by itself, from a wrapper and from an exception alike, having met
// each throwable once.
TEST_F(KwWrappedThrowableTest, AWalkOfSourcesMeetsEachThrowableOnce) {
    // The expected messages depend on the length alone: {3, 0} and {3, 1} must both give t1 and
    // t2, wherever the chain turns back.
    const struct {
        int length;
        int backTo;
    } chains[] = {{2, 0}, {3, 0}, {3, 1}, {4, 2}, {10000, -1}, {10000, 0}};
    for (const auto& c : chains) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", back to " +
                     std::to_string(c.backTo));
        KwLocalRef<_jthrowable*> throwable(env, chain(c.length, c.backTo));
        // Counted once the chain exists, so that only what the wrappers and walks add is measured.
        const int references = kwtest::globalRefCount(jvm->getVM());
        const int freeCells = KwObjectCellPool::freeCount();
        auto wrapped = wrap(throwable.get());
        std::unique_ptr<KwWrappedThrowable> last;
        const auto start = std::chrono::steady_clock::now();
        // The walk owns and deletes the wrappers it is given; `wrapped` itself stays alive until
        // the reset below.
        EXPECT_EQ(walk(wrapped->getNextSourceThrowable(), last), chainMessages(c.length));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Quadratic JNI work would take minutes at the greatest length.
        EXPECT_LT(took.count(), 5.0);
        // The end stays the end, also for a copy, which goes on with the walk.
        EXPECT_EQ(last->getNextSourceThrowable(), nullptr);
        EXPECT_EQ(std::unique_ptr<KwWrappedThrowable>(last->clone())->getNextSourceThrowable(),
                  nullptr);

        std::unique_ptr<KwJavaException> exception(new KwJavaException(*jvm, env, throwable.get()));
        // Reuses `last`, so the wrapper left from the first walk is deleted as soon as this one
        // stores its first.
        EXPECT_EQ(walk(exception->getNextSourceThrowable(), last), chainMessages(c.length));

        // What the walks kept goes with the last wrapper that kept it. (The
        // VM, busy compiling meanwhile, may have let go of a reference of
        // its own.)
        exception.reset();
        // Every wrapper has to go before the count, since each may still hold cells or references.
        wrapped.reset();
        last.reset();
        // Cells put back in the pool are still global references. If two more cells are free than
        // before, up to two more references are allowed.
        EXPECT_LE(kwtest::globalRefCount(jvm->getVM()) - references,
                  KwObjectCellPool::freeCount() - freeCells);
    }
    // The server's own exceptions, whose sources name the next one.
    KwLocalRef<_jthrowable*> cyclic(env, makeBy("makeCyclic"));
    std::unique_ptr<KwWrappedThrowable> last;
    EXPECT_EQ(walk(wrap(cyclic.get())->getNextSourceThrowable(), last),
              std::vector<std::string>{"cycle back"});
}

// Asked again, a wrapper's Java side may answer another source: the walk on
// from each answer is the chain from there, whatever the other walks met.
TEST_F(KwWrappedThrowableTest, EachAnswerWalksItsOwnChain) {
    KwLocalRef<_jthrowable*> throwable(env, makeBy("makeTwoFaced"));
    const int references = kwtest::globalRefCount(jvm->getVM());
    const int freeCells = KwObjectCellPool::freeCount();
    auto wrapped = wrap(throwable.get());
    std::unique_ptr<KwWrappedThrowable> last;
    const std::vector<std::string> once{"a", "c"};
    const std::vector<std::string> again{"b", "a", "c"};
    EXPECT_EQ(walk(wrapped->getNextSourceThrowable(), last), once);
    EXPECT_EQ(walk(wrapped->getNextSourceThrowable(), last), again);
    EXPECT_EQ(walk(wrapped->getNextSourceThrowable(), last), once);
    EXPECT_EQ(
        walk(std::unique_ptr<KwWrappedThrowable>(wrapped->clone())->getNextSourceThrowable(), last),
        again);
    // What the walks met goes with the last wrapper that kept it.
    wrapped.reset();
    last.reset();
    EXPECT_LE(kwtest::globalRefCount(jvm->getVM()) - references,
              KwObjectCellPool::freeCount() - freeCells);
}

// A walk takes in at most MAX_SOURCES sources, so that a chain that never
// ends ends it too, and its last wrapper says whether the chain went on.
TEST_F(KwWrappedThrowableTest, AWalkEndsAfterTheMostSourcesItTakesIn) {
    const int MAX = KwWrappedThrowable::MAX_SOURCES;
    const struct {
        const char* name;
        std::function<_jthrowable*()> make;
        std::string last;
        boolean_t cut;
    } cases[] = {
        {"as many sources as a walk takes in", [&] { return chain(MAX + 1, -1); },
         "t" + std::to_string(MAX), 0},
        {"and round again", [&] { return chain(MAX + 1, 0); }, "t" + std::to_string(MAX), 0},
        {"one more", [&] { return chain(MAX + 2, -1); }, "t" + std::to_string(MAX), 1},
        {"a chain that never ends", [&] { return makeBy("makeEndless"); },
         "e" + std::to_string(MAX), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KwLocalRef<_jthrowable*> throwable(env, c.make());
        auto wrapped = wrap(throwable.get());
        EXPECT_EQ(wrapped->isSourceWalkCut(), 0);
        std::unique_ptr<KwWrappedThrowable> last;
        std::vector<std::string> messages = walk(wrapped->getNextSourceThrowable(), last);
        EXPECT_EQ(messages.size(), static_cast<size_t>(MAX));
        EXPECT_EQ(messages.back(), c.last);
        EXPECT_EQ(last->isSourceWalkCut(), c.cut);
        // Asked again, and from a copy, the same.
        EXPECT_EQ(last->getNextSourceThrowable(), nullptr);
        EXPECT_EQ(last->isSourceWalkCut(), c.cut);
        std::unique_ptr<KwWrappedThrowable> copy(last->clone());
        EXPECT_EQ(copy->getNextSourceThrowable(), nullptr);
        EXPECT_EQ(copy->isSourceWalkCut(), c.cut);
        // The walk from an exception, and the Java side's walk to the
        // original source, end at the same source.
        std::unique_ptr<KwJavaException> exception(new KwJavaException(*jvm, env, throwable.get()));
        EXPECT_EQ(walk(exception->getNextSourceThrowable(), last), messages);
        EXPECT_EQ(last->isSourceWalkCut(), c.cut);
        EXPECT_EQ(exception->getOriginalSourceThrowable()->getMessage(), c.last);
    }
}

// What a walk met is found in a time that does not grow with the walk:
// the last tenth of a walk of as many sources as a walk takes in costs about
// what its first tenth costs. Timed as a ratio, so that a slow or loaded
// machine slows both tenths alike, the best of three walks after one that
// warms up. (With a list of what was met, searched at each step, the last
// tenth took 4.8 to 5.4 times as long as the first, under the JNI checker;
// with the set, 0.6 to 1.0 times, the sanitizer build alike.)
TEST_F(KwWrappedThrowableTest, AStepDeepInTheWalkCostsWhatAFirstStepCosts) {
    const int MAX = KwWrappedThrowable::MAX_SOURCES;
    const int TENTH = MAX / 10;
    KwLocalRef<_jthrowable*> throwable(env, chain(MAX + 1, -1));
    typedef std::chrono::steady_clock Clock;
    double best = 1e9;
    for (int round = 0; round < 4; ++round) {
        auto wrapped = wrap(throwable.get());
        std::vector<Clock::time_point> at;
        at.reserve(MAX + 1);
        at.push_back(Clock::now());
        std::unique_ptr<KwWrappedThrowable> next(wrapped->getNextSourceThrowable());
        while (next) {
            at.push_back(Clock::now());
            next.reset(next->getNextSourceThrowable());
        }
        ASSERT_EQ(at.size(), static_cast<size_t>(MAX + 1));
        const std::chrono::duration<double> first = at[TENTH] - at[0];
        const std::chrono::duration<double> last = at[MAX] - at[MAX - TENTH];
        if (round > 0) {
            best = std::min(best, last.count() / first.count());
        }
    }
    EXPECT_LT(best, 2.0);
}

TEST_F(KwWrappedThrowableTest, CopiesHaveTheirOwnReferencesAndSources) {
    KwLocalRef<_jthrowable*> throwable(env, make("server", "top", true));
    auto wrapped = wrap(throwable.get());
    // Fetched before the clone is made, and read from the clone after the source is gone.
    wrapped->toString();
    const KwWrappedThrowable* original = wrapped->getOriginalSourceThrowable();
    std::unique_ptr<KwWrappedThrowable> copy(wrapped->clone());
    EXPECT_NE(copy->getThrowable(), wrapped->getThrowable());
    // The copy has an original-source wrapper of its own, so it does not point into the object it
    // was copied from.
    EXPECT_NE(copy->getOriginalSourceThrowable(), original);
    EXPECT_TRUE(env->IsSameObject(copy->getOriginalSourceThrowable()->getThrowable(),
                                  original->getThrowable()));

    // Gives the caller a global reference of its own. It stays valid after the wrapper is
    // destroyed and must be deleted by the caller, as done below.
    _jthrowable* reference = wrapped->cloneThrowableRef(env);
    wrapped.reset();
    EXPECT_STREQ(copy->toString(), "com.corvellan.server.base.KwServerException: top");
    EXPECT_TRUE(env->IsSameObject(reference, throwable.get()));
    env->DeleteGlobalRef(reference);

    KwWrappedThrowable assigned(*jvm, env, throwable.get());
    assigned = *copy;
    // An alias for the same object, which makes the next line a self-assignment. Releasing the old
    // throwable before taking over the new one would lose it there.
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
        // The message and the instance test need no lasting global reference, so the count is
        // still `before`: the wrapper reused the free cell.
        EXPECT_STREQ(wrapped->getMessage(), "x");
        EXPECT_EQ(wrapped->isInstance("java.lang.IllegalStateException"), 1);
        EXPECT_EQ(kwtest::globalRefCount(jvm->getVM()), before);
        // The first call makes the global reference and later calls return the same one, so the
        // count rises by exactly one. The wrapper owns it and releases it when destroyed.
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
    // A known class that does not match gives 0, whereas a name that cannot be found raises an
    // error quoting it as it was passed.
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
    // A null throwable is refused on construction, so no wrapper without a throwable comes about
    // this way.
    EXPECT_THROW(wrap(nullptr), KwServerIllegalArgumentException);
}
