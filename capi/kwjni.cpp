// The C interface: each function checks what C cannot (null pointers,
// negative counts), calls the C++ interface, and turns every exception into
// an error object (kwjni_error.h).

#include "kwjni_error.h"
#include "kwjni_vm.h"

#include <KwJniServer/KwDeployment.h>
#include <KwJniServer/KwEnv.h>
#include <KwJniServer/KwInvocationStringDataServer.h>
#include <KwJniServer/KwJavaException.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwMonitoredInvocationStringDataServer.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwTimeLimit.h>

#include <jni.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using kwcapi::checkText;
using kwcapi::guarded;
using kwcapi::processVm;
using kwcapi::require;

// Puts an opaque handle in front of a C++ server object that the handle owns. An entry point notes
// its own name from __func__ and runs its work as a lambda under a guard, so a throw comes back as
// the function's failure value, such as -1 or a null pointer. Calls on an open server reach it
// through serverOf or monitoredOf, which check the handle and then let the thread-local
// threadEnters attach the thread; opening and closing call threadEnters themselves. Timed and
// untimed service calls share one set of templates. A handle from openServer or openDeployment is
// valid until kw_server_close deletes it.
struct kw_server {
    std::unique_ptr<KwInvocationStringDataServer> server;
    // The same object when the server is monitored, else null.
    KwMonitoredInvocationStringDataServer* monitored;
};

namespace {

// Set by kw_thread_attach_per_call: threads that are not entered attach for
// each call alone instead of staying attached.
std::atomic<bool> attachPerCall{false};

// The calling thread's attachment: the outermost KwEnv of an entered thread,
// or of one that made a call without an enter, which stays attached. It ends
// when the last enter is left (unless the thread stays attached) or, at the
// latest, when the thread ends.
class ThreadEnters {
public:
    ThreadEnters() = default;
    // The object owns _env through a plain pointer, so a copy would delete the same KwEnv twice.
    ThreadEnters(const ThreadEnters&) = delete;
    ThreadEnters& operator=(const ThreadEnters&) = delete;
    // A destructor is noexcept by default: a refused detach thrown by end() would terminate the
    // process if it escaped from here.
    ~ThreadEnters() {
        if (_env != nullptr) {
            try {
                end();
            } catch (...) {
                // A thread that ends has nobody to tell of a refused detach.
            }
        }
    }

    // Enters nest, and only the first one without an attachment makes a KwEnv. Two enters and two
    // leaves take _count through 1, 2, 1, 0, with the KwEnv made at the first step and deleted at
    // the last. On a thread that already stays attached, an enter just counts.
    void enter() {
        // Checked before anything changes, as incrementing an int that holds INT_MAX is undefined
        // behaviour.
        require(_count < INT_MAX, "kw_thread_enter", "the thread has INT_MAX enters already.");
        if (_env == nullptr) {
            _env = new KwEnv(processVm());
        }
        // Counted last: if processVm or the KwEnv throws, the failed enter leaves nothing behind
        // that would need a leave.
        ++_count;
    }
    // False when there is no enter to leave.
    bool leave() {
        if (_count == 0) {
            return false;
        }
        // The count drops before end() can throw, so a refused detach is reported although the
        // enter has been left. With _stays set, the KwEnv outlives the last leave.
        if (--_count == 0 && !_stays) {
            end();
        }
        return true;
    }
    // Before a call: a thread without an attachment of its own gets one that
    // lasts until it ends, as a daemon thread, so that it pays the attach
    // once and never holds up the VM's end.
    void stayAttached() {
        // An existing KwEnv, from an enter or an earlier call, is kept as it is, and _stays does
        // not change: a call made between enter and leave does not stop the last leave from
        // detaching. Relaxed order is enough, since the flag publishes no other data.
        if (_env != nullptr || attachPerCall.load(std::memory_order_relaxed)) {
            return;
        }
        const KwJvm& vm = processVm();
        // JNI demands a place for the environment pointer, but the value is not used: the KwEnv
        // below serves as the attachment from here on.
        void* attached = nullptr;
        // Refused, the KwEnv below attaches as it would for the call alone.
        vm.getVM()->AttachCurrentThreadAsDaemon(&attached, nullptr);
        _env = new KwEnv(vm);
        // Set only once the KwEnv exists. If its constructor throws, both fields keep their
        // initial state and the next call tries again.
        _stays = true;
    }

private:
    // The attachment ends even when its detach is refused, which throws.
    void end() {
        // The fields are reset before the delete because the KwEnv's destructor may throw. Were
        // _env still set then, the thread's destructor would delete the same object a second time.
        KwEnv* env = _env;
        _env = nullptr;
        _count = 0;
        _stays = false;
        delete env;
    }

