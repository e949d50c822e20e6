#include "KwJniUtil.h"

#include "KwJvm.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwSize.h"
#include "KwStringUtil.h"
#include "KwUtf8.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

static_assert(sizeof(jchar) == sizeof(uint16_t), "KwUtf8 reads and writes jchar units");

const char STRING_SIGNATURE[] = "Ljava/lang/String;";
const size_t STRING_SIGNATURE_LENGTH = sizeof(STRING_SIGNATURE) - 1;

// Throws a KwServerJniSupportException whose message is `prefix` + the rest.
[[noreturn]] void throwSupportException(const char* prefix, const char* part1,
                                        const char* part2 = nullptr) {
    KwPoolArray message(KwStringUtil::concatStrings(prefix, part1, part2, nullptr));
    throw KwServerJniSupportException(message.get());
}

// A failed lookup leaves the VM's error pending: clear it first, so that the
// caller can go on making JNI calls once it has caught the native exception.
void clearFailure(JNIEnv_* env, const void* result) {
    if (result == nullptr) {
        env->ExceptionClear();
    }
}

_jmethodID* lookUpMethod(JNIEnv_* env, _jclass* clazz, const char* name, const char* signature,
                         bool isStatic) {
    const char* const caller =
        isStatic ? "KwJniUtil::getStaticMethodID " : "KwJniUtil::getMethodID ";
    KwJniUtil::_requireArgument(clazz, caller, "class is NULL.");
    KwJniUtil::_requireArgument(name, caller, "method name is NULL.");
    KwJniUtil::_requireArgument(signature, caller, "signature is NULL.");
    const KwUtf8::JavaForm javaName(name, "the method name");
    const KwUtf8::JavaForm javaSignature(signature, "the signature");
    _jmethodID* method = isStatic
                             ? env->GetStaticMethodID(clazz, javaName.get(), javaSignature.get())
                             : env->GetMethodID(clazz, javaName.get(), javaSignature.get());
    clearFailure(env, method);
    if (method == nullptr) {
        throwSupportException(isStatic ? "Can't find static method\n" : "Can't find method\n", name,
                              signature);
    }
    return method;
}

// A Java string on its way out as UTF-8, read from the VM as UTF-16 and
// encoded here: the VM's own encoder goes a byte at a time and needs a
// further call to measure the text first. A text of up to CHUNK units takes
// one read and is encoded once, onto the stack; a longer one is read chunk by
// chunk twice, to measure it and then to write it, and is never held whole.
class OutgoingText {
public:
    OutgoingText(JNIEnv_* env, _jstring* string)
        : _env(env), _string(string), _units(env->GetStringLength(string)) {
        if (_units <= CHUNK) {
            _env->GetStringRegion(_string, 0, _units, _chunk);
            _length = encode(_units);
            return;
        }
        _length = 0;
        forEachChunk([this](jsize count) {
            _length += KwUtf8::standardLength(chunkUnits(), static_cast<size_t>(count));
            return true;
        });
    }

    OutgoingText(const OutgoingText&) = delete;
    OutgoingText& operator=(const OutgoingText&) = delete;

    size_t length() const { return _length; }

    // Writes the whole characters that fit in `limit` bytes, and a
    // terminator, into `out` (limit + 1 bytes); returns their length.
    size_t write(char* out, size_t limit) {
        size_t written = 0;
        if (_units <= CHUNK) {
            written = put(out, _length, limit);
        } else {
            forEachChunk([&](jsize count) {
                const size_t bytes = encode(count);
                const size_t n = put(out + written, bytes, limit - written);
                written += n;
                return n == bytes;
            });
        }
        out[written] = '\0';
        return written;
    }

private:
    static constexpr jsize CHUNK = 1024;

    // Encodes the first `count` units of _chunk into _bytes; returns the
    // bytes.
    size_t encode(jsize count) {
        return KwUtf8::fromUtf16(chunkUnits(), static_cast<size_t>(count), _bytes);
    }

    const uint16_t* chunkUnits() const { return reinterpret_cast<const uint16_t*>(_chunk); }

    // Reads the text into _chunk chunk by chunk, handing the number of
    // units to `use`, which answers whether to go on.
    template <typename Use>
    void forEachChunk(Use use) {
        for (jsize start = 0; start < _units;) {
            jsize count = _units - start < CHUNK ? _units - start : CHUNK;
            _env->GetStringRegion(_string, start, count, _chunk);
            // A pair is never split: a high surrogate that ends a chunk
            // starts the next one.
            if (start + count < _units && KwUtf8::isHighSurrogate(_chunk[count - 1])) {
                --count;
            }
            if (!use(count)) {
                return;
            }
            start += count;
        }
    }

