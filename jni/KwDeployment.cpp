/*
 * Builds, swaps and ends the versions of a deployed server. A deploy crosses into Java through
 * JNI, wraps the resulting Java server in a C++ facade and hands both to a Version, while a guard
 * undoes everything if a step fails. A redeploy publishes the new version first and only then
 * retires the old one, which is ended either by the retiring thread or by the last call to leave
 * it. One lock serialises redeploys and guards the list of versions, and each version has a second
 * lock for the decision of who ends it. Ended versions stay in the list, so a late reader of the
 * current pointer still finds valid memory.
 */
#include "KwDeployment.h"

#include "KwCallHolds.h"
#include "KwEnv.h"
#include "KwInvocationStringDataServer.h"
#include "KwJavaThread.h"
#include "KwJniUtil.h"
#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwMonitoredInvocationJniServer.h"
#include "KwMonitoredInvocationStringDataServer.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwStringTransport.h"
#include "KwUtf8.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>

namespace {

constexpr const char* DEPLOYMENT_CLASS = "com/corvellan/server/deploy/KwDeployment";
// How long a redeploy waits for the old version's calls to leave before it
// leaves the old version's end to the last of them.
constexpr std::chrono::seconds DRAIN_WAIT{2};

// The operation text is put directly before the problem, so callers must pass it with its own
// trailing separator.
void refuse(const char* operation, const std::string& problem) {
    const std::string message = std::string(operation) + problem;
    throw KwServerIllegalArgumentException(message.c_str());
}

}  // namespace

// Once this constructor has finished, the object counts as constructed for the delegating one
// below: if that one throws, the destructor still runs and shuts the server down.
KwDeployment::Version::Version(const KwJvm& jvm,
                               std::unique_ptr<KwInvocationStringDataServer> server)
    : _jvm(jvm), _server(std::move(server)) {}

// When taking a reference throws, _deployment is still empty, so the destructor resets the server
// but does not call the Java close; _deploy's guard does that, and the deployment is closed once.
KwDeployment::Version::Version(const KwJvm& jvm,
                               std::unique_ptr<KwInvocationStringDataServer> server, JNIEnv_* env,
                               _jobject* deployment, _jobject* loader)
    : Version(jvm, std::move(server)) {
    // The deployment last: a version that failed to keep it leaves its
    // closing to whoever made it.
    _loader = KwWeakGlobalRef<_jobject*>(env, loader);
    _deployment = KwGlobalRef<_jobject*>(env, deployment);
}

// Ending twice is harmless: for a version already ended the server pointer and the deployment
// reference are both empty, so end() returns at once and only the weak reference is left to give
// back.
KwDeployment::Version::~Version() {
    end();
    // Without an attachment the weak reference stays; it holds nothing.
    if (_loader) {
        KwEnv::_release(_jvm, [this](JNIEnv_* env) { _loader.reset(env); });
    }
}

// Decides under _drainLock which side runs end(). With calls gone within the wait, this thread
// does. A call that needs three seconds makes the wait give up after two with endHere false, so
// _endOnLastLeave becomes true and that call runs end() from left().
void KwDeployment::Version::drainAndEnd() noexcept {
    // Has to come before the first look at held(): a call leaving after that look must find the
    // retired flag set, or it would not call left() and nobody would wake this wait.
    retire();
    bool endHere = false;
    {
        std::unique_lock<std::mutex> lock(_drainLock);
        // The predicate is tested with the lock held, and left() needs the same lock, so a call
        // cannot slip out between the last test and the setting of the flags below.
        endHere = _drainedChanged.wait_for(lock, DRAIN_WAIT, [this] { return !held(); });
        _endOnLastLeave = !endHere;
        _ended = endHere;
    }
    if (endHere) {
        // Runs outside the lock, since the shutdown and the Java close can take long and leaving
        // calls need the lock in left().
        end();
    }
}

// JNI treats a weak reference whose object has been collected as the same object as null.
bool KwDeployment::Version::loaderAlive(JNIEnv_* env) const {
    return !env->IsSameObject(_loader.get(), nullptr);
}