    // Owned, and null as long as this thread has no attachment kept here.
    KwEnv* _env = nullptr;
    // Enters not yet left. It can be 0 while _env is set only if _stays is true.
    int _count = 0;
    // True when a call, not an enter, made _env; it keeps leave() from ending that attachment.
    bool _stays = false;
};

// One object per thread, so its fields need no lock, and code that touches it always acts on the
// thread it is running on.
thread_local ThreadEnters threadEnters;

// Arguments are checked before processVm, so a refused one throws without a VM being created for
// it. The configuration is required; serverClass and factory may each be null, and are then passed
// on as null without a text check.
kw_server* openServer(const char* function, const char* configuration, bool monitored,
                      const char* serverClass, const char* factory) {
    require(configuration != nullptr, function, "the configuration is NULL.");
    checkText(configuration, "the configuration name");
    if (serverClass != nullptr) {
        checkText(serverClass, "the server class name");
    }
    if (factory != nullptr) {
        checkText(factory, "the factory name");
    }
    // The VM first: the server's own handle then never creates it.
    processVm();
    threadEnters.stayAttached();
    // The handle is allocated before the server, so that if the server's constructor throws, the
    // unique_ptr frees the handle, and no finished server can be lost to a failed handle
    // allocation.
    std::unique_ptr<kw_server> opened(new kw_server{nullptr, nullptr});
    if (monitored) {
        auto* server =
            new KwMonitoredInvocationStringDataServer(configuration, serverClass, factory);
        // The unique_ptr becomes the owner at once; `monitored` is a second, non-owning pointer
        // that keeps the derived type, so monitoredOf needs no cast.
        opened->server.reset(server);
        opened->monitored = server;
    } else {
        opened->server.reset(new KwInvocationStringDataServer(configuration, serverClass, factory));
    }
    // Ownership passes to the C caller, who gives it back through kw_server_close.
    return opened.release();
}

// The counterpart of openServer for a server deployed from paths. The configuration and the paths
// are both checked before the VM is touched.
kw_server* openDeployment(const char* function, const char* configuration, bool monitored,
                          int count, const char* const* paths) {
    require(configuration != nullptr, function, "the configuration is NULL.");
    checkText(configuration, "the configuration name");
    // Gives for example "kw_server_redeploy: " when that function does the same, which is the lead
    // that require() puts before its own messages.
    const std::string operation = std::string(function) + ": ";
    KwDeployment::requirePaths(operation.c_str(), count, paths);
    processVm();
    threadEnters.stayAttached();
    std::unique_ptr<kw_server> opened(new kw_server{nullptr, nullptr});
    if (monitored) {
        auto* server = new KwMonitoredInvocationStringDataServer(configuration, count, paths);
        opened->server.reset(server);
        opened->monitored = server;
    } else {
        opened->server.reset(new KwInvocationStringDataServer(configuration, count, paths));
    }
    return opened.release();
}

// Throws on a null handle, so it must run inside a guard. Null is all it can detect: the handle
// has to be one that is still open. The thread is attached only after the check, so a refused call
// does not change its attachment.
KwInvocationStringDataServer& serverOf(kw_server* server, const char* function) {
    require(server != nullptr, function, "the server is NULL.");
    threadEnters.stayAttached();
    return *server->server;
}

// As serverOf, but it also refuses a handle from one of the opens that are not monitored, whose
// `monitored` pointer is null.
KwMonitoredInvocationStringDataServer& monitoredOf(kw_server* server, const char* function) {
    require(server != nullptr, function, "the server is NULL.");
    require(server->monitored != nullptr, function, "the server is not monitored.");
    threadEnters.stayAttached();
    return *server->monitored;
}

void requireService(const char* service, const char* function) {
    require(service != nullptr, function, "the service name is NULL.");
}

// The calls that return nothing but success: 0, or -1.
template <typename Body>
int status(kw_error** error, Body body) noexcept {
    return guarded(error, -1, [body] {
        body();
        return 0;
    });
}

// Each service call comes untimed and timed, the same but for the limit that
// ends the timed form's arguments: `limit` is empty or one KwTimeLimit.
// A limit the timed forms refuse, named as the C function's own; nothing for
// the untimed forms.
inline void requireTimeLimit(const char*) {}
// The caller's parameter pack picks the overload: an empty pack expands to the function name alone
// and lands on the empty one above, while one KwTimeLimit lands here. A limit of 1 ms passes, 0
// and negative limits throw.
inline void requireTimeLimit(const char* function, KwTimeLimit limit) {
    require(limit.milliseconds() >= 1, function, "the time limit is below 1 ms.");
}

// Backs kw_invoke and kw_invoke_for. On success the caller owns the returned array and its strings
// and frees them with kw_results_free, passing the count stored here. On failure the result is
// null.
template <typename... Limit>
char** invokeAllocated(const char* function, kw_server* server, const char* service,
                       const char* client_context, int argc, const char* const* argv, int* count,
                       kw_error** error, Limit... limit) {
    char** results = guarded(error, static_cast<char**>(nullptr), [=] {
        KwInvocationStringDataServer& target = serverOf(server, function);
        requireService(service, function);
        require(argc >= 0, function, "argc is negative.");
        // No arguments need no array: argc 0 with a null argv passes, argc 2 with a null argv is
        // refused.
        require(argc == 0 || argv != nullptr, function, "argv is NULL.");
        require(count != nullptr, function, "count is NULL.");
        requireTimeLimit(function, limit...);
        // The C++ interface reads the arguments only.
        const char** args = const_cast<const char**>(argv);
        // The untimed form receives its outcome as a value from _invokeOrFail, and valueOrError
        // turns that into the results or into the failure value and an error object. The timed
        // form reports failure by throwing to the guard. The branch not taken is discarded at
        // compile time.
        if constexpr (sizeof...(Limit) == 0) {
            return kwcapi::valueOrError(target._invokeOrFail(service, client_context != nullptr,
                                                             client_context, argc, args, count),
                                        static_cast<char**>(nullptr), error);
        } else {
            // A null client_context selects the overload without a context; a non-null one is
            // passed on as it stands.
            return client_context != nullptr
                       ? target.invokeService(service, client_context, argc, args, count, limit...)
                       : target.invokeService(service, argc, args, count, limit...);
        }
    });
    // A null count is itself one of the refused arguments, so it has to be tested again before the
    // write. The caller then never sees an old count beside a null array.
    if (results == nullptr && count != nullptr) {
        *count = 0;
    }
    return results;
}

// Backs kw_invoke_buffer and kw_invoke_buffer_for: the results go into memory the caller provides,
// so nothing has to be freed. A failure gives -1, other values come from the C++ call.
template <typename... Limit>
int invokeBuffer(const char* function, kw_server* server, const char* service,
                 const char* client_context, int argc, const char* const* argv, int max_count,
                 int str_size, char* buffer, int* count, int* max_str_size, kw_error** error,
                 Limit... limit) {
    const int whole = guarded(error, -1, [=] {
        KwInvocationStringDataServer& target = serverOf(server, function);
        requireService(service, function);
        require(argc >= 0, function, "argc is negative.");
        require(argc == 0 || argv != nullptr, function, "argv is NULL.");
        // The buffer's rules, named as this function's arguments are.
        require(max_count >= 0, function, "max_count is negative.");
        require(str_size >= 1, function, "str_size is below 1.");
        // With max_count 0 there is no room to fill, so a null buffer is accepted then; str_size
        // must still be at least 1.
        require(max_count == 0 || buffer != nullptr, function, "buffer is NULL.");
        require(count != nullptr, function, "count is NULL.");
        require(max_str_size != nullptr, function, "max_str_size is NULL.");
        requireTimeLimit(function, limit...);
        const char** args = const_cast<const char**>(argv);
        // The same split as in invokeAllocated, with -1 in place of the null pointer as the
        // failure value.
        if constexpr (sizeof...(Limit) == 0) {
            return kwcapi::valueOrError(
                target._invokeOrFail(service, client_context != nullptr, client_context, argc, args,
                                     max_count, str_size, buffer, count, max_str_size),
                -1, error);
        } else {
            return client_context != nullptr
                       ? target.invokeService(service, client_context, argc, args, max_count,
                                              str_size, buffer, count, max_str_size, limit...)
                       : target.invokeService(service, argc, args, max_count, str_size, buffer,
                                              count, max_str_size, limit...);
        }
    });
    // Only the count is cleared on failure; *max_str_size is not reset here, so it means nothing
    // after -1.
    if (whole < 0 && count != nullptr) {
        *count = 0;
    }
    return whole;
}

// The pack expands to no argument or to one KwTimeLimit, so the same body calls either form of
// resetService without a compile-time branch.
template <typename... Limit>
int resetService(const char* function, kw_server* server, const char* service, kw_error** error,
                 Limit... limit) {
    return status(error, [=] {
        KwInvocationStringDataServer& target = serverOf(server, function);
        requireService(service, function);
        requireTimeLimit(function, limit...);
        target.resetService(service, limit...);
    });
}

}  // namespace

