/*
 * Checks the three texts of the exception classes (message, stack trace and display text) through
 * copying, cloning, assigning, resetting and throwing. The order of calls matters: toString stores
 * what it composes, so a setter called afterwards does not change the text it returns. Tests of
 * ownership compare addresses while both objects live, then destroy the source and read the copy.
 * The last tests install pool functions that count blocks and can fail on demand, to show where
 * each text is allocated and what a failed copy leaves behind.
 */
#include "KwPool.h"
#include "KwServerException.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwServerJniSupportException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace {

// The shape of the hierarchy that hosts rely on when they catch and clone.
static_assert(std::is_abstract_v<KwServerException>);
// The tests delete derived objects through std::unique_ptr<KwServerException>, which is undefined
// without a virtual destructor.
static_assert(std::has_virtual_destructor_v<KwServerException>);
static_assert(std::is_base_of_v<KwCloneable, KwServerException>);
static_assert(std::is_base_of_v<KwServerJniSupportException, KwServerIllegalArgumentException>);
static_assert(std::is_base_of_v<KwServerJniSupportException, KwServerJniClassCastException>);
template <typename T>
using CloneResult = decltype(std::declval<const T&>().clone());
// The exact return type is compared, so a class that merely inherited clone from its base, and so
// returned a base pointer, would not compile here.
static_assert(
    std::is_same_v<CloneResult<KwServerJniSupportException>, KwServerJniSupportException*>);
static_assert(std::is_same_v<CloneResult<KwServerIllegalArgumentException>,
                             KwServerIllegalArgumentException*>);
static_assert(
    std::is_same_v<CloneResult<KwServerJniClassCastException>, KwServerJniClassCastException*>);

struct ExceptionKind {
    const char* className;
    // Returns the base type, so that one parameter list can hold factories for different classes.
    // The argument is the message and may be null.
    std::function<std::unique_ptr<KwServerException>(const char*)> make;
};

// Names the case in failure messages.
void PrintTo(const ExceptionKind& c, std::ostream* os) {
    *os << c.className;
}

class KwServerExceptionKindTest : public ::testing::TestWithParam<ExceptionKind> {};

TEST_P(KwServerExceptionKindTest, DisplayTextIsTheClassNameAndAnyMessage) {
    const std::string name = GetParam().className;
    struct Case {
        const char* message;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, name},
        {"Default VM has already been initialized.",
         name + ": Default VM has already been initialized."},
        {"", name + ": "},  // an empty message is still a message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message != nullptr ? c.message : "<null>");
        std::unique_ptr<KwServerException> e = GetParam().make(c.message);
        // name is a std::string, so this compares characters; two const char* would compare
        // addresses.
        EXPECT_EQ(e->getClassName(), name);
        if (c.message == nullptr) {
            EXPECT_EQ(e->getMessage(), nullptr);
        } else {
            EXPECT_STREQ(e->getMessage(), c.message);
            EXPECT_NE(e->getMessage(), c.message);  // its own copy
        }
        EXPECT_EQ(e->getStackTrace(), nullptr);
        EXPECT_EQ(e->toString(), c.expected);
    }
}

TEST_P(KwServerExceptionKindTest, CloneIsOfTheSameClassAndOutlivesItsSource) {
    const std::string expectedText = std::string(GetParam().className) + ": boom";
    std::unique_ptr<KwServerException> source = GetParam().make("boom");
    source->setStackTrace("at A\nat B");
    // Makes the source store a display text, so that the clone has all three texts to carry.
    source->toString();

    std::unique_ptr<KwServerException> clone(source->clone());
    // typeid of a reference to a polymorphic class gives the class of the object itself, so a
    // clone sliced to a base class would be noticed.
    const KwServerException& cloneRef = *clone;
    const KwServerException& sourceRef = *source;
    EXPECT_EQ(typeid(cloneRef), typeid(sourceRef));
    // Different addresses mean separate storage. This must come before source.reset(), while both
    // objects still hold their blocks.
    EXPECT_NE(clone->getMessage(), source->getMessage());
    EXPECT_NE(clone->getStackTrace(), source->getStackTrace());
    EXPECT_NE(clone->toString(), source->toString());

    // From here on a clone that shared storage with its source would be reading freed memory.
    source.reset();
    EXPECT_STREQ(clone->getMessage(), "boom");
    EXPECT_STREQ(clone->getStackTrace(), "at A\nat B");
    EXPECT_EQ(clone->toString(), expectedText);
}