void KwDeployment::Version::left() noexcept {
    bool endHere = false;
    {
        std::lock_guard<std::mutex> guard(_drainLock);
        // Two calls may leave at nearly the same moment and both find nothing held; _ended lets
        // only the first of them end the version. Before the wait has given up, _endOnLastLeave is
        // false and the call just wakes the retiring thread.
        if (_endOnLastLeave && !_ended && !held()) {
            _ended = true;
            endHere = true;
        }
    }
    if (endHere) {
        end();
    } else {
        _drainedChanged.notify_all();
    }
}

void KwDeployment::Version::end() noexcept {
    // The server goes before the loader is closed, because its classes come from that loader.
    _server.reset();
    if (!_deployment) {
        return;
    }
    // Without an attachment the loader stays open; nobody is left to tell.
    KwEnv::_release(_jvm, [this](JNIEnv_* env) {
        KwLocalRef<_jclass*> deploymentClass(env, env->GetObjectClass(_deployment.get()));
        _jmethodID* close = env->GetMethodID(deploymentClass.get(), "close", "()V");
        if (close != nullptr) {
            env->CallVoidMethod(_deployment.get(), close);
        }
        // Covers both a failed method lookup and a throwing close. The exception must not stay
        // pending on a thread that may be in the middle of a host's call.
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
        }
        _deployment.reset(env);
    });
}

// A failed first deploy throws from here before anything is published, so _current is never seen
// null by a caller of a constructed object.
KwDeployment::KwDeployment(const char* configurationName, const std::vector<std::string>& paths,
                           bool monitored)
    : _configurationName(configurationName), _monitored(monitored) {
    KwCallHolds::prepare();
    std::unique_ptr<Version> first = _deploy(paths);
    _current.store(first.get(), std::memory_order_release);
    _versions.push_back(std::move(first));
}

// With no call in flight the drain finds nothing held and ends the current version at once.
// Clearing the list then destroys the older ones, which also ends any whose last call had not done
// so.
KwDeployment::~KwDeployment() {
    _retire(_current.load(std::memory_order_acquire));
    _versions.clear();
}