extern "C" {

int kw_vm_set_class_path(const char* class_path, kw_error** error) {
    // Taken outside the lambda on purpose: inside it __func__ would name the lambda's call
    // operator, and error messages would lose the C function's name. The functions below that
    // build their own lambda do the same.
    const char* const function = __func__;
    return status(error, [=] { kwcapi::setVmClassPath(function, class_path); });
}

int kw_vm_set_options(int count, const char* const* options, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] { kwcapi::setVmOptions(function, count, options); });
}

kw_server* kw_server_open(const char* configuration, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<kw_server*>(nullptr),
                   [=] { return openServer(function, configuration, false, nullptr, nullptr); });
}

kw_server* kw_server_open_monitored(const char* configuration, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<kw_server*>(nullptr),
                   [=] { return openServer(function, configuration, true, nullptr, nullptr); });
}

kw_server* kw_server_open_class(const char* configuration, const char* server_class,
                                const char* factory, kw_error** error) {
    const char* const function = __func__;
    // Either of server_class and factory may be NULL; openServer checks just the ones that are
    // given.
    return guarded(error, static_cast<kw_server*>(nullptr), [=] {
        return openServer(function, configuration, false, server_class, factory);
    });
}

kw_server* kw_server_open_monitored_class(const char* configuration, const char* server_class,
                                          const char* factory, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<kw_server*>(nullptr), [=] {
        return openServer(function, configuration, true, server_class, factory);
    });
}

