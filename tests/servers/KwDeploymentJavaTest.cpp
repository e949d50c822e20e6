// The Java side of servers deployed from jars of their own
// (com.corvellan.server.deploy.KwDeployment), driven through plain JNI: two
// versions side by side, the refusals and what they leave behind, the
// context class loader of every call into a service, closing, and what holds
// an old version's loader.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwServerJavaException.h"
#include "KwServiceJavaException.h"
#include "KwWrappedThrowable.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using kwtest::messageOf;

namespace {

// JNI looks classes up by their slashed names. Methods of SERVER are also called on monitored
// servers, so their IDs are looked up on SERVER and JNI dispatches to the object's own class.
const char* const DEPLOYMENT = "com/corvellan/server/deploy/KwDeployment";
const char* const SERVER = "com/corvellan/server/deploy/KwInvocationServer";
const char* const MONITORED = "com/corvellan/server/deploy/KwMonitoredInvocationServer";
// The expected messages, the resource name and the patterns for thread names below spell this name
// out again, so a change here has to be made there too.
const char* const CONFIGURATION = "kwtest-deploy";

// Whether the process has the file open: /proc/self/fd names the file behind
// every descriptor, so that a jar's descriptor shows whoever keeps it.
bool isOpen(const std::string& path) {
    char real[PATH_MAX];
    // The descriptor links name resolved paths, so the path is resolved the same way before the
    // two are compared as text. A path that no longer exists counts as not open.
    if (realpath(path.c_str(), real) == nullptr) {
        return false;
    }
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        // The recorded failure keeps this false from passing for a closed file.
        ADD_FAILURE() << "no /proc/self/fd";
        return false;
    }
    bool open = false;
    // The entries "." and ".." are no links: readlink returns -1 for them and the length test
    // skips them. A descriptor whose file was since deleted or replaced reads with " (deleted)" at
    // its end and no longer matches, so a test has to ask before it replaces the file.
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink writes no terminating null, so the text is built from the returned length.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == real) {
            open = true;
        }
    }
    closedir(fds);
    return open;
}