// Returns a version that is complete but not yet current. Until the Version owns the parts, the
// Discard guard below does, and its two fields, server and keep, track what has been handed over
// so far.
std::unique_ptr<KwDeployment::Version> KwDeployment::_deploy(
    const std::vector<std::string>& paths) {
    KwJvm vm = KwJvm::getDefaultVM();
    KwEnv attached(vm);
    JNIEnv_* const env = attached;
    KwLocalRef<_jclass*> deploymentClass(env, env->FindClass(DEPLOYMENT_CLASS));
    vm.checkForException(env, "Exception while looking for the deployment class ", DEPLOYMENT_CLASS,
                         ".", nullptr);
    _jmethodID* deploy = KwJniUtil::getStaticMethodID(
        env, deploymentClass.get(), "deploy",
        "(Ljava/lang/String;[Ljava/lang/String;Z)Lcom/corvellan/server/deploy/"
        "KwDeployment;");
    KwLocalRef<_jstring*> configuration(
        env, KwJniUtil::createMethodStringObjectArg(env, _configurationName.c_str(),
                                                    "the configuration name"));
    KwLocalRef<_jobjectArray*> javaPaths(
        env, env->NewObjectArray(static_cast<jsize>(paths.size()), vm.getStringClass(), nullptr));
    vm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    // Each path's local reference is dropped at the end of its round, so a long list does not pile
    // up references. Messages count paths from 1.
    for (size_t i = 0; i < paths.size(); ++i) {
        KwLocalRef<_jstring*> path(
            env, KwJniUtil::createMethodStringObjectArg(env, paths[i].c_str(), "path",
                                                        static_cast<int>(i + 1)));
        env->SetObjectArrayElement(javaPaths.get(), static_cast<jsize>(i), path.get());
    }
    KwLocalRef<_jobject*> deployment(
        env, env->CallStaticObjectMethod(deploymentClass.get(), deploy, configuration.get(),
                                         javaPaths.get(), _monitored ? JNI_TRUE : JNI_FALSE));
    // Services start as the deployment is made, on this thread.
    KwJavaThread::clearInterruptKeepingPending(env);
    vm.checkForException(env, "Exception while deploying the configuration ",
                         _configurationName.c_str(), ".", nullptr);

    // Declared before the clean-up below, which may still need them.
    KwLocalRef<_jobject*> server(env, nullptr);
    KwLocalRef<_jobject*> loader(env, nullptr);
    // From here a failure shuts the new version's server down and closes its
    // loader: nothing of it may be left running.
    struct Discard {
        JNIEnv_* env;
        _jobject* deployment;
        _jobject* server = nullptr;
        bool keep = false;
        // Runs on every way out of _deploy, after success too, where keep makes it do nothing.
        ~Discard() {
            if (keep) {
                return;
            }
            // A pending throwable is the failure being reported; it waits.
            KwLocalRef<_jthrowable*> pending(env, env->ExceptionOccurred());
            // JNI forbids most calls while an exception is pending, so it is set aside for the
            // clean-up and thrown again afterwards.
            env->ExceptionClear();
            // The server is shut down before its loader is closed. A null server means that it was
            // not fetched yet or that the facade has taken it over, and then only the deployment
            // is closed.
            for (auto [object, name] : {std::pair<_jobject*, const char*>{server, "shutdown"},
                                        std::pair<_jobject*, const char*>{deployment, "close"}}) {
                if (object == nullptr) {
                    continue;
                }
                KwLocalRef<_jclass*> clazz(env, env->GetObjectClass(object));
                _jmethodID* method = env->GetMethodID(clazz.get(), name, "()V");
                if (method != nullptr) {
                    env->CallVoidMethod(object, method);
                }
                env->ExceptionClear();
            }
            if (pending) {
                env->Throw(pending.get());
            }
        }
    } discard{env, deployment.get()};

    server.reset(KwJniUtil::callObjectMethod(
        vm, env, deployment.get(),
        KwJniUtil::getMethodID(env, deploymentClass.get(), "getServer",
                               "()Lcom/corvellan/server/deploy/KwInvocationServer;")));
    discard.server = server.get();
    loader.reset(KwJniUtil::callObjectMethod(
        vm, env, deployment.get(),
        KwJniUtil::getMethodID(env, deploymentClass.get(), "getClassLoader",
                               "()Ljava/lang/ClassLoader;")));
    if (!server || !loader) {
        throw KwServerJniSupportException("The deployment made no server.");
    }

    // While a facade is being built discard.server stays set, so a constructor that throws still
    // leads to the Java server's shutdown.
    std::unique_ptr<KwInvocationStringDataServer> facade;
    if (_monitored) {
        facade.reset(new KwMonitoredInvocationStringDataServer(
            KwMonitoredInvocationStringDataServer::Adopting{},
            new KwMonitoredInvocationJniServer(vm, env, server.get())));
    } else {
        facade.reset(new KwInvocationStringDataServer(new KwInvocationJniServer(
            vm, env,
            KwInvocationJniServer::Adopted{server.get(),
                                           KwInvocationJniServer::_defaultServerJavaClassName})));
    }
    // The facade shuts the server down from here on.
    discard.server = nullptr;
    std::unique_ptr<Version> version;
    try {
        version.reset(new Version(vm, std::move(facade), env, deployment.get(), loader.get()));
    } catch (const KwServerJniSupportException&) {
        // Only the references can fail there: the failure names them.
        throw KwServerJniSupportException("Cannot keep a reference to a deployment.");
    }
    // The version now holds the deployment and closes it itself. If the next line throws, the
    // version's destructor does the whole clean-up.
    discard.keep = true;
    version->server().setLateCallLimit(_lateCallLimit.load());
    return version;
}

void KwDeployment::_retire(Version* version) {
    version->drainAndEnd();
}

// Holds _lock from the deploy to the end of the drain, so the other methods that take it wait as
// long. Calls on the server do not take it, and can therefore leave the old version meanwhile. A
// failure before the swap destroys the new version and leaves _current untouched.
void KwDeployment::redeploy(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_closed) {
        throw KwServerIllegalArgumentException(
            "KwInvocationStringDataServer::redeploy: the server is being closed.");
    }
    std::unique_ptr<Version> next = _deploy(paths);
    if (_monitored) {
        // A monitored server starts its services in the background: the new
        // version is ready, and swapped in, once every one of them is.
        auto& monitored = static_cast<KwMonitoredInvocationStringDataServer&>(next->server());
        KwJniUtil::ResultStrs names;
        names.strings = monitored.getServiceNames(&names.count);
        for (int i = 0; i < names.count; ++i) {
            monitored.waitForServiceInitialization(names.strings[i]);
        }
    }
    {
        // The host runs already: the new version's first calls should not
        // pay for the crossing's adapter.
        KwEnv attached(KwJvm::getDefaultVM());
        next->server().getImplementation()->_getStringTransport().prepareCrossing(attached);
    }
    // Swapping before retiring matters: from here new calls take the new version, so the holds on
    // the old one can only run out.
    Version* old = _current.exchange(next.get(), std::memory_order_acq_rel);
    _versions.push_back(std::move(next));
    _retire(old);
}

