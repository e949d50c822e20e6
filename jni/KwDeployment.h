#ifndef KW_DEPLOYMENT_H
#define KW_DEPLOYMENT_H

#include "KwCallHolds.h"
#include "KwGlobalRef.h"
#include "KwInvocationStringDataServer.h"
#include "KwJvm.h"
#include "KwJniServerDefs.h"

#include <jni.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The versions of a server deployed from jars or class folders of its own:
// each version is a server of its own (a string-data server adopting the
// Java server of a deployment, loaded in a class loader of its own), and
// every call runs wholly on the version that was current as it started.
// A redeploy makes the new version beside the old one, then swaps it in;
// the old one is shut down and its loader closed once its last call has
// left. Internal to the library.
class KwDeployment {
public:
    // Deploys the first version; throws the typed failure of the cause.
    KwDeployment(const char* configurationName, const std::vector<std::string>& paths,
                 bool monitored);
    KwDeployment(const KwDeployment&) = delete;
    KwDeployment& operator=(const KwDeployment&) = delete;
    // Retires the current version; no call may be in flight.
    ~KwDeployment();

    // Runs `call` on the current version's server, which stays that call's
    // for the whole of it.
    template <typename Call>
    auto onCurrent(Call call) -> decltype(call(std::declval<KwInvocationStringDataServer&>())) {
        // A version read just before a swap is let go, and the next read
        // finds the new one: versions are never freed while calls can come.
        const KwCallHolds::Hold<Version> hold(_current);
        return call(hold.target().server());
    }

    // A new version from `paths`, swapped in once ready; the current one
    // goes on serving until then, and for good when the new one fails.
    // Redeploys are serialised; one after close() is refused.
    void redeploy(const std::vector<std::string>& paths);
    // Refuses any later redeploy, so that one racing the server's end is
    // refused cleanly instead of swapping a version in as it goes.
    void close();

    // The late-call cap of every version, the current one and those to come.
    void setLateCallLimit(int limit);

    // The old versions not collected yet: retired ones still serving a call,
    // and those whose class loader is still reachable.
    int getOldVersionCount();
    // What can be found to hold the newest old version still alive ("" for
    // nothing found, or when none is alive).
    std::string describeOldVersionHolders();

    // Checks deployment paths as given by a host: `operation` names the
    // refusing operation in the KwServerIllegalArgumentException.
    static std::vector<std::string> requirePaths(const char* operation, int count,
                                                 const char* const* paths);

private:
    // One version: its own server, the Java deployment that made it and a
    // weak reference to that deployment's class loader. Retired and ended,
    // it keeps only the weak reference.
    class Version final : public KwCallHolds::Target {
    public:
        // Takes its own references to the deployment and its loader, with
        // `env`, the calling thread's.
        Version(const KwJvm& jvm, std::unique_ptr<KwInvocationStringDataServer> server,
                JNIEnv_* env, _jobject* deployment, _jobject* loader);
        Version(const Version&) = delete;
        Version& operator=(const Version&) = delete;
        ~Version();

        KwInvocationStringDataServer& server() const { return *_server; }
        // No call more: once the calls that hold it have left, the version
        // is ended, here; calls slower than DRAIN_WAIT (a late timed call,
        // say) leave that to the last of them.
        void drainAndEnd() noexcept;
        bool servesCalls() const { return held(); }
        // Whether its loader can still be reached; `env` the caller's.
        bool loaderAlive(JNIEnv_* env) const;
        _jobject* loader() const { return _loader.get(); }

    private:
        // A version without its references yet: the one above starts from
        // it, so that the destructor gives back what a failure leaves taken.
        Version(const KwJvm& jvm, std::unique_ptr<KwInvocationStringDataServer> server);

        // A call left this version after its retirement: the retiring thread
        // hears of it, so that no call pays for the shutdown, unless it has
        // stopped waiting; then the last call out ends the version.
        void left() noexcept override;
        // The server shut down (with a late call running, by that call as
        // it ends), then the loader closed, which closes its jar files.
        void end() noexcept;

        const KwJvm _jvm;
        std::unique_ptr<KwInvocationStringDataServer> _server;
        KwGlobalRef<_jobject*> _deployment;
        KwWeakGlobalRef<_jobject*> _loader;
        // Guards the two flags, which decide who ends a retired version.
        std::mutex _drainLock;
        std::condition_variable _drainedChanged;
        bool _endOnLastLeave = false;
        bool _ended = false;
    };

    std::unique_ptr<Version> _deploy(const std::vector<std::string>& paths);
    void _retire(Version* version);

    const std::string _configurationName;
    const bool _monitored;
    std::atomic<int> _lateCallLimit{KwInvocationStringDataServer::DEFAULT_LATE_CALL_LIMIT};
    std::atomic<Version*> _current{nullptr};

    // Guards what follows, and serialises redeploys.
    std::mutex _lock;
    bool _closed = false;
    // Every version made, so that a call that read the current one just
    // before a swap still finds it, retired; an ended version keeps only a
    // weak reference to its loader.
    std::vector<std::unique_ptr<Version>> _versions;
};

template <typename Call>
auto KwInvocationStringDataServer::_onDeployed(KwDeployment& deployment, Call call)
    -> decltype(call(std::declval<KwInvocationStringDataServer&>())) {
    return deployment.onCurrent(call);
}

template <auto method, typename... Args>
auto KwInvocationStringDataServer::_callOnDeployed(KwDeployment& deployment, Args... args)
    -> decltype((std::declval<KwInvocationStringDataServer&>().*method)(args...)) {
    return deployment.onCurrent(
        [&](KwInvocationStringDataServer& version) { return (version.*method)(args...); });
}

#endif