kw_server* kw_server_open_deployment(const char* configuration, int count, const char* const* paths,
                                     kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<kw_server*>(nullptr),
                   [=] { return openDeployment(function, configuration, false, count, paths); });
}

kw_server* kw_server_open_monitored_deployment(const char* configuration, int count,
                                               const char* const* paths, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<kw_server*>(nullptr),
                   [=] { return openDeployment(function, configuration, true, count, paths); });
}

int kw_server_redeploy(kw_server* server, int count, const char* const* paths, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwInvocationStringDataServer& deployed = serverOf(server, function);
        // This and the path check come before redeploy, so a server not opened from paths, or a
        // refused path list, throws while the deployment is still untouched.
        require(deployed.isDeployed(), function, "the server was not deployed from paths.");
        const std::string operation = std::string(function) + ": ";
        KwDeployment::requirePaths(operation.c_str(), count, paths);
        deployed.redeploy(count, paths);
    });
}

int kw_server_old_versions(kw_server* server, kw_error** error) {
    const char* const function = __func__;
    // Here -1 stands for a failure, and any other value is the count as the server gives it.
    return guarded(error, -1, [=] { return serverOf(server, function).getOldVersionCount(); });
}

int kw_server_old_version_holders(kw_server* server, char** holders, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        // Checked before the server is asked, as the answer could not be handed over. *holders is
        // written only on success and otherwise keeps what the caller had in it.
        require(holders != nullptr, function, "holders is NULL.");
        *holders = serverOf(server, function).describeOldVersionHolders();
    });
}