template <typename T>
ExceptionKind kindOf(const char* className) {
    // The lambda captures nothing, as T alone selects the class. className is kept as a bare
    // pointer, so it must outlive the parameter list, as string literals do.
    return {className, [](const char* message) { return std::make_unique<T>(message); }};
}

INSTANTIATE_TEST_SUITE_P(
    Classes, KwServerExceptionKindTest,
    ::testing::Values(kindOf<KwServerJniSupportException>("KwServerJniSupportException"),
                      kindOf<KwServerIllegalArgumentException>("KwServerIllegalArgumentException"),
                      kindOf<KwServerJniClassCastException>("KwServerJniClassCastException")),
    [](const ::testing::TestParamInfo<ExceptionKind>& info) { return info.param.className; });

struct CopyKind {
    const char* name;
    // Both ways of copying fit this signature, so one test body covers the copy constructor and
    // the assignment.
    std::function<std::unique_ptr<KwServerJniSupportException>(const KwServerJniSupportException&)>
        copy;
};

// Names the case in failure messages.
void PrintTo(const CopyKind& c, std::ostream* os) {
    *os << c.name;
}

class KwServerExceptionCopyTest : public ::testing::TestWithParam<CopyKind> {};

TEST_P(KwServerExceptionCopyTest, CopyCarriesTheStoredTextsInItsOwnStorage) {
    auto source = std::make_unique<KwServerJniSupportException>("first");
    source->toString();
    // The display text is now older than the message: a copy must take the
    // stored text, not compose a new one.
    source->setMessage("second");
    source->setStackTrace("trace");

    std::unique_ptr<KwServerJniSupportException> copy = GetParam().copy(*source);
    EXPECT_NE(copy->toString(), source->toString());
    EXPECT_NE(copy->getMessage(), source->getMessage());
    EXPECT_NE(copy->getStackTrace(), source->getStackTrace());

    source.reset();
    // The stored text comes across as it was: "first" from the early toString, although the copied
    // message is already "second".
    EXPECT_STREQ(copy->toString(), "KwServerJniSupportException: first");
    EXPECT_STREQ(copy->getMessage(), "second");
    EXPECT_STREQ(copy->getStackTrace(), "trace");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KwServerExceptionCopyTest,
    ::testing::Values(CopyKind{"CopyConstructor",
                               [](const KwServerJniSupportException& source) {
                                   return std::make_unique<KwServerJniSupportException>(source);
                               }},
                      CopyKind{"Assignment",
                               [](const KwServerJniSupportException& source) {
                                   // The target starts with three texts of its own, so the
                                   // assignment has to replace each of them and not just fill
                                   // empty ones.
                                   auto target =
                                       std::make_unique<KwServerJniSupportException>("old message");
                                   target->setStackTrace("old trace");
                                   target->toString();
                                   *target = source;
                                   return target;
                               }}),
    [](const ::testing::TestParamInfo<CopyKind>& info) { return info.param.name; });

TEST(KwServerExceptionTest, AssigningEmptyTextsClearsTheTarget) {
    KwServerIllegalArgumentException target("message");
    target.setStackTrace("trace");
    target.toString();
    // The temporary has no message, stack trace or display text. Those nulls must overwrite the
    // target's texts, after which toString composes the bare class name.
    target = KwServerIllegalArgumentException(nullptr);
    EXPECT_EQ(target.getMessage(), nullptr);
    EXPECT_EQ(target.getStackTrace(), nullptr);
    EXPECT_STREQ(target.toString(), "KwServerIllegalArgumentException");
}

