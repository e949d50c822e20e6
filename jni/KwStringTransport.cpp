#include "KwStringTransport.h"

#include "KwInvocationJniServer.h"
#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerJniSupportException.h"
#include "KwSize.h"
#include "KwStringUtil.h"
#include "KwUtf8.h"

#include <algorithm>
#include <cstring>

namespace {

const char ADAPTER_CLASS[] = "com/corvellan/server/deploy/KwStringTransport";
// The first unit of a null text; no length reaches it.
const uint16_t NULL_MARK = 0xFFFF;
// The longest array the VM makes.
const size_t MAX_UNITS = 0x7FFFFFF7;

// The route, by the texts a call has. Measured (bench/KwBench.cpp, the rows
// in turns against hand-written JNI, each route held with KW_BENCH_ROUTE):
// with no argument the direct route makes no string either, and the char[]
// and the adapter's frame only add to it (0.79x against 0.95x hand-written).
// From one argument on, one crossing each way saves a JNI call or two per
// string (one argument 0.84x against 1.09x, three 0.61x against 1.03x, ten
// 0.43x against 0.93x), until the texts grow long: then copying them through
// a char[] each way costs more than the calls it saves, and from about 400
// bytes a text (ASCII; 500 for mixed text) the direct route is the cheaper
// one (1 KiB: 0.55x against 0.74x). What the route gives up: it is chosen
// from the arguments alone, so the long results of short arguments cross,
// and the short results of long ones do not.
const int CROSSING_FROM = 1;
const size_t LONGEST_AVERAGE_TEXT = 384;
// A server's first calls go the direct way all the same: the first method
// handles a VM makes cost it 9 to 12 ms (measured in a fresh VM), which would
// go on the start of every short-lived host (kwinvoke's one call took 30 to
// 50 ms longer with it, on a loaded machine), and which a host that keeps
// its server earns back within 10^4 or so calls.
const int DIRECT_CALLS_FIRST = 256;

// Writes a text's length into two units, high half first.
uint16_t* putLength(uint16_t* out, size_t length) {
    out[0] = static_cast<uint16_t>(length >> 16);
    out[1] = static_cast<uint16_t>(length & 0xFFFF);
    return out + 2;
}

[[noreturn]] void refuseMalformed() {
    throw KwServerJniSupportException(
        "The results of a service came back malformed from the string transport.");
}

// A KwPool C string of the UTF-8 of `count` units, as KwJniUtil::createUTFString
// makes it from a Java string.
char* utf8Copy(const uint16_t* units, size_t count) {
    const size_t length = KwUtf8::standardLength(units, count);
    char* copy = static_cast<char*>(KwPool::newArray(static_cast<unsigned int>(
        KwSize::bytes(length, 1, 1, KwSize::POOL_MAX, "a C string", "bytes of UTF-8"))));
    KwUtf8::fromUtf16(units, count, copy);
    copy[length] = '\0';
    return copy;
}

// Writes the whole characters of the UTF-8 of `count` units (`length`
// bytes) that fit in `limit` bytes to `slot`; returns how many bytes.
size_t writeWhole(const uint16_t* units, size_t count, size_t length, char* slot, size_t limit) {
    if (length <= limit) {
        KwUtf8::fromUtf16(units, count, slot);
        return length;
    }
    std::unique_ptr<char[]> whole(new char[KwUtf8::maxStandardLength(count)]);
    KwUtf8::fromUtf16(units, count, whole.get());
    const size_t n = KwUtf8::wholeCharacterPrefix(whole.get(), length, limit);
    std::memcpy(slot, whole.get(), n);
    return n;
}

}  // namespace

// --- The kept service names -----------------------------------------------------

KwStringTransport::Name::Name(KwStringTransport& transport, JNIEnv_* env, const char* serviceName)
    : _env(env), _ref(transport._kept(serviceName)), _local(false) {
    if (_ref != nullptr) {
        return;
    }
    _ref = KwJniUtil::createMethodStringObjectArg(env, serviceName, "the service name");
    _local = true;
    transport._keep(env, serviceName, _ref);
}

