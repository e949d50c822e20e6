#ifndef KW_DEPLOYMENT_H
#define KW_DEPLOYMENT_H

#include "KwInvocationStringDataServer.h"
#include "KwJniServerDefs.h"

#include <jni.h>

#include <atomic>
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
        const CallOnVersion onVersion(*this);
        return call(onVersion.server());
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
    class Version;
    // One call's hold on a version; the last to leave a retired version
    // ends it.
    class CallOnVersion {
    public:
        explicit CallOnVersion(KwDeployment& deployment);
        CallOnVersion(const CallOnVersion&) = delete;
        CallOnVersion& operator=(const CallOnVersion&) = delete;
        ~CallOnVersion();
        KwInvocationStringDataServer& server() const;

    private:
        Version* _version;
        int _stripe;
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
    // before a swap still finds it, retired; a retired version keeps only its
    // count and a weak reference to its loader.
    std::vector<std::unique_ptr<Version>> _versions;
};

template <typename Call>
auto KwInvocationStringDataServer::_onDeployed(KwDeployment& deployment, Call call)
    -> decltype(call(std::declval<KwInvocationStringDataServer&>())) {
    return deployment.onCurrent(call);
}

#endif