void kw_server_close(kw_server* server) {
    // The server's own destructor drops a failed shutdown; nothing else is
    // left to report it to. A stand-in that cannot be started leaves the
    // server open, as closing it here would crash.
    guarded(static_cast<kw_error**>(nullptr), 0, [=] {
        // Closing NULL does nothing: the thread is not attached for it, and deleting a null
        // pointer has no effect.
        if (server != nullptr) {
            threadEnters.stayAttached();
        }
        // Deletes the handle and, through its unique_ptr, the server. `monitored` points to that
        // same server and must not be deleted as well.
        delete server;
        return 0;
    });
}

char** kw_invoke(kw_server* server, const char* service, const char* client_context, int argc,
                 const char* const* argv, int* count, kw_error** error) {
    return invokeAllocated(__func__, server, service, client_context, argc, argv, count, error);
}

// The count must be the one the invoke call stored: a smaller one leaves strings unfreed, a larger
// one reads beyond the array. A null array, as a failed call returns, is ignored.
void kw_results_free(char** results, int count) {
    if (results == nullptr) {
        return;
    }
    // The strings go before the array, since the array holds the only pointers to them.
    for (int i = 0; i < count; ++i) {
        KwPool::deleteArray(results[i]);
    }
    KwPool::deleteArray(results);
}

int kw_invoke_buffer(kw_server* server, const char* service, const char* client_context, int argc,
                     const char* const* argv, int max_count, int str_size, char* buffer, int* count,
                     int* max_str_size, kw_error** error) {
    return invokeBuffer(__func__, server, service, client_context, argc, argv, max_count, str_size,
                        buffer, count, max_str_size, error);
}

int kw_service_reset(kw_server* server, const char* service, kw_error** error) {
    return resetService(__func__, server, service, error);
}

char** kw_invoke_for(kw_server* server, const char* service, const char* client_context, int argc,
                     const char* const* argv, long long time_limit, int* count, kw_error** error) {
    // The number is wrapped here, and wrapping it is also what selects the timed form of the
    // template. Its lower bound is checked later, inside the guard, so a limit of 0 comes back as
    // an error object.
    return invokeAllocated(__func__, server, service, client_context, argc, argv, count, error,
                           KwTimeLimit(time_limit));
}

int kw_invoke_buffer_for(kw_server* server, const char* service, const char* client_context,
                         int argc, const char* const* argv, int max_count, int str_size,
                         char* buffer, int* count, int* max_str_size, long long time_limit,
                         kw_error** error) {
    return invokeBuffer(__func__, server, service, client_context, argc, argv, max_count, str_size,
                        buffer, count, max_str_size, error, KwTimeLimit(time_limit));
}

int kw_service_reset_for(kw_server* server, const char* service, long long time_limit,
                         kw_error** error) {
    return resetService(__func__, server, service, error, KwTimeLimit(time_limit));
}

int kw_server_late_calls(kw_server* server, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, -1, [=] { return serverOf(server, function).getLateCallCount(); });
}

int kw_server_set_late_call_limit(kw_server* server, int limit, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwInvocationStringDataServer& target = serverOf(server, function);
        // The smallest limit accepted is 1. A refused value throws before setLateCallLimit, so the
        // present limit stays.
        require(limit >= 1, function, "the limit is below 1.");
        target.setLateCallLimit(limit);
    });
}

int kw_system_property(kw_server* server, const char* name, char** value, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwInvocationStringDataServer& target = serverOf(server, function);
        require(name != nullptr, function, "the property name is NULL.");
        // Both pointers are checked before the property is read, and *value is assigned only when
        // the read succeeds.
        require(value != nullptr, function, "value is NULL.");
        *value = target.getSystemProperty(name);
    });
}