// The stored value changes only after the current version has accepted the limit, so a refused
// limit does not reach later versions. The lock keeps a redeploy from reading the old value in
// between.
void KwDeployment::setLateCallLimit(int limit) {
    std::lock_guard<std::mutex> guard(_lock);
    onCurrent([limit](KwInvocationStringDataServer& server) { server.setLateCallLimit(limit); });
    _lateCallLimit.store(limit);
}

// Waits for a redeploy already under way, which still completes its swap; those that come after it
// are refused.
void KwDeployment::close() {
    std::lock_guard<std::mutex> guard(_lock);
    _closed = true;
}

int KwDeployment::getOldVersionCount() {
    std::lock_guard<std::mutex> guard(_lock);
    Version* current = _current.load(std::memory_order_acquire);
    KwEnv attached(KwJvm::getDefaultVM());
    JNIEnv_* const env = attached;
    int alive = 0;
    for (const std::unique_ptr<Version>& version : _versions) {
        // With versions 1, 2 and 3 made and 3 current, a collected loader for 1 and a reachable
        // one for 2 give a count of 1.
        if (version.get() != current && (version->servesCalls() || version->loaderAlive(env))) {
            ++alive;
        }
    }
    return alive;
}

std::string KwDeployment::describeOldVersionHolders() {
    std::lock_guard<std::mutex> guard(_lock);
    Version* current = _current.load(std::memory_order_acquire);
    KwJvm vm = KwJvm::getDefaultVM();
    KwEnv attached(vm);
    JNIEnv_* const env = attached;
    // Versions are appended as they are made, so walking backwards meets the newest old one first.
    for (auto it = _versions.rbegin(); it != _versions.rend(); ++it) {
        if (it->get() == current) {
            continue;
        }
        // A strong local reference keeps the loader from being collected while Java examines it;
        // null means it is gone already, and the next older version is tried.
        KwLocalRef<_jobject*> loader(env, env->NewLocalRef((*it)->loader()));
        if (!loader) {
            continue;
        }
        KwLocalRef<_jclass*> deploymentClass(env, env->FindClass(DEPLOYMENT_CLASS));
        vm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        _jmethodID* describe =
            KwJniUtil::getStaticMethodID(env, deploymentClass.get(), "describeHolders",
                                         "(Ljava/lang/ClassLoader;)Ljava/lang/String;");
        KwLocalRef<_jstring*> text(env, static_cast<_jstring*>(env->CallStaticObjectMethod(
                                            deploymentClass.get(), describe, loader.get())));
        vm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
        KwPoolArray utf8(KwJniUtil::createUTFString(env, text.get()));
        return utf8 ? std::string(utf8.get()) : std::string();
    }
    return std::string();
}

// Stops at the first bad path, numbered from 1 in the message, and returns copies, so the host's
// array need not outlive the call.
std::vector<std::string> KwDeployment::requirePaths(const char* operation, int count,
                                                    const char* const* paths) {
    if (count < 1) {
        refuse(operation, "needs at least one path.");
    }
    if (paths == nullptr) {
        refuse(operation, "the paths are NULL.");
    }
    std::vector<std::string> checked;
    for (int i = 0; i < count; ++i) {
        const char* path = paths[i];
        if (path == nullptr) {
            refuse(operation, "path " + std::to_string(i + 1) + " is NULL.");
        }
        if (*path == '\0') {
            refuse(operation, "path " + std::to_string(i + 1) + " is empty.");
        }
        KwUtf8::Utf16 text(path, "path", i + 1);
        struct stat status;
        if (stat(path, &status) != 0) {
            refuse(operation, "the path " + std::string(path) + " does not exist.");
        }
        checked.emplace_back(path);
    }
    return checked;
}
