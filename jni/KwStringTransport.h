#ifndef KW_STRING_TRANSPORT_H
#define KW_STRING_TRANSPORT_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class KwInvocationJniServer;

// How a string-data server's call takes its texts to Java and its results
// back, for one JNI-level server (which owns it). Internal to the library.
//
// Two routes, one result each way:
// - Crossing: the client context identifier and the arguments go as UTF-16
//   in one char[], which the bundled adapter (the Java class
//   KwStringTransport) splits into the Object[] of Strings the server takes;
//   the adapter calls the server's own invokeService through a method handle
//   and packs a String[] result into one char[] again. One JNI call each way
//   instead of one per string; the text rules stay in KwUtf8, here.
// - Direct: a Java string per text and a JNI call per result string, as a
//   host would write it; taken where crossing does not pay (KwStringTransport.cpp
//   says where), for a server's first few hundred calls, and by a server
//   whose class the adapter cannot reach.
//
// The service names a server is called with most are kept as Java strings
// (global references), so that a call with one of them makes no string and
// Java finds the name's hash already computed.
class KwStringTransport {
public:
    explicit KwStringTransport(KwInvocationJniServer& server) : _server(server) {}
    KwStringTransport(const KwStringTransport&) = delete;
    KwStringTransport& operator=(const KwStringTransport&) = delete;

    // Deletes the global references; the owning server calls it as it goes,
    // when no call can be in flight.
    void release(JNIEnv_* env) noexcept;

    // The route a call takes: CHOSEN by its arguments (see
    // KwStringTransport.cpp), or one of the two for every call (as far as
    // the texts fit in one array and the adapter can be made), which the
    // tests set to hold the routes to each other.
    enum class Route { CHOSEN, DIRECT, CROSSING };
    // Makes the adapter now instead of on a later call, for a server whose
    // calls must not pay for it: a redeployed version, made while the old
    // one serves. Nothing when it is made already or cannot be made.
    void prepareCrossing(JNIEnv_* env) noexcept;
    void _setRoute(Route route) noexcept { _route.store(route, std::memory_order_relaxed); }

    // A call's service name as a Java string: a kept one, or a new local
    // reference that goes with this object. A name that is not UTF-8 is
    // refused as createMethodStringObjectArg refuses it; only names that
    // passed are kept, keyed by their bytes.
    class Name {
    public:
        Name(KwStringTransport& transport, JNIEnv_* env, const char* serviceName);
        ~Name() {
            if (_local) {
                _env->DeleteLocalRef(_ref);
            }
        }
        Name(const Name&) = delete;
        Name& operator=(const Name&) = delete;

        _jstring* get() const noexcept { return _ref; }

    private:
        JNIEnv_* _env;
        _jstring* _ref;
        bool _local;
    };
    // At most this many names are kept per server; the others are made for
    // each call, as without the cache.
    static constexpr int NAME_LIMIT = 8;
    int _keptNameCount() const noexcept { return _nameCount.load(std::memory_order_acquire); }

    // The client context identifier and the arguments of one call, checked
    // and packed when the call crosses; nothing is made for a direct one.
    class Texts {
    public:
        Texts(KwStringTransport& transport, JNIEnv_* env, bool withClientContext,
              const char* clientContextId, int argCount, const char** args);
        ~Texts();
        Texts(const Texts&) = delete;
        Texts& operator=(const Texts&) = delete;

        bool crosses() const noexcept { return _crosses; }
        // The crossing call: a local reference to what the adapter gave back
        // (see isPacked), or null with a throwable pending and `failureText`
        // naming the step that raised it. `resultLimit` results at most are
        // packed.
        _jobject* invoke(_jstring* serviceName, int resultLimit, const char** failureText);

    private:
        static constexpr size_t SMALL = 1024;
        KwStringTransport& _transport;
        JNIEnv_* _env;
        bool _withClientContext;
        int _count = 0;
        bool _crosses = false;
        bool _madeArray = true;
        _jcharArray* _array = nullptr;
    };

    // True when what a crossing call gave back is the packed results; false
    // when it holds what the service returned as it was (not a String[], or
    // too long to pack).
    bool isPacked(JNIEnv_* env, _jobject* given) const;
    // What the service returned, out of a crossing call's result that is not
    // packed: a new local reference, or null.
    static _jobject* unpacked(JNIEnv_* env, _jobject* given);

    // Packed results, read out of their char[] once.
    class Results {
    public:
        Results(JNIEnv_* env, _jobject* packed);
        Results(const Results&) = delete;
        Results& operator=(const Results&) = delete;

        // As KwJniUtil::createResultStrs and fillResultStrs give them.
        char** createResultStrs(int* count) const;
        int fillResultStrs(int maxCount, int strSize, char* buffer, int* count,
                           int* maxStrSize) const;

    private:
        // Hands the first `limit` elements to `use` (units, their count, and
        // whether the element is null) in order.
        template <typename Use>
        void _forEach(size_t limit, Use use) const;

        static constexpr size_t SMALL = 2048;
        const uint16_t* _units;
        size_t _length;
        size_t _count = 0;
        std::unique_ptr<uint16_t[]> _large;
        uint16_t _small[SMALL];
    };

private:
    // The adapter, made on the first call that would cross after the
    // server's first few (at once when `route` is CROSSING); null until then
    // and when it cannot be made, and the server is then called directly.
    _jobject* _adapter(JNIEnv_* env, Route route);
    void _makeAdapter(JNIEnv_* env) noexcept;
    _jstring* _kept(const char* serviceName) const noexcept;
    void _keep(JNIEnv_* env, const char* serviceName, _jstring* name) noexcept;

    struct KeptName {
        std::unique_ptr<char[]> bytes;
        KwGlobalRef<_jstring*> name;
    };
    enum class Adapter { UNMADE, MADE, UNAVAILABLE };

    KwInvocationJniServer& _server;
    std::atomic<Route> _route{Route::CHOSEN};
    // Guards the filling of what follows; reading needs no lock, since an
    // entry is written once, before it is published.
    std::mutex _lock;
    std::atomic<int> _nameCount{0};
    KeptName _names[NAME_LIMIT];
    std::atomic<Adapter> _adapterState{Adapter::UNMADE};
    std::atomic<int> _directCalls{0};
    KwGlobalRef<_jobject*> _adapterObject;
    KwGlobalRef<_jclass*> _charArrayClass;
    _jmethodID* _invokeMID = nullptr;
};

#endif
