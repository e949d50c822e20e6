#ifndef KW_JNI_UTIL_H
#define KW_JNI_UTIL_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include <jni.h>

#include <memory>

class KwJvm;

// Static helpers for the JNI work that recurs everywhere. Lookups never
// return null: a failure clears the error the VM raised and throws a
// KwServerJniSupportException, so no JNI call runs with it still pending.
// A null name or signature is a KwServerIllegalArgumentException. Names,
// signatures and string values are UTF-8, and come back as UTF-8 (KwUtf8.h).
// The environment passed in is the calling thread's; nothing here attaches.
class KW_API KwJniUtil {
public:
    KwJniUtil() = delete;

    // A local reference the caller deletes; dotted or slashed names.
    static _jclass* findClass(JNIEnv_* env, const char* name);
    // The name reaches the VM unchanged (array descriptors included).
    static _jclass* findClassJniFormat(JNIEnv_* env, const char* name);
    static void _checkFindClass(_jclass* clazz, const char* name);

    // The named class, held by a global reference (its local one is gone);
    // what a loadClass keeps, and its unloadClass gives back.
    static KwGlobalRef<_jclass*> newGlobalClassRef(JNIEnv_* env, const char* name);

    static _jmethodID* getMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                   const char* signature);
    static _jmethodID* getStaticMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                         const char* signature);
    static _jmethodID* getStaticMethodID(JNIEnv_* env, const char* className, const char* name,
                                         const char* signature);
    // The method taking `argCount` strings and returning `returnSignature`.
    static _jmethodID* getStringMethodID(JNIEnv_* env, _jclass* clazz, const char* name,
                                         int argCount, const char* returnSignature);

    // "(" + argCount times "Ljava/lang/String;" + ")"; released with delete[].
    // Sized in size_t, so no argument count wraps it.
    static char* _createStringMethodArgsSignature(int argCount);
    // The argument part followed by `returnSignature`; released with delete[].
    static char* _createStringMethodSignature(int argCount, const char* returnSignature);

    // A new local reference to the Java string of a UTF-8 value, or null for
    // a null value. Text that is not UTF-8 is refused (see KwUtf8.h) with a
    // KwServerIllegalArgumentException whose message names the value as
    // `what`, followed by `number` when that is above 0 ("argument" 2); so
    // is a text of more than 2^31 - 1 bytes, longer than any Java string.
    static _jstring* createMethodStringObjectArg(JNIEnv_* env, const char* value);
    static _jstring* createMethodStringObjectArg(JNIEnv_* env, const char* value, const char* what,
                                                 int number = 0);
    static jvalue createMethodStringArg(JNIEnv_* env, const char* value);
    // Arrays of `argCount` new local references (null for null values), or
    // null when argCount <= 0. The caller deletes the references and releases
    // the array with delete[]. On failure nothing is left behind. A refused
    // value is named by its place, counted from 1: "argument 2" is values[1].
    // Beyond a few, the VM is first asked for room for them all
    // (EnsureLocalCapacity), so that any number stays within what JNI
    // promises.
    static _jobject** createMethodStringObjectArgs(JNIEnv_* env, int argCount, const char** values);
    // The same into `slots` (argCount of them), for callers with an array of
    // their own.
    static void _fillMethodStringObjectArgs(JNIEnv_* env, int argCount, const char** values,
                                            _jobject** slots);
    // A null argument is a KwServerIllegalArgumentException "<caller><what>":
    // the check, before any Java runs, of what an operation cannot do
    // without. Inline, so that a call that passes its arguments pays a
    // compare, not a call.
    static void _requireArgument(const void* argument, const char* caller, const char* what) {
        if (argument == nullptr) {
            _refuseNullArgument(caller, what);
        }
    }
    [[noreturn]] static void _refuseNullArgument(const char* caller, const char* what);
    // Deletes the non-null local references among `refs`.
    static void deleteLocalRefs(JNIEnv_* env, int count, _jobject** refs) noexcept;
    static jvalue* createMethodStringArgs(JNIEnv_* env, int argCount, const char** values);

    // Calls `method` (no arguments, object result) on `object` and runs the
    // exception check with the default text; the result is a local
    // reference the caller deletes, or null.
    static _jobject* callObjectMethod(const KwJvm& jvm, JNIEnv_* env, _jobject* object,
                                      _jmethodID* method);

    // A KwPool copy of the string's characters in UTF-8 (U+0000 as C0 80, a
    // lone surrogate as U+FFFD), or null for a null string; the caller
    // releases it with KwPool::deleteArray. The Java string's local reference
    // stays the caller's. A string whose UTF-8 needs more than a pool block
    // can hold is a KwServerJniSupportException.
    static char* createUTFString(JNIEnv_* env, _jstring* string);
    // `prefix`, a line feed and the string's characters in UTF-8 as above,
    // in the global array storage (new[]); the characters alone for a null
    // prefix; null for a null string.
    static std::unique_ptr<char[]> createUTFStringAfter(JNIEnv_* env, const char* prefix,
                                                        _jstring* string);

    // Service results, which are arrays of java.lang.String.
    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // True for a String[] of any length; false for null and other classes.
    static bool isArrayOfString(const KwJvm& jvm, JNIEnv_* env, _jobject* object);
    // A result string array: `count` pointers from KwPool, each a KwPool copy
    // of an element (null for a null element); the caller releases every
    // string and the array with KwPool::deleteArray. An array too long for
    // a pool block of pointers is a KwServerJniSupportException.
    static char** createResultStrs(const KwJvm& jvm, JNIEnv_* env, _jobjectArray* array,
                                   int* count);
    // Releases a result string array of `count` strings: each string, then
    // the array. It is exactly the loop of KwPool::deleteArray calls over the
    // strings and then the array that the guide's samples write out, which
    // shows a host what it owns; either releases the same blocks.
    static void deleteResultStrs(char** strings, int count) noexcept;
    // Owns a result string array until it is handed over, so that a failure
    // on the way to the caller (a refused detach, say) releases it instead
    // of losing it. `count` is how many of its strings are made so far.
    struct ResultStrs {
        char** strings = nullptr;
        int count = 0;

        ResultStrs() = default;
        ResultStrs(const ResultStrs&) = delete;
        ResultStrs& operator=(const ResultStrs&) = delete;
        ~ResultStrs() {
            if (strings != nullptr) {
                deleteResultStrs(strings, count);
            }
        }
        // Hands the array over; `length` gets its length.
        char** release(int* length) noexcept {
            *length = count;
            char** handed = strings;
            strings = nullptr;
            return handed;
        }
    };
    // Copies up to maxCount elements, in UTF-8, into the caller's slots of
    // strSize bytes (a null element becomes an empty string); an element too
    // long for its slot keeps the whole characters that fit. count gets the
    // array's length and maxStrSize 1 + the longest copied element's UTF-8
    // length, or INT_MAX when that is more than an int holds. 1 when
    // everything fitted whole, 0 when an element was cut or left out.
    static int fillResultStrs(const KwJvm& jvm, JNIEnv_* env, _jobjectArray* array, int maxCount,
                              int strSize, char* buffer, int* count, int* maxStrSize);
    // Refuses a buffer the fill would write outside of: maxCount < 0,
    // strSize < 1, or a null buffer, count or maxStrSize where written.
    static void checkResultBuffer(int maxCount, int strSize, const char* buffer, const int* count,
                                  const int* maxStrSize, const char* caller);

protected:
    static KwGlobalRef<_jclass*> _arrayOfStringClass;
};

#endif