// The fixture for all tests here. Helpers that return a raw pointer hand the caller a local
// reference, which the tests wrap in a KwLocalRef. Except for deployPending, the helpers that call
// Java methods pass a Java failure to checkForException, which throws it as a native exception. A
// test that gets a server shuts it down first and closes its deployment after.
class Deployment : public kwtest::VMTest {
protected:
    // KwDeployment.deploy: a local reference, or null with the Java failure
    // pending. A null `paths` passes a null array.
    _jobject* deployPending(const char* configuration, const std::vector<const char*>* paths,
                            bool monitored) {
        KwLocalRef<_jclass*> stringClass(env, KwJniUtil::findClass(env, "java/lang/String"));
        // Stays null for null `paths`, so that Java sees a null array and not an empty one; the
        // two are separate refusals below.
        KwLocalRef<_jobjectArray*> array(env, nullptr);
        if (paths != nullptr) {
            array.reset(
                env->NewObjectArray(static_cast<jsize>(paths->size()), stringClass.get(), nullptr));
            for (size_t i = 0; i < paths->size(); ++i) {
                // A null entry becomes a null element, which Java can tell from an empty string.
                // Each path's reference is released at the end of its round, since the array holds
                // the string from then on.
                KwLocalRef<_jstring*> path(env, (*paths)[i] ? javaString((*paths)[i]) : nullptr);
                env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), path.get());
            }
        }
        KwLocalRef<_jstring*> name(env, configuration ? javaString(configuration) : nullptr);
        KwLocalRef<_jclass*> deployment(env, KwJniUtil::findClass(env, DEPLOYMENT));
        _jmethodID* deploy = KwJniUtil::getStaticMethodID(
            env, deployment.get(), "deploy",
            "(Ljava/lang/String;[Ljava/lang/String;Z)Lcom/corvellan/server/deploy/KwDeployment;");
        // The failure is left pending on purpose, for the caller to examine. The caller has to
        // pass it to checkForException before it makes other JNI calls, most of which are not
        // allowed while an exception is pending.
        return env->CallStaticObjectMethod(deployment.get(), deploy, name.get(), array.get(),
                                           static_cast<jboolean>(monitored));
    }

    // A deployment of the configuration kwtest-deploy; a local reference.
    _jobject* deploy(std::vector<const char*> paths, bool monitored = false) {
        // The prefix given to checkForException becomes the first line of the native message, with
        // the Java message after a newline; the refusal tests compare both.
        _jobject* deployment = deployPending(CONFIGURATION, &paths, monitored);
        jvm->checkForException(env, "Deploying failed.", nullptr);
        return deployment;
    }

    // Calls a method of the object's class (an interface's for `className`),
    // with the Java failure thrown as its native exception.
    template <typename... Args>
    _jobject* callObject(_jobject* object, const char* className, const char* method,
                         const char* signature, Args... args) {
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
        _jmethodID* id = KwJniUtil::getMethodID(env, clazz.get(), method, signature);
        // The arguments travel as C varargs, which the compiler does not check against
        // `signature`: callers pass raw references from get(), never a KwLocalRef. The call is
        // virtual, so `className` may name a base class of the object's class.
        _jobject* result = env->CallObjectMethod(object, id, args...);
        // The method's name opens the message, as in "invokeService failed.\n" followed by the
        // Java message; MonitoredDeploymentsMarkAFailingServiceFailed relies on that text.
        jvm->checkForException(env, method, " failed.", nullptr);
        return result;
    }
    // The counterpart of callObject for void methods, as JNI has a call function for each kind of
    // result. With no result to show a failure, the exception check is the only sign of one.
    template <typename... Args>
    void callVoid(_jobject* object, const char* className, const char* method,
                  const char* signature, Args... args) {
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
        _jmethodID* id = KwJniUtil::getMethodID(env, clazz.get(), method, signature);
        env->CallVoidMethod(object, id, args...);
        jvm->checkForException(env, method, " failed.", nullptr);
    }

    _jobject* server(_jobject* deployment) {
        return callObject(deployment, DEPLOYMENT, "getServer",
                          "()Lcom/corvellan/server/deploy/KwInvocationServer;");
    }
    _jobject* loaderOf(_jobject* deployment) {
        return callObject(deployment, DEPLOYMENT, "getClassLoader", "()Ljava/lang/ClassLoader;");
    }
    void close(_jobject* deployment) { callVoid(deployment, DEPLOYMENT, "close", "()V"); }
    void shutdown(_jobject* server) { callVoid(server, SERVER, "shutdown", "()V"); }
    // Resets one service by its name; the other services of the server are not named in the call.
    void reset(_jobject* server, const char* service) {
        KwLocalRef<_jstring*> name(env, javaString(service));
        callVoid(server, SERVER, "resetService", "(Ljava/lang/String;)V", name.get());
    }

    // The String[] a service returns.
    std::vector<std::string> invoke(_jobject* server, const char* service,
                                    std::vector<const char*> arguments = {}) {
        KwLocalRef<_jclass*> stringClass(env, KwJniUtil::findClass(env, "java/lang/String"));
        // A String[] is passed where the signature asks for Object[], which Java allows because
        // its arrays are covariant. With no arguments the array is empty, not null.
        KwLocalRef<_jobjectArray*> array(
            env,
            env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass.get(), nullptr));
        for (size_t i = 0; i < arguments.size(); ++i) {
            KwLocalRef<_jstring*> argument(env, javaString(arguments[i]));
            env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), argument.get());
        }
        KwLocalRef<_jstring*> name(env, javaString(service));
        KwLocalRef<_jobject*> result(
            env, callObject(server, SERVER, "invokeService",
                            "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;", name.get(),
                            array.get()));
        std::vector<std::string> texts;
        // The cast is unchecked, so this helper is only for services that return a String[] or
        // null; null gives an empty vector.
        auto* strings = static_cast<_jobjectArray*>(result.get());
        for (jsize i = 0; strings != nullptr && i < env->GetArrayLength(strings); ++i) {
            // Released in each round, so that a long result does not pile up local references.
            KwLocalRef<_jstring*> text(
                env, static_cast<_jstring*>(env->GetObjectArrayElement(strings, i)));
            texts.push_back(chars(text.get()));
        }
        return texts;
    }

    // What KwDeployment.describeHolders tells of a loader: a line for each thread that holds it,
    // parted by newlines with none at the end, and the empty text when no thread does or the
    // loader is null.
    std::string holders(_jobject* loader) {
        KwLocalRef<_jclass*> deployment(env, KwJniUtil::findClass(env, DEPLOYMENT));
        _jmethodID* describe =
            KwJniUtil::getStaticMethodID(env, deployment.get(), "describeHolders",
                                         "(Ljava/lang/ClassLoader;)Ljava/lang/String;");
        KwLocalRef<_jstring*> text(env, static_cast<_jstring*>(env->CallStaticObjectMethod(
                                            deployment.get(), describe, loader)));
        jvm->checkForException(env, "describeHolders failed.", nullptr);
        return chars(text.get());
    }

    // A class by its dotted name, loaded by `loader` (the class path's for null).
    _jclass* loadClass(_jobject* loader, const char* name) {
        // The two ways want different spellings: JNI's lookup takes slashes, as in
        // kwtest/servers/ContextLoaderService, and ClassLoader.loadClass takes dots, as in
        // kwtest.deploy.VersionService. The caller passes the one that fits its loader.
        if (loader == nullptr) {
            return KwJniUtil::findClass(env, name);
        }
        KwLocalRef<_jstring*> text(env, javaString(name));
        return static_cast<_jclass*>(callObject(loader, "java/lang/ClassLoader", "loadClass",
                                                "(Ljava/lang/String;)Ljava/lang/Class;",
                                                text.get()));
    }
    // Calls a static method without parameters on exactly the class given. Two versions of a class
    // have separate static state, so the caller has to load the class from the loader it asks
    // about.
    std::string callStaticString(_jclass* clazz, const char* method) {
        _jmethodID* id = KwJniUtil::getStaticMethodID(env, clazz, method, "()Ljava/lang/String;");
        KwLocalRef<_jstring*> text(env,
                                   static_cast<_jstring*>(env->CallStaticObjectMethod(clazz, id)));
        jvm->checkForException(env, method, " failed.", nullptr);
        return chars(text.get());
    }

    // The Java thread object of the calling native thread, through which the context class loader
    // and the thread's name are reached.
    _jobject* currentThread() {
        KwLocalRef<_jclass*> thread(env, KwJniUtil::findClass(env, "java/lang/Thread"));
        _jmethodID* current = KwJniUtil::getStaticMethodID(env, thread.get(), "currentThread",
                                                           "()Ljava/lang/Thread;");
        _jobject* object = env->CallStaticObjectMethod(thread.get(), current);
        jvm->checkForException(env, "currentThread failed.", nullptr);
        return object;
    }
    // A local reference, which is null when the thread has no context class loader.
    _jobject* contextLoader() {
        KwLocalRef<_jobject*> thread(env, currentThread());
        return callObject(thread.get(), "java/lang/Thread", "getContextClassLoader",
                          "()Ljava/lang/ClassLoader;");
    }
    // Changes the calling thread only, and lasts beyond the test: whoever sets a loader has to put
    // the former one back.
    void setContextLoader(_jobject* loader) {
        KwLocalRef<_jobject*> thread(env, currentThread());
        callVoid(thread.get(), "java/lang/Thread", "setContextClassLoader",
                 "(Ljava/lang/ClassLoader;)V", loader);
    }
    std::string currentThreadName() {
        KwLocalRef<_jobject*> thread(env, currentThread());
        KwLocalRef<_jstring*> name(
            env, static_cast<_jstring*>(callObject(thread.get(), "java/lang/Thread", "getName",
                                                   "()Ljava/lang/String;")));
        return chars(name.get());
    }
    // A class loader of no deployment's: a URLClassLoader of no paths.
    _jobject* foreignLoader() {
        KwLocalRef<_jclass*> urlClass(env, KwJniUtil::findClass(env, "java/net/URL"));
        KwLocalRef<_jobjectArray*> urls(env, env->NewObjectArray(0, urlClass.get(), nullptr));
        KwLocalRef<_jclass*> loaderClass(env, KwJniUtil::findClass(env, "java/net/URLClassLoader"));
        _jmethodID* make = KwJniUtil::getMethodID(env, loaderClass.get(), "<init>",
                                                  "([Ljava/net/URL;Ljava/lang/ClassLoader;)V");
        // The null parent leaves only the VM's bootstrap loader behind this one. With the default
        // parent it would find the class path's configurations, and a server that wrongly used the
        // caller's loader could go unnoticed.
        _jobject* loader = env->NewObject(loaderClass.get(), make, urls.get(), nullptr);
        jvm->checkForException(env, "Making a loader failed.", nullptr);
        return loader;
    }
    // True for subclasses as well, and JNI also answers true for a null reference, so the object
    // must not be null.
    bool isInstance(_jobject* object, const char* className) {
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
        return env->IsInstanceOf(object, clazz.get());
    }
    // Reads a property of the whole VM. That reaches what a deployed class recorded there even
    // when the deployment was refused and the test has no loader to ask.
    std::string systemProperty(const char* name) {
        KwLocalRef<_jstring*> key(env, javaString(name));
        KwLocalRef<_jstring*> value(env, jvm->getSystemProperty(env, key.get()));
        return chars(value.get());
    }
};

}  // namespace