_jstring* KwStringTransport::_kept(const char* serviceName) const noexcept {
    const int count = _nameCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(_names[i].bytes.get(), serviceName) == 0) {
            return _names[i].name.get();
        }
    }
    return nullptr;
}

void KwStringTransport::_keep(JNIEnv_* env, const char* serviceName, _jstring* name) noexcept {
    if (_nameCount.load(std::memory_order_relaxed) >= NAME_LIMIT) {
        return;
    }
    try {
        std::lock_guard<std::mutex> guard(_lock);
        const int count = _nameCount.load(std::memory_order_relaxed);
        if (count >= NAME_LIMIT || _kept(serviceName) != nullptr) {
            return;
        }
        std::unique_ptr<char[]> bytes = KwStringUtil::copyText(serviceName);
        _names[count].name = KwGlobalRef<_jstring*>(env, name);
        _names[count].bytes = std::move(bytes);
        _nameCount.store(count + 1, std::memory_order_release);
    } catch (...) {
        // Without memory the name is made for each call, as it would be
        // with the cache full.
    }
}

void KwStringTransport::release(JNIEnv_* env) noexcept {
    const int count = _nameCount.exchange(0);
    for (int i = 0; i < count; ++i) {
        _names[i].name.reset(env);
        _names[i].bytes.reset();
    }
    _adapterObject.reset(env);
    _charArrayClass.reset(env);
    _adapterState.store(Adapter::UNAVAILABLE);
}

// --- The adapter ----------------------------------------------------------------

_jobject* KwStringTransport::_adapter(JNIEnv_* env, Route route) {
    const Adapter state = _adapterState.load(std::memory_order_acquire);
    if (state == Adapter::MADE) {
        return _adapterObject.get();
    }
    if (state == Adapter::UNMADE) {
        // Made once per server, after its first calls (counted only until
        // then, so that later calls write nothing shared).
        if (route == Route::CHOSEN &&
            _directCalls.fetch_add(1, std::memory_order_relaxed) < DIRECT_CALLS_FIRST) {
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(_lock);
        if (_adapterState.load(std::memory_order_relaxed) == Adapter::UNMADE) {
            _makeAdapter(env);
        }
    }
    return _adapterState.load(std::memory_order_acquire) == Adapter::MADE ? _adapterObject.get()
                                                                          : nullptr;
}

void KwStringTransport::prepareCrossing(JNIEnv_* env) noexcept {
    if (_adapterState.load(std::memory_order_acquire) != Adapter::UNMADE) {
        return;
    }
    std::lock_guard<std::mutex> guard(_lock);
    if (_adapterState.load(std::memory_order_relaxed) == Adapter::UNMADE) {
        _makeAdapter(env);
    }
}

void KwStringTransport::_makeAdapter(JNIEnv_* env) noexcept {
    // Whatever fails here leaves the server to the direct route, for good.
    Adapter state = Adapter::UNAVAILABLE;
    {
        KwLocalRef<_jclass*> adapterClass(env, env->FindClass(ADAPTER_CLASS));
        KwLocalRef<_jclass*> charArrayClass(env, adapterClass ? env->FindClass("[C") : nullptr);
        _jmethodID* create =
            charArrayClass ? env->GetStaticMethodID(
                                 adapterClass.get(), "create",
                                 "(Ljava/lang/Object;Ljava/lang/reflect/Method;Ljava/lang/reflect/"
                                 "Method;)Lcom/corvellan/server/deploy/KwStringTransport;")
                           : nullptr;
        _jmethodID* invoke = create != nullptr
                                 ? env->GetMethodID(adapterClass.get(), "invoke",
                                                    "(Ljava/lang/String;Z[CII)Ljava/lang/Object;")
                                 : nullptr;
        KwLocalRef<_jobject*> plain(
            env, invoke != nullptr ? env->ToReflectedMethod(_server._serverClass.get(),
                                                            _server._invokeServiceMID, JNI_FALSE)
                                   : nullptr);
        KwLocalRef<_jobject*> withContext(
            env, plain ? env->ToReflectedMethod(_server._serverClass.get(),
                                                _server._invokeServiceClientContextMID, JNI_FALSE)
                       : nullptr);
        KwLocalRef<_jobject*> adapter(
            env, withContext ? env->CallStaticObjectMethod(adapterClass.get(), create,
                                                           _server._serverObject.get(), plain.get(),
                                                           withContext.get())
                             : nullptr);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
        } else if (adapter) {
            try {
                _adapterObject = KwGlobalRef<_jobject*>(env, adapter.get());
                _charArrayClass = KwGlobalRef<_jclass*>(env, charArrayClass.get());
                _invokeMID = invoke;
                state = Adapter::MADE;
            } catch (...) {
                // No memory for the references: the direct route, as when the
                // adapter cannot be made.
                _adapterObject.reset(env);
                _charArrayClass.reset(env);
            }
        }
    }
    _adapterState.store(state, std::memory_order_release);
}