    // Copies the whole characters of _bytes (`bytes` of them) that fit in
    // `limit` bytes to `out`; returns how many.
    size_t put(char* out, size_t bytes, size_t limit) const {
        const size_t n = KwUtf8::wholeCharacterPrefix(_bytes, bytes, limit);
        std::memcpy(out, _bytes, n);
        return n;
    }

    JNIEnv_* _env;
    _jstring* _string;
    jsize _units;
    size_t _length;
    jchar _chunk[CHUNK];
    char _bytes[KwUtf8::maxStandardLength(CHUNK)];
};

// What the VM made of a string, or a support exception when it could not.
_jstring* created(JNIEnv_* env, _jstring* string) {
    if (string == nullptr) {
        env->ExceptionClear();
        throw KwServerJniSupportException(
            "Error creating method argument from string value. Out of memory.");
    }
    return string;
}

// ASCII goes to the VM as it is; other text as the UTF-16 it was decoded to.
_jstring* newJavaString(JNIEnv_* env, const char* value, const char* what, int number) {
    if (value == nullptr) {
        return nullptr;
    }
    const KwUtf8::Utf16 text(value, what, number);
    return created(env, text.asTheyAre()
                            ? env->NewStringUTF(value)
                            : env->NewString(reinterpret_cast<const jchar*>(text.units()),
                                             static_cast<jsize>(text.length())));
}

}  // namespace

_jclass* KwJniUtil::findClass(JNIEnv_* env, const char* name) {
    _requireArgument(name, "KwJniUtil::findClass ", "class name is NULL.");
    const KwUtf8::JavaForm javaName(name, "the class name");
    _jclass* clazz;
    if (std::strchr(javaName.get(), '.') != nullptr) {
        KwPoolArray slashed(KwStringUtil::replace(javaName.get(), '.', '/'));
        clazz = env->FindClass(slashed.get());
    } else {
        clazz = env->FindClass(javaName.get());
    }
    clearFailure(env, clazz);
    _checkFindClass(clazz, name);
    return clazz;
}

_jclass* KwJniUtil::findClassJniFormat(JNIEnv_* env, const char* name) {
    _requireArgument(name, "KwJniUtil::findClassJniFormat ", "class name is NULL.");
    _jclass* clazz = env->FindClass(KwUtf8::JavaForm(name, "the class name").get());
    clearFailure(env, clazz);
    _checkFindClass(clazz, name);
    return clazz;
}

void KwJniUtil::_checkFindClass(_jclass* clazz, const char* name) {
    if (clazz == nullptr) {
        throwSupportException("Cannot find class ", name != nullptr ? name : "");
    }
}

KwGlobalRef<_jclass*> KwJniUtil::newGlobalClassRef(JNIEnv_* env, const char* name) {
    KwLocalRef<_jclass*> clazz(env, findClass(env, name));
    return KwGlobalRef<_jclass*>(env, clazz.get());
}

_jmethodID* KwJniUtil::getMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                   const char* signature) {
    return lookUpMethod(env, clazz, name, signature, false);
}

_jmethodID* KwJniUtil::getStaticMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                         const char* signature) {
    return lookUpMethod(env, clazz, name, signature, true);
}

_jmethodID* KwJniUtil::getStaticMethodID(JNIEnv_* env, const char* className, const char* name,
                                         const char* signature) {
    // Method identifiers stay valid without the class reference, so the
    // reference is not kept (the caller could not delete it).
    KwLocalRef<_jclass*> clazz(env, findClass(env, className));
    return getStaticMethodID(env, clazz.get(), name, signature);
}

_jmethodID* KwJniUtil::getStringMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                         int argCount, const char* returnSignature) {
    _requireArgument(returnSignature, "KwJniUtil::getStringMethodID ", "return signature is NULL.");
    std::unique_ptr<char[]> signature(_createStringMethodSignature(argCount, returnSignature));
    return getMethodID(env, clazz, name, signature.get());
}

char* KwJniUtil::_createStringMethodArgsSignature(int argCount) {
    const size_t count = argCount > 0 ? static_cast<size_t>(argCount) : 0;
    char* signature = new char[KwSize::bytes(count, STRING_SIGNATURE_LENGTH, 3, SIZE_MAX,
                                             "a signature", "string arguments")];
    char* end = signature;
    *end++ = '(';
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(end, STRING_SIGNATURE, STRING_SIGNATURE_LENGTH);
        end += STRING_SIGNATURE_LENGTH;
    }
    *end++ = ')';
    *end = '\0';
    return signature;
}

char* KwJniUtil::_createStringMethodSignature(int argCount, const char* returnSignature) {
    _requireArgument(returnSignature, "KwJniUtil::_createStringMethodSignature ",
                     "return signature is NULL.");
    std::unique_ptr<char[]> arguments(_createStringMethodArgsSignature(argCount));
    const size_t argumentsLength = std::strlen(arguments.get());
    const size_t returnLength = std::strlen(returnSignature);
    char* signature = new char[argumentsLength + returnLength + 1];
    std::memcpy(signature, arguments.get(), argumentsLength);
    std::memcpy(signature + argumentsLength, returnSignature, returnLength + 1);
    return signature;
}

