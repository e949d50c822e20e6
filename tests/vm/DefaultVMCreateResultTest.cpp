// Why the default VM could not be created: "Can't create Java VM." stays the
// message, and the result of JNI_CreateJavaVM is there for the host to read.

#include "KwTestSupport.h"

#include "KwJvm.h"
#include "KwServerJniSupportException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using kwtest::messageOf;

namespace {

const char CANNOT_CREATE[] = "Can't create Java VM.";

std::string failedCreation() {
    return messageOf<KwServerJniSupportException>([] { KwJvm jvm = KwJvm::getDefaultVM(); });
}

}  // namespace

#if KW_JDK == KW_JDK_12

// Blocks the VM refuses before it starts, one after the other. (HotSpot lets
// a process try again after such a failure, but the VM it then makes keeps
// settings of the failed attempt: a host fixes its options and starts anew.)
TEST(DefaultVMCreateResult, RefusedBlocksGiveTheVMsReason) {
    struct Case {
        const char* what;
        jint version;
        const char* option;
        jint expected;
        const char* name;
    };
    const Case cases[] = {
        {"an option with a bad value", JNI_VERSION_1_2, "-Xmx1q", JNI_EINVAL, "JNI_EINVAL"},
        {"an unknown -XX option", JNI_VERSION_1_2, "-XX:NoSuchFlag=1", JNI_EINVAL, "JNI_EINVAL"},
        // HotSpot's code for an unknown option of its own kind.
        {"an unrecognized option", JNI_VERSION_1_2, "-Xbogus", JNI_ERR, "JNI_ERR"},
        {"a version the VM does not know", 0x00010099, nullptr, JNI_EVERSION, "JNI_EVERSION"},
    };
    EXPECT_EQ(KwJvm::getCreateJavaVMResult(), JNI_OK);  // before any creation
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JavaVMOption option{const_cast<char*>(c.option), nullptr};
        JavaVMInitArgs args;
        args.version = c.version;
        args.nOptions = c.option != nullptr ? 1 : 0;
        args.options = c.option != nullptr ? &option : nullptr;
        args.ignoreUnrecognized = JNI_FALSE;
        KwJvm::setDefaultVMInitArgs(&args);

        EXPECT_EQ(failedCreation(), CANNOT_CREATE);
        EXPECT_EQ(KwJvm::getCreateJavaVMResult(), c.expected);
        EXPECT_THAT(KwJvm::describeJniResult(KwJvm::getCreateJavaVMResult()),
                    ::testing::StartsWith(c.name));
    }
}

#endif

TEST(DefaultVMCreateResult, ASuccessAfterAFailureResetsTheResult) {
    KwJvm::setDefaultVMClassPath(kwtest::classPath());
    kwtest::record().failCreates = 1;  // refused with JNI_ERR, before the VM sees it
    EXPECT_EQ(failedCreation(), CANNOT_CREATE);
    EXPECT_EQ(KwJvm::getCreateJavaVMResult(), JNI_ERR);

    KwJvm jvm = KwJvm::getDefaultVM();
    EXPECT_EQ(KwJvm::getCreateJavaVMResult(), JNI_OK);
}

// A VM that the host made without telling the library: the library's own
// creation is refused, and the reason says that a VM exists already.
TEST(DefaultVMCreateResult, AVMTheLibraryWasNotGivenIsReportedAsExisting) {
    JNIEnv_* env = nullptr;
    ASSERT_NE(kwtest::createVM(&env), nullptr);
    KwJvm::setDefaultVMClassPath(kwtest::classPath());

    EXPECT_EQ(failedCreation(), CANNOT_CREATE);
    EXPECT_EQ(KwJvm::getCreateJavaVMResult(), JNI_EEXIST);
    EXPECT_STREQ(KwJvm::describeJniResult(JNI_EEXIST),
                 "JNI_EEXIST (a VM exists in this process already)");
}