// Each version answers its own, beside the others, from classes of the same
// names that are on no class path; the bundled classes serve them all.
TEST_F(Deployment, VersionsRunSideBySide) {
    // Looked up with plain JNI because the miss is what the test wants. If the class were on the
    // class path, a server could answer from that copy and the checks below would prove little.
    KwLocalRef<_jclass*> onClassPath(env, env->FindClass("kwtest/deploy/VersionService"));
    EXPECT_EQ(onClassPath.get(), nullptr) << "a deployed class is on the tests' class path";
    // The failed lookup leaves a Java exception pending, which has to be cleared before the next
    // JNI call.
    env->ExceptionClear();

    const struct {
        const char* path;
        const char* version;
    } versions[] = {
        {KW_TEST_DEPLOY_V1_JAR, "1"},
        {KW_TEST_DEPLOY_V2_JAR, "2"},
        {KW_TEST_DEPLOY_FOLDER, "folder"},
    };
    for (bool monitored : {false, true}) {
        SCOPED_TRACE(monitored ? "monitored" : "plain");
        // All three are deployed before the first is called. Deploying and calling them one at a
        // time would not show that a later deployment leaves the earlier ones undisturbed.
        KwLocalRef<_jobject*> deployments[3] = {
            {env, deploy({versions[0].path}, monitored)},
            {env, deploy({versions[1].path}, monitored)},
            {env, deploy({versions[2].path}, monitored)},
        };
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(versions[i].path);
            KwLocalRef<_jobject*> s(env, server(deployments[i].get()));
            // Checked in both directions: a plain deployment must not give a monitored server
            // either.
            EXPECT_EQ(isInstance(s.get(), MONITORED), monitored);
            EXPECT_EQ(invoke(s.get(), "version"), std::vector<std::string>{versions[i].version});
            EXPECT_EQ(invoke(s.get(), "text"),
                      (std::vector<std::string>{"deployed text",
                                                std::string("of version ") + versions[i].version}));
            EXPECT_EQ(invoke(s.get(), "echo", {"a", "b"}), (std::vector<std::string>{"a", "b"}));
            KwLocalRef<_jobject*> loader(env, loaderOf(deployments[i].get()));
            KwLocalRef<_jclass*> version(env,
                                         loadClass(loader.get(), "kwtest.deploy.VersionService"));
            // Loading through a loader can also yield a parent's class, so the class itself is
            // asked which loader defined it. IsSameObject makes the comparison, because two
            // references to one object may differ as pointers.
            KwLocalRef<_jobject*> versionLoader(
                env, callObject(version.get(), "java/lang/Class", "getClassLoader",
                                "()Ljava/lang/ClassLoader;"));
            EXPECT_TRUE(env->IsSameObject(versionLoader.get(), loader.get()));
        }
        // Both kinds deploy from the same paths, so the plain servers are gone before the
        // monitored round begins.
        for (KwLocalRef<_jobject*>& deployment : deployments) {
            KwLocalRef<_jobject*> s(env, server(deployment.get()));
            shutdown(s.get());
            close(deployment.get());
        }
    }
}