_jstring* KwJniUtil::createMethodStringObjectArg(JNIEnv_* env, const char* value) {
    return newJavaString(env, value, "the string", 0);
}

_jstring* KwJniUtil::createMethodStringObjectArg(JNIEnv_* env, const char* value, const char* what,
                                                 int number) {
    return newJavaString(env, value, what, number);
}

jvalue KwJniUtil::createMethodStringArg(JNIEnv_* env, const char* value) {
    jvalue argument;
    argument.l = createMethodStringObjectArg(env, value);
    return argument;
}

void KwJniUtil::_fillMethodStringObjectArgs(JNIEnv_* env, int argCount, const char** values,
                                            _jobject** slots) {
    _requireArgument(values, "KwJniUtil::createMethodStringObjectArgs ", "values is NULL.");
    // JNI promises a native frame 16 local references; for more, the VM is
    // asked first, with room for the few that a call holds beside its
    // arguments (its name, client context, argument array and result). A VM
    // that refuses still makes them, as it always has: the refusal only says
    // it promises nothing.
    const int SPARE = 8;
    if (argCount > 16 - SPARE &&
        env->EnsureLocalCapacity(argCount < INT_MAX - SPARE ? argCount + SPARE : INT_MAX) !=
            JNI_OK) {
        env->ExceptionClear();
    }
    int made = 0;
    try {
        for (; made < argCount; ++made) {
            slots[made] = newJavaString(env, values[made], "argument", made + 1);
        }
    } catch (...) {
        deleteLocalRefs(env, made, slots);
        throw;
    }
}

_jobject** KwJniUtil::createMethodStringObjectArgs(JNIEnv_* env, int argCount,
                                                   const char** values) {
    if (argCount <= 0) {
        return nullptr;
    }
    std::unique_ptr<_jobject*[]> args(new _jobject*[argCount]);
    _fillMethodStringObjectArgs(env, argCount, values, args.get());
    return args.release();
}

void KwJniUtil::_refuseNullArgument(const char* caller, const char* what) {
    KwPoolArray message(KwStringUtil::concatStrings(caller, what, nullptr));
    throw KwServerIllegalArgumentException(message.get());
}

void KwJniUtil::deleteLocalRefs(JNIEnv_* env, int count, _jobject** refs) noexcept {
    for (int i = 0; i < count; ++i) {
        if (refs[i] != nullptr) {
            env->DeleteLocalRef(refs[i]);
        }
    }
}

jvalue* KwJniUtil::createMethodStringArgs(JNIEnv_* env, int argCount, const char** values) {
    if (argCount <= 0) {
        return nullptr;
    }
    // Allocated before the strings are made, so that nothing can fail once
    // local references exist.
    std::unique_ptr<jvalue[]> args(new jvalue[argCount]);
    std::unique_ptr<_jobject*[]> strings(createMethodStringObjectArgs(env, argCount, values));
    for (int i = 0; i < argCount; ++i) {
        args[i].l = strings[i];
    }
    return args.release();
}

_jobject* KwJniUtil::callObjectMethod(const KwJvm& jvm, JNIEnv_* env, _jobject* object,
                                      _jmethodID* method) {
    _jobject* result = env->CallObjectMethod(object, method);
    jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return result;
}

char* KwJniUtil::createUTFString(JNIEnv_* env, _jstring* string) {
    if (string == nullptr) {
        return nullptr;
    }
    // Encoded straight into the block handed out: no copy made by the VM
    // first, which would cost an allocation and a release of its own.
    OutgoingText text(env, string);
    char* copy = static_cast<char*>(KwPool::newArray(static_cast<unsigned int>(
        KwSize::bytes(text.length(), 1, 1, KwSize::POOL_MAX, "a C string", "bytes of UTF-8"))));
    text.write(copy, text.length());
    return copy;
}

std::unique_ptr<char[]> KwJniUtil::createUTFStringAfter(JNIEnv_* env, const char* prefix,
                                                        _jstring* string) {
    if (string == nullptr) {
        return nullptr;
    }
    // Encoded straight after the prefix: no copy of the text on its own.
    OutgoingText text(env, string);
    const size_t before = prefix != nullptr ? std::strlen(prefix) + 1 : 0;
    std::unique_ptr<char[]> joined(new char[before + text.length() + 1]);
    if (prefix != nullptr) {
        std::memcpy(joined.get(), prefix, before - 1);
        joined[before - 1] = '\n';
    }
    text.write(joined.get() + before, text.length());
    return joined;
}

// --- Service results ---------------------------------------------------------------

KwGlobalRef<_jclass*> KwJniUtil::_arrayOfStringClass;