TEST(KwServerExceptionTest, DisplayTextIsComposedOnceUntilItIsReset) {
    KwServerIllegalArgumentException e("first");
    EXPECT_STREQ(e.toString(), "KwServerIllegalArgumentException: first");
    e.setMessage("second");
    EXPECT_STREQ(e.toString(), "KwServerIllegalArgumentException: first");
    // A null drops the stored text, so the next toString composes again from the current message,
    // "second".
    e.setToString(nullptr);
    EXPECT_STREQ(e.toString(), "KwServerIllegalArgumentException: second");
    e.setToString("custom");
    EXPECT_STREQ(e.toString(), "custom");
    e.setMessage(nullptr);
    // Without this reset toString would still return "custom", as changing the message leaves the
    // stored text alone.
    e.setToString(nullptr);
    EXPECT_STREQ(e.toString(), "KwServerIllegalArgumentException");
}

TEST(KwServerExceptionTest, TextsSurviveBeingReplacedByThemselves) {
    KwServerJniClassCastException e("message");
    e.setStackTrace("trace");
    e.toString();

    // The alias makes the next line a self-assignment without spelling out e = e, which some
    // compilers warn about.
    const KwServerJniClassCastException& alias = e;
    e = alias;
    // The argument points into the very text being replaced: a setter that freed the old text
    // before copying the new one would read freed memory.
    e.setMessage(e.getMessage());
    e.setStackTrace(e.getStackTrace());
    e.setToString(e.toString());

    EXPECT_STREQ(e.getMessage(), "message");
    EXPECT_STREQ(e.getStackTrace(), "trace");
    EXPECT_STREQ(e.toString(), "KwServerJniClassCastException: message");
}

// A subclass that supplies its own name and message, as exceptions carrying
// a Java throwable do.
class RemoteFailure : public KwServerJniSupportException {
public:
    // The stored message is null while getMessage returns a text, so the result of toString shows
    // which of the two it used.
    RemoteFailure() : KwServerJniSupportException(nullptr) {}
    // Needed in each subclass: the inherited clone would produce a KwServerJniSupportException and
    // lose the overrides.
    RemoteFailure* clone() const override { return new RemoteFailure(*this); }
    const char* getClassName() override { return "RemoteFailure"; }
    const char* getMessage() override { return "remote message"; }
    void reinit(const char* toString, const char* message, const char* stackTrace) {
        _init(toString, message, stackTrace);
    }
};

TEST(KwServerExceptionTest, ToStringAsksTheSubclassForNameAndMessage) {
    RemoteFailure e;
    EXPECT_STREQ(e.toString(), "RemoteFailure: remote message");
}

TEST(KwServerExceptionTest, InitReplacesAllThreeTexts) {
    RemoteFailure e;
    e.reinit("shown", "stored", "trace");
    EXPECT_STREQ(e.toString(), "shown");
    // The qualified call bypasses the override, which answers "remote message" whatever is stored,
    // and reads the base's own text.
    EXPECT_STREQ(e.KwServerException::getMessage(), "stored");
    EXPECT_STREQ(e.getStackTrace(), "trace");

    e.reinit(nullptr, nullptr, nullptr);
    EXPECT_EQ(e.KwServerException::getMessage(), nullptr);
    EXPECT_EQ(e.getStackTrace(), nullptr);
    // With no display text stored, toString composes one through the overrides, so the null
    // message does not show.
    EXPECT_STREQ(e.toString(), "RemoteFailure: remote message");
}

TEST(KwServerExceptionTest, ThrownByValueAndCaughtThroughItsBases) {
    try {
        throw KwServerJniClassCastException("wrong type");
    } catch (KwServerJniSupportException& e) {
        EXPECT_STREQ(e.toString(), "KwServerJniClassCastException: wrong type");
    }
    try {
        // The handler's type is abstract, so it can only catch by reference; the object keeps its
        // own class and answers with that class's name.
        throw KwServerIllegalArgumentException("bad");
    } catch (KwServerException& e) {
        EXPECT_STREQ(e.getClassName(), "KwServerIllegalArgumentException");
        EXPECT_STREQ(e.getMessage(), "bad");
    }
}