// The paths are searched in their order: the first that has a class serves it.
TEST_F(Deployment, TheFirstPathThatHasAClassServesIt) {
    // The first two rows hold the same jars in opposite orders, so only the order can explain the
    // different answers. In the third the first path has neither this configuration nor the class,
    // and the search goes on to the folder.
    const struct {
        std::vector<const char*> paths;
        const char* version;
    } orders[] = {
        {{KW_TEST_DEPLOY_V2_JAR, KW_TEST_DEPLOY_V1_JAR}, "2"},
        {{KW_TEST_DEPLOY_V1_JAR, KW_TEST_DEPLOY_V2_JAR}, "1"},
        {{KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR, KW_TEST_DEPLOY_FOLDER}, "folder"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.paths[0]);
        KwLocalRef<_jobject*> deployment(env, deploy(order.paths));
        KwLocalRef<_jobject*> s(env, server(deployment.get()));
        EXPECT_EQ(invoke(s.get(), "version"), std::vector<std::string>{order.version});
        shutdown(s.get());
        close(deployment.get());
    }
}

namespace {

// One deployment that must be refused, and how. The C strings are borrowed and have to outlive the
// test run, so the table uses literals and the constant MISSING.
struct Refusal {
    const char* what;
    const char* configuration;
    // Passes a null array in place of `paths`, which is then left empty.
    bool nullArray;
    std::vector<const char*> paths;
    // The Java message starts with it.
    std::string message;
    // The source chain, "class: message" each; a trailing "*" matches any end.
    std::vector<std::string> sources;
    // A failure of a service's initialisation, which a monitored server
    // meets in the background instead (MonitoredDeploymentsMarkAFailingServiceFailed).
    bool inInitialization = false;
};

// GoogleTest finds this by the argument's namespace and uses it to show the parameter; without it
// the struct would be printed as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.what;
}

// At namespace scope because a Refusal keeps only the pointer from c_str(): a local string in
// refusals() would be gone before the tests run.
const std::string MISSING = "/nonexistent/kwtest-deploy.jar";

// The table of refused deployments, with its messages put together from shared pieces. A null name
// gives "Invalid configuration name null: a configuration name is made of ...", while an empty one
// is shown as two quotes. Paths are numbered from 1, so a null after one good jar is "Deployment
// path 2". An empty last list means that the exception must have no source at all.
std::vector<Refusal> refusals() {
    const std::string name = "Invalid configuration name ";
    const std::string rule =
        ": a configuration name is made of ASCII letters, digits, '.', '_' and '-'.";
    const std::string noPaths =
        "No paths to deploy configuration kwtest-deploy from: a deployment needs at least one jar "
        "file or class folder.";
    // The text file's message goes on with a colon and the zip reader's own words, of which only
    // the start is fixed here. The device's message ends with a period and has no source, as
    // nothing tried to read it.
    const std::string neither = " is neither a class folder nor a jar or zip file";
    // Ends in the middle of the resource's name; each case adds its file name and the paths
    // searched, parted by ", ".
    const std::string unknown = ": there is no resource META-INF/kwserver/";
    return {
        {"null configuration", nullptr, false, {KW_TEST_DEPLOY_V1_JAR}, name + "null" + rule, {}},
        {"empty configuration", "", false, {KW_TEST_DEPLOY_V1_JAR}, name + "\"\"" + rule, {}},
        {"configuration outside its folder",
         "../kwtest-deploy",
         false,
         {KW_TEST_DEPLOY_V1_JAR},
         name + "\"../kwtest-deploy\"" + rule,
         {}},
        {"null paths", CONFIGURATION, true, {}, noPaths, {}},
        {"no paths", CONFIGURATION, false, {}, noPaths, {}},
        {"null path",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_V1_JAR, nullptr},
         "Deployment path 2 of configuration kwtest-deploy is null.",
         {}},
        {"empty path",
         CONFIGURATION,
         false,
         {""},
         "Deployment path 1 of configuration kwtest-deploy is empty.",
         {}},
        {"missing path",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_V1_JAR, MISSING.c_str()},
         "Deployment path " + MISSING + " does not exist.",
         {}},
        {"text file",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_NOT_A_JAR},
         std::string("Deployment path ") + KW_TEST_DEPLOY_NOT_A_JAR + neither + ": ",
         {"java.util.zip.ZipException: *"}},
        // Never opened: opening a pipe would wait for a writer.
        {"device",
         CONFIGURATION,
         false,
         {"/dev/null"},
         "Deployment path /dev/null" + neither + ".",
         {}},
        {"unknown configuration",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR},
         std::string("Unknown configuration kwtest-deploy") + unknown +
             "kwtest-deploy.properties in the deployment " +
             KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR + ".",
         {}},
        {"configuration in no path",
         "kwtest-nosuch",
         false,
         {KW_TEST_DEPLOY_V1_JAR, KW_TEST_DEPLOY_FOLDER},
         std::string("Unknown configuration kwtest-nosuch") + unknown +
             "kwtest-nosuch.properties in the deployment " + KW_TEST_DEPLOY_V1_JAR + ", " +
             KW_TEST_DEPLOY_FOLDER + ".",
         {}},
        // The class path has "default" (the bundled jar) and "kwtest" (the
        // fixtures): a deployment never takes them.
        {"the class path's configuration",
         "default",
         false,
         {KW_TEST_DEPLOY_V1_JAR},
         std::string("Unknown configuration default") + unknown +
             "default.properties in the deployment " + KW_TEST_DEPLOY_V1_JAR + ".",
         {}},
        {"the fixtures' configuration",
         "kwtest",
         false,
         {KW_TEST_DEPLOY_V1_JAR},
         std::string("Unknown configuration kwtest") + unknown +
             "kwtest.properties in the deployment " + KW_TEST_DEPLOY_V1_JAR + ".",
         {}},
        {"missing class",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_MISSING_CLASS_JAR},
         "Service missing of configuration kwtest-deploy: class "
         "kwtest.deploy.missing.AbsentService "
         "cannot be loaded: java.lang.ClassNotFoundException: kwtest.deploy.missing.AbsentService",
         {"java.lang.ClassNotFoundException: kwtest.deploy.missing.AbsentService"}},
        {"failing initialisation",
         CONFIGURATION,
         false,
         {KW_TEST_DEPLOY_FAILING_INIT_JAR},
         "Service failingInit of configuration kwtest-deploy failed to initialize: initialization "
         "refused",
         {"java.lang.IllegalStateException: initialization refused",
          "java.io.IOException: the cause of the refusal"},
         true},
    };
}