// --- One call's texts -------------------------------------------------------------

KwStringTransport::Texts::Texts(KwStringTransport& transport, JNIEnv_* env, bool withClientContext,
                                const char* clientContextId, int argCount, const char** args)
    : _transport(transport), _env(env), _withClientContext(withClientContext) {
    _count = argCount > 0 ? argCount : 0;
    const Route route = transport._route.load(std::memory_order_relaxed);
    // A null argument list goes the direct way, which refuses it.
    if (route == Route::DIRECT || (route == Route::CHOSEN && _count < CROSSING_FROM) ||
        (_count > 0 && args == nullptr)) {
        return;
    }
    // The texts' lengths, measured once; each goes in at most as many
    // units as it has bytes.
    size_t smallLengths[16];
    std::unique_ptr<size_t[]> largeLengths;
    size_t* lengths = smallLengths;
    if (_count > 16) {
        largeLengths.reset(new size_t[_count]);
        lengths = largeLengths.get();
    }
    const char* const context = withClientContext ? clientContextId : nullptr;
    const size_t contextLength = context != nullptr ? std::strlen(context) : 0;
    size_t bytes = contextLength;
    for (int i = 0; i < _count; ++i) {
        lengths[i] = args[i] != nullptr ? std::strlen(args[i]) : 0;
        bytes += lengths[i];
    }
    const size_t units = bytes + 2 * (static_cast<size_t>(_count) + (withClientContext ? 1 : 0));
    // More than one array holds goes as a string a text.
    if (units > MAX_UNITS ||
        (route == Route::CHOSEN && bytes > LONGEST_AVERAGE_TEXT * static_cast<size_t>(_count)) ||
        transport._adapter(env, route) == nullptr) {
        return;
    }
    _crosses = true;
    if (units == 0) {
        return;
    }
    uint16_t small[SMALL];
    std::unique_ptr<uint16_t[]> large;
    uint16_t* const begin =
        units <= SMALL ? small : (large.reset(new uint16_t[units]), large.get());
    uint16_t* out = begin;
    const auto put = [&out](const char* text, size_t length, const char* what, int number) {
        if (text == nullptr) {
            *out++ = NULL_MARK;
            *out++ = 0;
            return;
        }
        const size_t n = KwUtf8::toUtf16(text, length, out + 2, what, number);
        out = putLength(out, n) + n;
    };
    if (withClientContext) {
        put(context, contextLength, "the client context identifier", 0);
    }
    for (int i = 0; i < _count; ++i) {
        put(args[i], lengths[i], "argument", i + 1);
    }
    const jsize used = static_cast<jsize>(out - begin);
    _array = env->NewCharArray(used);
    if (_array == nullptr) {
        _madeArray = false;
        return;
    }
    env->SetCharArrayRegion(_array, 0, used, reinterpret_cast<const jchar*>(begin));
}

KwStringTransport::Texts::~Texts() {
    if (_array != nullptr) {
        _env->DeleteLocalRef(_array);
    }
}