// Pool functions that count what goes through the pool and can be made to
// throw once.
bool failNextAllocation = false;
// Counts the blocks handed out and does not fall on release; liveBlocks holds the addresses that
// are still out.
int poolAllocations = 0;
std::set<void*> liveBlocks;

void* guardedNew(unsigned int size) {
    // The flag is cleared before the throw, so each setting fails exactly one request and the next
    // one succeeds.
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    ++poolAllocations;
    void* p = std::malloc(size);
    liveBlocks.insert(p);
    return p;
}

void guardedDelete(void* p) {
    // erase returns 0 for an address the pool did not hand out or has already taken back. ASSERT
    // then returns from this function, so such a block never reaches free.
    ASSERT_EQ(liveBlocks.erase(p), 1u) << "block not from the pool";
    std::free(p);
}

class KwServerExceptionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        failNextAllocation = false;
        poolAllocations = 0;
        liveBlocks.clear();
        // Only the array pair is guarded, so poolAllocations counts array requests alone.
        KwPool::setAllocators(nullptr, nullptr, guardedNew, guardedDelete);
    }
    void TearDown() override {
        KwPool::setAllocators(nullptr, nullptr, nullptr, nullptr);
        failNextAllocation = false;
    }
};

// Message and stack trace stay on the global heap, the display text goes
// through the pool, and each is released where it came from.
TEST_F(KwServerExceptionPoolTest, OnlyTheDisplayTextUsesThePool) {
    {
        KwServerJniSupportException e("message");
        e.setStackTrace("trace");
        EXPECT_EQ(poolAllocations, 0);
        e.toString();
        EXPECT_EQ(poolAllocations, 1);
        KwServerJniSupportException copy(e);
        // The copy duplicates the stored display text into a second block, without a toString call
        // of its own.
        EXPECT_EQ(poolAllocations, 2);
    }
    // Read after the inner scope, whose end destroys both exceptions and so returns their blocks
    // while guardedDelete is still installed.
    EXPECT_TRUE(liveBlocks.empty());
}

TEST_F(KwServerExceptionPoolTest, FailedCopiesLeakNothingAndLeaveTargetsUnchanged) {
    {
        KwServerJniSupportException source("message");
        source.setStackTrace("trace");
        source.toString();
        KwServerJniSupportException target("target message");
        target.toString();

        // Set anew before each attempt, because guardedNew clears it when it throws. The source's
        // display text is what makes each copy ask the pool for a block.
        failNextAllocation = true;
        EXPECT_THROW(KwServerJniSupportException copy(source), std::bad_alloc);
        failNextAllocation = true;
        // The unique_ptr would own the clone if no exception came, so a failing test does not leak
        // it as well.
        EXPECT_THROW(std::unique_ptr<KwServerException>(source.clone()), std::bad_alloc);
        failNextAllocation = true;
        EXPECT_THROW(target = source, std::bad_alloc);
        // The failed assignment must not have taken over any part of the source: the old message,
        // the missing stack trace and the old display text are all still there.
        EXPECT_STREQ(target.getMessage(), "target message");
        EXPECT_EQ(target.getStackTrace(), nullptr);
        EXPECT_STREQ(target.toString(), "KwServerJniSupportException: target message");

        KwServerJniSupportException fresh("fresh");
        failNextAllocation = true;
        // fresh has no display text yet, so this call needs a block and fails. Nothing may be
        // stored by it: the next call composes the text from the start and succeeds.
        EXPECT_THROW(fresh.toString(), std::bad_alloc);
        EXPECT_STREQ(fresh.toString(), "KwServerJniSupportException: fresh");
    }
    EXPECT_TRUE(liveBlocks.empty());
}

}  // namespace