// Joins the deployment helpers with a parameter, so that each refusal runs as a test of its own.
class DeploymentRefusal : public Deployment, public ::testing::WithParamInterface<Refusal> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, DeploymentRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "null configuration" becomes "null_configuration". The
                             // names have to stay distinct after the replacement.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can hold.
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Every refusal is a KwServerException that names the path or the cause, with
// the Java chain as its sources, and leaves no jar of the deployment open.
TEST_P(DeploymentRefusal, IsTypedAndLeavesNothingOpen) {
    const Refusal& refusal = GetParam();
    for (bool monitored : {false, true}) {
        SCOPED_TRACE(monitored ? "monitored" : "plain");
        // Here the deployment itself succeeds, so there is no refusal to check.
        if (monitored && refusal.inInitialization) {
            continue;
        }
        KwLocalRef<_jobject*> deployment(
            env, deployPending(refusal.configuration, refusal.nullArray ? nullptr : &refusal.paths,
                               monitored));
        EXPECT_EQ(deployment.get(), nullptr);
        try {
            jvm->checkForException(env, "Deploying failed.", nullptr);
            // Reached only when no Java exception was pending, that is, when the deployment went
            // through.
            ADD_FAILURE() << "deployed";
        } catch (KwServerJavaException& e) {
            // The native type tells only that a server exception crossed over; the class name
            // shows which Java class it was.
            EXPECT_STREQ(e.getClassName(), "com.corvellan.server.base.KwServerException");
            const std::string message = e.getMessage();
            const std::string expected = "Deploying failed.\n" + refusal.message;
            // Compares only the start, since some messages go on with text from the Java library.
            // A message shorter than expected is compared whole and so fails without an
            // out-of-range access.
            EXPECT_EQ(message.substr(0, expected.size()), expected);
            std::vector<std::string> sources;
            // Each call gives a new object that the loop owns. The next source is fetched from the
            // current one before reset deletes it, and a null ends the chain.
            for (std::unique_ptr<KwWrappedThrowable> source(e.getNextSourceThrowable()); source;
                 source.reset(source->getNextSourceThrowable())) {
                sources.push_back(std::string(source->getClassName()) + ": " +
                                  (source->getMessage() ? source->getMessage() : "<null>"));
            }
            // Has to stop the test on a mismatch, because the loop below indexes both lists with
            // the same number.
            ASSERT_EQ(sources.size(), refusal.sources.size()) << message;
            for (size_t i = 0; i < sources.size(); ++i) {
                const std::string& want = refusal.sources[i];
                // For "java.util.zip.ZipException: *" the 28 characters before the star are
                // compared, which fixes the exception's class and leaves its message open.
                if (!want.empty() && want.back() == '*') {
                    EXPECT_EQ(sources[i].substr(0, want.size() - 1),
                              want.substr(0, want.size() - 1));
                } else {
                    EXPECT_EQ(sources[i], want);
                }
            }
        }
        // Looks at every path of the case and not just the offending one: a good jar listed before
        // a missing path must not stay open either.
        for (const char* path : refusal.paths) {
            // Regular files only: the process has /dev/null open anyway.
            if (path != nullptr && std::filesystem::is_regular_file(path)) {
                EXPECT_FALSE(isOpen(path)) << path;
            }
        }
    }
}

// The services initialised before the one that failed are shut down.
TEST_F(Deployment, AFailedInitializationShutsDownWhatItStarted) {
    const std::vector<const char*> paths{KW_TEST_DEPLOY_FAILING_INIT_JAR};
    KwLocalRef<_jobject*> deployment(env, deployPending(CONFIGURATION, &paths, false));
    // Besides checking the type, this takes the pending failure away, which has to happen before
    // the property is read through JNI.
    EXPECT_THROW(jvm->checkForException(env, "Deploying failed.", nullptr), KwServerJavaException);
    // The count is exactly one: the service that had started was shut down, and only once.
    EXPECT_EQ(systemProperty("kwtest.deploy.failing.shutdowns"), "1");
}