_jobject* KwStringTransport::Texts::invoke(_jstring* serviceName, int resultLimit,
                                           const char** failureText) {
    // Null exactly when the VM raised a throwable, which is left pending.
    if (!_madeArray) {
        *failureText = "Exception while creating the arugument array while to invoke the service ";
        return nullptr;
    }
    *failureText = "Exception while invoking the service ";
    KwInvocationJniServer& server = _transport._server;
    _jobject* result =
        _env->CallObjectMethod(_transport._adapterObject.get(), _transport._invokeMID, serviceName,
                               static_cast<jboolean>(_withClientContext ? JNI_TRUE : JNI_FALSE),
                               _array, static_cast<jint>(_count), static_cast<jint>(resultLimit));
    server._endJavaCall(_env);
    return result;
}

// --- Results ----------------------------------------------------------------------

bool KwStringTransport::isPacked(JNIEnv_* env, _jobject* given) const {
    return given != nullptr && env->IsInstanceOf(given, _charArrayClass.get());
}

_jobject* KwStringTransport::unpacked(JNIEnv_* env, _jobject* given) {
    // The adapter's own one-element array: reading it cannot raise.
    return env->GetObjectArrayElement(static_cast<_jobjectArray*>(given), 0);
}

KwStringTransport::Results::Results(JNIEnv_* env, _jobject* packed) {
    _jcharArray* const array = static_cast<_jcharArray*>(packed);
    _length = static_cast<size_t>(env->GetArrayLength(array));
    uint16_t* units = _small;
    if (_length > SMALL) {
        _large.reset(new uint16_t[_length]);
        units = _large.get();
    }
    env->GetCharArrayRegion(array, 0, static_cast<jsize>(_length), reinterpret_cast<jchar*>(units));
    _units = units;
    if (_length < 2) {
        refuseMalformed();
    }
    _count = static_cast<size_t>(_units[0]) << 16 | _units[1];
}

template <typename Use>
void KwStringTransport::Results::_forEach(size_t limit, Use use) const {
    size_t at = 2;
    for (size_t i = 0; i < limit; ++i) {
        if (_length - at < 2) {
            refuseMalformed();
        }
        const uint16_t high = _units[at];
        const size_t length = static_cast<size_t>(high) << 16 | _units[at + 1];
        at += 2;
        if (high == NULL_MARK) {
            use(nullptr, 0, true);
            continue;
        }
        if (_length - at < length) {
            refuseMalformed();
        }
        use(_units + at, length, false);
        at += length;
    }
}

char** KwStringTransport::Results::createResultStrs(int* count) const {
    KwJniUtil::ResultStrs result;
    result.strings = static_cast<char**>(KwPool::newArray(static_cast<unsigned int>(KwSize::bytes(
        _count, sizeof(char*), 0, KwSize::POOL_MAX, "a result string array", "strings"))));
    _forEach(_count, [&result](const uint16_t* units, size_t n, bool null) {
        result.strings[result.count] = null ? nullptr : utf8Copy(units, n);
        ++result.count;
    });
    return result.release(count);
}

int KwStringTransport::Results::fillResultStrs(int maxCount, int strSize, char* buffer, int* count,
                                               int* maxStrSize) const {
    *count = static_cast<int>(_count);
    const size_t copied = std::min(_count, static_cast<size_t>(maxCount));
    bool cut = copied < _count;
    size_t longest = 0;
    size_t i = 0;
    _forEach(copied, [&](const uint16_t* units, size_t n, bool null) {
        char* slot = buffer + i * static_cast<size_t>(strSize);
        ++i;
        // The buffer cannot mark a missing string: a null element is empty.
        size_t written = 0;
        if (!null) {
            const size_t length = KwUtf8::standardLength(units, n);
            written = writeWhole(units, n, length, slot, static_cast<size_t>(strSize) - 1);
            cut = cut || written < length;
            longest = std::max(longest, length);
        }
        slot[written] = '\0';
    });
    *maxStrSize = KwSize::clampToInt(longest + 1);
    return cut ? 0 : 1;
}