namespace {

// Element i of a result array, a local reference the caller deletes. The
// index is below the array's length, which never changes, so the VM cannot
// raise here and there is nothing to check.
_jstring* resultElement(JNIEnv_* env, _jobjectArray* array, jsize i) {
    return static_cast<_jstring*>(env->GetObjectArrayElement(array, i));
}

void requireArray(_jobjectArray* array, const char* caller) {
    KwJniUtil::_requireArgument(array, caller, "array is NULL.");
}

}  // namespace

void KwJniUtil::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    const char supportName[] = "com/corvellan/server/deploy/KwDeploymentSupport";
    KwLocalRef<_jclass*> support(env, findClass(env, supportName));
    _jmethodID* getArrayClass = getStaticMethodID(env, supportName, "getArrayClass",
                                                  "(Ljava/lang/Class;)Ljava/lang/Class;");
    KwLocalRef<_jclass*> arrayClass(env, static_cast<_jclass*>(env->CallStaticObjectMethod(
                                             support.get(), getArrayClass, jvm.getStringClass())));
    // A Java failure here means no class, as a null answer does.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        arrayClass.reset();
    }
    _checkFindClass(arrayClass.get(), "[java/lang/String");
    _arrayOfStringClass = KwGlobalRef<_jclass*>(env, arrayClass.get());
}

void KwJniUtil::unloadClass(KwJvm& jvm) {
    _arrayOfStringClass.reset(jvm.getEnv());
}

bool KwJniUtil::isArrayOfString(const KwJvm& jvm, JNIEnv_* env, _jobject* object) {
    return jvm.isInstance(env, object, _arrayOfStringClass.get());
}

char** KwJniUtil::createResultStrs(const KwJvm& /*jvm*/, JNIEnv_* env, _jobjectArray* array,
                                   int* count) {
    requireArray(array, "KwJniUtil::createResultStrs ");
    _requireArgument(count, "KwJniUtil::createResultStrs ", "count is NULL.");
    const jsize length = env->GetArrayLength(array);
    ResultStrs result;
    result.strings = static_cast<char**>(KwPool::newArray(static_cast<unsigned int>(
        KwSize::bytes(static_cast<size_t>(length), sizeof(char*), 0, KwSize::POOL_MAX,
                      "a result string array", "strings"))));
    for (; result.count < length; ++result.count) {
        KwLocalRef<_jstring*> element(env, resultElement(env, array, result.count));
        result.strings[result.count] = createUTFString(env, element.get());
    }
    return result.release(count);
}

void KwJniUtil::deleteResultStrs(char** strings, int count) noexcept {
    if (strings == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (strings[i] != nullptr) {
            KwPool::deleteArray(strings[i]);
        }
    }
    KwPool::deleteArray(strings);
}

int KwJniUtil::fillResultStrs(const KwJvm& /*jvm*/, JNIEnv_* env, _jobjectArray* array,
                              int maxCount, int strSize, char* buffer, int* count,
                              int* maxStrSize) {
    const char caller[] = "KwJniUtil::fillResultStrs ";
    requireArray(array, caller);
    checkResultBuffer(maxCount, strSize, buffer, count, maxStrSize, caller);
    bool cut = false;
    const jsize length = env->GetArrayLength(array);
    *count = length;
    jsize copied = length;
    if (length > maxCount) {
        copied = maxCount;
        cut = true;
    }
    size_t longest = 0;
    for (jsize i = 0; i < copied; ++i) {
        KwLocalRef<_jstring*> element(env, resultElement(env, array, i));
        char* slot = buffer + static_cast<size_t>(i) * static_cast<size_t>(strSize);
        // The buffer cannot mark a missing string: a null element is empty.
        size_t n = 0;
        if (element) {
            OutgoingText text(env, element.get());
            const size_t length = text.length();
            n = text.write(slot, static_cast<size_t>(strSize) - 1);
            if (n < length) {
                cut = true;
            }
            if (length > longest) {
                longest = length;
            }
        }
        slot[n] = '\0';
    }
    *maxStrSize = KwSize::clampToInt(longest + 1);
    return cut ? 0 : 1;
}

void KwJniUtil::checkResultBuffer(int maxCount, int strSize, const char* buffer, const int* count,
                                  const int* maxStrSize, const char* caller) {
    if (maxCount < 0) {
        KwPoolArray message(KwStringUtil::concatStrings(caller, "maxCount is negative.", nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
    if (strSize < 1) {
        KwPoolArray message(KwStringUtil::concatStrings(caller, "strSize is below 1.", nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
    if (maxCount > 0) {
        _requireArgument(buffer, caller, "buffer is NULL.");
    }
    _requireArgument(count, caller, "count is NULL.");
    _requireArgument(maxStrSize, caller, "maxStrSize is NULL.");
}