// As on the class path, a monitored server's service that fails to
// initialise is FAILED, with what it threw as the source.
TEST_F(Deployment, MonitoredDeploymentsMarkAFailingServiceFailed) {
    // The same jar is refused for a plain server. Here deploying succeeds, because the failure is
    // met on a background thread and shows only when the service is called.
    KwLocalRef<_jobject*> deployment(env, deploy({KW_TEST_DEPLOY_FAILING_INIT_JAR}, true));
    KwLocalRef<_jobject*> s(env, server(deployment.get()));
    // One failed service does not take the others with it: the one configured before it still
    // answers.
    EXPECT_EQ(invoke(s.get(), "beforeFailing"), std::vector<std::string>{"counting"});
    try {
        invoke(s.get(), "failingInit");
        ADD_FAILURE() << "invoked";
    } catch (KwServiceJavaException& e) {
        // The first line is what callObject adds; the second is the Java message, with the state
        // of the service at its end.
        EXPECT_EQ(std::string(e.getMessage()),
                  "invokeService failed.\nService failingInit is not available: FAILED");
        std::unique_ptr<KwWrappedThrowable> source(e.getNextSourceThrowable());
        // Stops the test on null, since the next lines use the source.
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source->getClassName(), "java.lang.IllegalStateException");
        EXPECT_STREQ(source->getMessage(), "initialization refused");
    }
    shutdown(s.get());
    close(deployment.get());
    // The shutdown reached the service that had started exactly once, although another one had
    // failed beside it.
    EXPECT_EQ(systemProperty("kwtest.deploy.failing.shutdowns"), "1");
    EXPECT_FALSE(isOpen(KW_TEST_DEPLOY_FAILING_INIT_JAR));
}

// Root reads any file: the refusal of an unreadable one shows only for
// another user.
TEST_F(Deployment, AnUnreadablePathIsRefused) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kwtest-deploy-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A copy, so that taking its permissions away does not touch the jar that the other tests
    // deploy.
    const std::string jar = std::string(folder) + "/unreadable.jar";
    std::filesystem::copy_file(KW_TEST_DEPLOY_V1_JAR, jar);
    std::filesystem::permissions(jar, std::filesystem::perms::none);
    const std::vector<const char*> paths{jar.c_str()};
    KwLocalRef<_jobject*> deployment(env, deployPending(CONFIGURATION, &paths, false));
    EXPECT_EQ(messageOf<KwServerJavaException>(
                  [&] { jvm->checkForException(env, "Deploying failed.", nullptr); }),
              "Deploying failed.\nDeployment path " + jar + " cannot be read.");
    // Works on the unreadable file too, since deleting needs rights on the folder and not on the
    // file.
    std::filesystem::remove_all(folder);
}

namespace {

// A server whose service contextLoader tells what context class loader it saw.
struct ContextKind {
    // Also the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool deployed;
    bool monitored;
};

void PrintTo(const ContextKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Every pairing of where the configuration is found with how the server starts its services: on
// the calling thread for the plain ones, on a pool thread for the monitored ones.
const ContextKind CONTEXT_KINDS[] = {
    {"DeployedPlain", true, false},
    {"DeployedMonitored", true, true},
    {"ClassPathPlain", false, false},
    {"ClassPathMonitored", false, true},
};

class ContextLoader : public Deployment, public ::testing::WithParamInterface<ContextKind> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Servers, ContextLoader, ::testing::ValuesIn(CONTEXT_KINDS),
                         [](const ::testing::TestParamInfo<ContextKind>& info) {
                             return std::string(info.param.name);
                         });

// Every call into a service (its constructor, initialize, invoke, reset,
// shutdown), on the calling thread or the pool's, runs with the loader that
// found the configuration as the context class loader; the caller's own is
// restored after each. The caller's here is a loader of no deployment's,
// which does not find the class path's configuration either.
TEST_P(ContextLoader, IsTheConfigurationsLoaderDuringEveryCall) {
    const ContextKind& kind = GetParam();
    KwLocalRef<_jobject*> original(env, contextLoader());
    KwLocalRef<_jobject*> foreign(env, foreignLoader());
    // Set before the server is made, so that the constructor and initialize calls are covered as
    // well as the later ones.
    setContextLoader(foreign.get());
    auto stillForeign = [&] {
        KwLocalRef<_jobject*> now(env, contextLoader());
        return static_cast<bool>(env->IsSameObject(now.get(), foreign.get()));
    };

    // Both start empty and are filled by the branch taken. The deployment stays null for a server
    // from the class path, which has none to close.
    KwLocalRef<_jobject*> deployment(env, nullptr);
    KwLocalRef<_jobject*> s(env, nullptr);
    if (kind.deployed) {
        deployment.reset(deploy({KW_TEST_DEPLOY_V1_JAR}, kind.monitored));
        s.reset(server(deployment.get()));
    } else {
        KwLocalRef<_jclass*> clazz(env,
                                   KwJniUtil::findClass(env, kind.monitored ? MONITORED : SERVER));
        // The two factories differ in name and in return type, and a JNI signature includes the
        // return type, so each needs its own lookup.
        _jmethodID* factory =
            kind.monitored
                ? KwJniUtil::getStaticMethodID(env, clazz.get(), "createMonitoredInvocationServer",
                                               "(Ljava/lang/String;)Lcom/corvellan/server/deploy/"
                                               "KwMonitoredInvocationServer;")
                : KwJniUtil::getStaticMethodID(
                      env, clazz.get(), "createInvocationServer",
                      "(Ljava/lang/String;)Lcom/corvellan/server/deploy/KwInvocationServer;");
        KwLocalRef<_jstring*> name(env, javaString("kwtest-context"));
        s.reset(env->CallStaticObjectMethod(clazz.get(), factory, name.get()));
        jvm->checkForException(env, "Creating the server failed.", nullptr);
    }
    EXPECT_TRUE(stillForeign()) << "after the server was made";

    // now, constructor, initialize, last reset, the thread that initialised
    std::vector<std::string> seen = invoke(s.get(), "contextLoader");
    // Stops the test when the answer has another length, before the entries are read by index.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "own");
    EXPECT_EQ(seen[1], "own");
    EXPECT_EQ(seen[2], "own");
    // No reset has happened yet. After the reset below the same entry has to be "own", which shows
    // that the value comes from that reset.
    EXPECT_EQ(seen[3], "none");
    // The start of a pool thread's name, such as "kwserver-kwtest-deploy-"; the number after it is
    // left open.
    const std::string pool =
        std::string("kwserver-") + (kind.deployed ? CONFIGURATION : "kwtest-context") + "-";
    if (kind.monitored) {
        EXPECT_EQ(seen[4].substr(0, pool.size()), pool);
    } else {
        // A plain server initialises its services on the thread that makes it, which is the test's
        // own.
        EXPECT_EQ(seen[4], currentThreadName());
    }
    EXPECT_TRUE(stillForeign()) << "after invoke";

    reset(s.get(), "contextLoader");
    EXPECT_TRUE(stillForeign()) << "after reset";
    seen = invoke(s.get(), "contextLoader");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], "own");

    // Null makes loadClass look on the class path, where the service of the other two kinds lives.
    KwLocalRef<_jobject*> loader(env, kind.deployed ? loaderOf(deployment.get()) : nullptr);
    KwLocalRef<_jclass*> service(
        env, loadClass(loader.get(), kind.deployed ? "kwtest.deploy.ContextLoaderService"
                                                   : "kwtest/servers/ContextLoaderService"));
    // Read before and after the shutdown, so that "own" can only come from that call. A stopped
    // server can no longer be asked through invoke, so the service leaves its answer in a static
    // of its class.
    EXPECT_EQ(callStaticString(service.get(), "shutdownAnswer"), "none");
    shutdown(s.get());
    EXPECT_TRUE(stillForeign()) << "after shutdown";
    EXPECT_EQ(callStaticString(service.get(), "shutdownAnswer"), "own");
    if (kind.deployed) {
        close(deployment.get());
    }
    // The thread goes on to run other tests, which would otherwise start with the foreign loader.
    setContextLoader(original.get());
}