char* kw_system_properties(kw_server* server, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, static_cast<char*>(nullptr), [=] {
        char* list = serverOf(server, function).getSystemPropertiesList();
        if (list == nullptr) {
            // No properties: an empty list, so that NULL means a failure.
            list = static_cast<char*>(KwPool::newArray(1));
            // The single byte holds just the terminator. It has to come from KwPool because
            // kw_string_free returns strings there, as it does for a list that is not empty.
            list[0] = '\0';
        }
        return list;
    });
}

// For strings this interface took from KwPool; memory from malloc or new must not be passed in.
void kw_string_free(char* string) {
    KwPool::deleteArray(string);
}

int kw_service_wait_initialization(kw_server* server, const char* service, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        // The wait exists only on the monitored class, so a handle opened without monitoring is
        // refused by monitoredOf before the service name is looked at.
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        requireService(service, function);
        target.waitForServiceInitialization(service);
    });
}

int kw_service_wait_initialization_for(kw_server* server, const char* service, long long time_limit,
                                       kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        requireService(service, function);
        // The limit goes on as a plain number, not as a KwTimeLimit, so requireTimeLimit plays no
        // part in this call.
        target.waitForServiceInitialization(service, time_limit);
    });
}

int kw_service_reset_and_wait(kw_server* server, const char* service, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        requireService(service, function);
        target.resetServiceAndWaitForReset(service);
    });
}

int kw_service_reset_and_wait_for(kw_server* server, const char* service, long long time_limit,
                                  kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        requireService(service, function);
        // As in the timed wait above, the limit is passed on as the plain number.
        target.resetServiceAndWaitForReset(service, time_limit);
    });
}

char** kw_service_names(kw_server* server, int* count, kw_error** error) {
    const char* const function = __func__;
    char** names = guarded(error, static_cast<char**>(nullptr), [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        require(count != nullptr, function, "count is NULL.");
        return target.getServiceNames(count);
    });
    // As in invokeAllocated, a null result comes with a count of 0, unless count itself was the
    // null argument.
    if (names == nullptr && count != nullptr) {
        *count = 0;
    }
    return names;
}

int kw_service_state(kw_server* server, const char* service, char** state, kw_error** error) {
    const char* const function = __func__;
    return status(error, [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        requireService(service, function);
        require(state != nullptr, function, "state is NULL.");
        *state = target.getServiceState(service);
    });
}

// Three outcomes: 1 with an error object in *exception, 0 with *exception set to null when there
// is no exception to fetch, and -1 when the call itself failed. That last failure is reported
// through `error`, apart from the fetched exception, which the caller frees with kw_error_free.
int kw_server_next_exception(kw_server* server, kw_error** exception, kw_error** error) {
    const char* const function = __func__;
    return guarded(error, -1, [=] {
        KwMonitoredInvocationStringDataServer& target = monitoredOf(server, function);
        require(exception != nullptr, function, "exception is NULL.");
        // Owned only for this call: errorOfJavaException copies the texts into an object of its
        // own, so the exception can be deleted on return. Even without memory it gives a non-null
        // shared object, so the answer is still 1.
        std::unique_ptr<KwJavaException> next(target.getNextException());
        *exception = next ? kwcapi::errorOfJavaException(*next) : nullptr;
        return next ? 1 : 0;
    });
}

// The enters are the calling thread's own: another thread cannot stand in.
int kw_thread_enter(kw_error** error) {
    // The lambda names a thread_local object, which means the one of whichever thread runs it;
    // that is why guardedOnThisThread is used and not guarded.
    return kwcapi::guardedOnThisThread(__func__, error, -1, [] {
        threadEnters.enter();
        return 0;
    });
}

int kw_thread_attach_per_call(int per_call, kw_error** error) {
    // Any non-zero value turns the setting on. It is read only when a thread without a kept
    // attachment makes a call, so threads that already stay attached remain so.
    return status(error, [per_call] { attachPerCall.store(per_call != 0); });
}

int kw_thread_leave(kw_error** error) {
    const char* const function = __func__;
    return kwcapi::guardedOnThisThread(function, error, -1, [&] {
        // An unmatched leave changes nothing and is reported as an error. If the last leave's
        // detach is refused, the result is also -1, yet that enter is gone and must not be left
        // again.
        require(threadEnters.leave(), function, "the thread has no enter to leave.");
        return 0;
    });
}

}  // extern "C"