// Closing the deployment closes its jar: no descriptor of the process is left
// on it, the loader finds none of its resources any more, and a deployment
// of a new file at the same path runs the new file's classes.
TEST_F(Deployment, CloseClosesTheJar) {
    // The test works on a private copy, because it puts another file in the jar's place later on.
    char folder[] = "/tmp/kwtest-deploy-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string jar = std::string(folder) + "/kwtest-deploy.jar";
    std::filesystem::copy_file(KW_TEST_DEPLOY_V1_JAR, jar);

    KwLocalRef<_jobject*> first(env, deploy({jar.c_str()}));
    KwLocalRef<_jobject*> s(env, server(first.get()));
    EXPECT_EQ(invoke(s.get(), "version"), std::vector<std::string>{"1"});
    // Shows that isOpen sees this jar while it is in use; without it the false after closing would
    // prove nothing.
    EXPECT_TRUE(isOpen(jar));
    KwLocalRef<_jobject*> loader(env, loaderOf(first.get()));
    KwLocalRef<_jstring*> resource(env, javaString("META-INF/kwserver/kwtest-deploy.properties"));
    const char* const getResource = "getResource";
    const char* const signature = "(Ljava/lang/String;)Ljava/net/URL;";
    {
        KwLocalRef<_jobject*> url(env, callObject(loader.get(), "java/lang/ClassLoader",
                                                  getResource, signature, resource.get()));
        // The counterpart of the check after closing: the resource has to be found now for its
        // absence later to mean something.
        EXPECT_NE(url.get(), nullptr);
    }

    shutdown(s.get());
    close(first.get());
    close(first.get());  // only the first has an effect
    // Asked while the original file is still at its path, since a descriptor left on a replaced
    // file would no longer match by name.
    EXPECT_FALSE(isOpen(jar));
    {
        KwLocalRef<_jobject*> url(env, callObject(loader.get(), "java/lang/ClassLoader",
                                                  getResource, signature, resource.get()));
        EXPECT_EQ(url.get(), nullptr);
    }

    // A new file in its place, as a build that replaces a jar makes it.
    const std::string next = std::string(folder) + "/next.jar";
    std::filesystem::copy_file(KW_TEST_DEPLOY_V2_JAR, next);
    // The rename puts a different file at the old path, where copying onto the jar would rewrite
    // the same one. Both names lie in one folder, so it never crosses file systems.
    std::filesystem::rename(next, jar);
    // The references to the first deployment and its loader are still held here, so the answer "2"
    // shows that the new deployment does not reuse the old loader's classes.
    KwLocalRef<_jobject*> second(env, deploy({jar.c_str()}));
    KwLocalRef<_jobject*> t(env, server(second.get()));
    EXPECT_EQ(invoke(t.get(), "version"), std::vector<std::string>{"2"});
    shutdown(t.get());
    close(second.get());
    EXPECT_FALSE(isOpen(jar));
    std::filesystem::remove_all(folder);
}

// A thread that a version's code left running holds that version's loader
// after its server was shut down and the deployment closed: describeHolders
// names it, by its context class loader, its class and the code it runs,
// and names no thread of another version of the same classes.
TEST_F(Deployment, HoldersNameTheThreadsThatPinAVersion) {
    KwLocalRef<_jobject*> one(env, deploy({KW_TEST_DEPLOY_V1_JAR}));
    KwLocalRef<_jobject*> two(env, deploy({KW_TEST_DEPLOY_V2_JAR}));
    KwLocalRef<_jobject*> oneServer(env, server(one.get()));
    KwLocalRef<_jobject*> twoServer(env, server(two.get()));
    KwLocalRef<_jobject*> oneLoader(env, loaderOf(one.get()));
    KwLocalRef<_jobject*> twoLoader(env, loaderOf(two.get()));
    // Neither plain server holds its loader by a thread merely by running, so every line found
    // later comes from a keeper.
    EXPECT_EQ(holders(oneLoader.get()), "");
    EXPECT_EQ(holders(nullptr), "");

    // The service answers with its thread's name. The numbers count within a version: version 1
    // reaches 2 while version 2 begins again at 1, as each loader has its own copy of the class
    // and its counter.
    EXPECT_EQ(invoke(oneServer.get(), "keeper"),
              std::vector<std::string>{"kwtest-deploy keeper 1 of version 1"});
    // With this argument the thread is of a class from the jar and is named for that; without it
    // the thread is found by its context class loader.
    EXPECT_EQ(invoke(oneServer.get(), "keeper", {"subclass"}),
              std::vector<std::string>{"kwtest-deploy keeper 2 of version 1"});
    EXPECT_EQ(invoke(twoServer.get(), "keeper", {"subclass"}),
              std::vector<std::string>{"kwtest-deploy keeper 1 of version 2"});
    // Only version 1 is stopped. Its threads must still be found after that, while version 2 is
    // examined with its server running.
    shutdown(oneServer.get());
    close(one.get());

    // The number at the end of a lambda's method name is the Java compiler's choice, so any digits
    // will do.
    const std::string runs = "it runs kwtest\\.deploy\\.KeeperService\\.lambda\\$invoke\\$[0-9]+";
    const std::regex oneHolders(
        "thread \"kwtest-deploy keeper 1 of version 1\" \\(id [0-9]+, not a daemon\\): "
        "its context class loader is the loader; " +
        runs +
        "\n"
        "thread \"kwtest-deploy keeper 2 of version 1\" \\(id [0-9]+, not a daemon\\): "
        "it is a kwtest\\.deploy\\.KeeperService\\$KeeperThread of the loader; " +
        runs);
    const std::string oneText = holders(oneLoader.get());
    // The whole text has to match, two lines in this order, so that an extra line for a thread of
    // version 2 fails the test.
    EXPECT_TRUE(std::regex_match(oneText, oneHolders)) << oneText;
    const std::regex twoHolders(
        "thread \"kwtest-deploy keeper 1 of version 2\" \\(id [0-9]+, not a daemon\\): "
        "it is a kwtest\\.deploy\\.KeeperService\\$KeeperThread of the loader; " +
        runs);
    const std::string twoText = holders(twoLoader.get());
    EXPECT_TRUE(std::regex_match(twoText, twoHolders)) << twoText;

    // Released through the service while its server runs, and through the
    // class once it is closed; each returns when its threads have ended.
    EXPECT_EQ(invoke(twoServer.get(), "releaseKeeper"), std::vector<std::string>{"released 1"});
    EXPECT_EQ(holders(twoLoader.get()), "");
    // Works although the loader is closed, because the class was loaded before and needs nothing
    // more from the jar.
    KwLocalRef<_jclass*> keeper(env, loadClass(oneLoader.get(), "kwtest.deploy.KeeperService"));
    _jmethodID* release = KwJniUtil::getStaticMethodID(env, keeper.get(), "release", "()I");
    // Calls the static method directly, as version 1 has no running server left. It returns the
    // number of threads it ended, the two keepers started above.
    EXPECT_EQ(env->CallStaticIntMethod(keeper.get(), release), 2);
    jvm->checkForException(env, "release failed.", nullptr);
    EXPECT_EQ(holders(oneLoader.get()), "");
    shutdown(twoServer.get());
    close(two.get());
}

// A monitored server's pool threads hold its loader while it runs, and have
// ended when its shutdown returns.
TEST_F(Deployment, AMonitoredServersPoolHoldsTheLoaderUntilItsShutdown) {
    KwLocalRef<_jobject*> deployment(env, deploy({KW_TEST_DEPLOY_V1_JAR}, true));
    KwLocalRef<_jobject*> s(env, server(deployment.get()));
    KwLocalRef<_jobject*> loader(env, loaderOf(deployment.get()));
    reset(s.get(), "version");  // runs on the pool, which keeps the thread for 10 s
    const std::string running = holders(loader.get());
    // Searches instead of matching the whole text, since the pool may have more threads than this
    // one. The line breaks or text ends at both sides still make it a full line, so the thread
    // runs none of the deployment's code at that moment.
    EXPECT_TRUE(
        std::regex_search(running, std::regex("(^|\n)thread \"kwserver-kwtest-deploy-[0-9]+\" "
                                              "\\(id [0-9]+, daemon\\): its context class "
                                              "loader is the loader(\n|$)")))
        << running;
    shutdown(s.get());
    // Asked straight after the shutdown, with no wait and before the close, so the pool's threads
    // must have ended by the time shutdown returns.
    EXPECT_EQ(holders(loader.get()), "");
    close(deployment.get());
}
