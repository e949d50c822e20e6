#include "KwJniUtil.h"

#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniSupportException.h"
#include "KwStringUtil.h"

#include <cstring>
#include <memory>

namespace {

const char STRING_SIGNATURE[] = "Ljava/lang/String;";
const unsigned int STRING_SIGNATURE_LENGTH = sizeof(STRING_SIGNATURE) - 1;

// Throws a KwServerJniSupportException whose message is `prefix` + the rest.
[[noreturn]] void throwSupportException(const char* prefix, const char* part1,
                                        const char* part2 = nullptr) {
    KwPoolArray message(KwStringUtil::concatStrings(prefix, part1, part2, nullptr));
    throw KwServerJniSupportException(message.get());
}

// A null argument is a KwServerIllegalArgumentException "<caller><what>".
void requireArgument(const void* argument, const char* caller, const char* what) {
    if (argument == nullptr) {
        KwPoolArray message(KwStringUtil::concatStrings(caller, what, nullptr));
        throw KwServerIllegalArgumentException(message.get());
    }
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
    const char* const caller = isStatic ? "KwJniUtil::getStaticMethodID " : "KwJniUtil::getMethodID ";
    requireArgument(clazz, caller, "class is NULL.");
    requireArgument(name, caller, "method name is NULL.");
    requireArgument(signature, caller, "signature is NULL.");
    _jmethodID* method = isStatic ? env->GetStaticMethodID(clazz, name, signature)
                                  : env->GetMethodID(clazz, name, signature);
    clearFailure(env, method);
    if (method == nullptr) {
        throwSupportException(isStatic ? "Can't find static method\n" : "Can't find method\n", name,
                              signature);
    }
    return method;
}

}  // namespace

_jclass* KwJniUtil::findClass(JNIEnv_* env, const char* name) {
    requireArgument(name, "KwJniUtil::findClass ", "class name is NULL.");
    _jclass* clazz;
    if (std::strchr(name, '.') != nullptr) {
        KwPoolArray slashed(KwStringUtil::replace(name, '.', '/'));
        clazz = env->FindClass(slashed.get());
    } else {
        clazz = env->FindClass(name);
    }
    clearFailure(env, clazz);
    _checkFindClass(clazz, name);
    return clazz;
}

_jclass* KwJniUtil::findClassJniFormat(JNIEnv_* env, const char* name) {
    requireArgument(name, "KwJniUtil::findClassJniFormat ", "class name is NULL.");
    _jclass* clazz = env->FindClass(name);
    clearFailure(env, clazz);
    _checkFindClass(clazz, name);
    return clazz;
}

void KwJniUtil::_checkFindClass(_jclass* clazz, const char* name) {
    if (clazz == nullptr) {
        throwSupportException("Cannot find class ", name != nullptr ? name : "");
    }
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
    requireArgument(returnSignature, "KwJniUtil::getStringMethodID ", "return signature is NULL.");
    std::unique_ptr<char[]> signature(_createStringMethodSignature(argCount, returnSignature));
    return getMethodID(env, clazz, name, signature.get());
}

char* KwJniUtil::_createStringMethodArgsSignature(int argCount) {
    const unsigned int count = argCount > 0 ? static_cast<unsigned int>(argCount) : 0;
    char* signature = new char[STRING_SIGNATURE_LENGTH * count + 3];
    char* end = signature;
    *end++ = '(';
    for (unsigned int i = 0; i < count; ++i) {
        std::memcpy(end, STRING_SIGNATURE, STRING_SIGNATURE_LENGTH);
        end += STRING_SIGNATURE_LENGTH;
    }
    *end++ = ')';
    *end = '\0';
    return signature;
}

char* KwJniUtil::_createStringMethodSignature(int argCount, const char* returnSignature) {
    requireArgument(returnSignature, "KwJniUtil::_createStringMethodSignature ",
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
    if (value == nullptr) {
        return nullptr;
    }
    _jstring* string = env->NewStringUTF(value);
    if (string == nullptr) {
        env->ExceptionClear();
        throw KwServerJniSupportException(
            "Error creating method argument from string value. Out of memory.");
    }
    return string;
}

jvalue KwJniUtil::createMethodStringArg(JNIEnv_* env, const char* value) {
    jvalue argument;
    argument.l = createMethodStringObjectArg(env, value);
    return argument;
}

_jobject** KwJniUtil::createMethodStringObjectArgs(JNIEnv_* env, int argCount, const char** values) {
    if (argCount <= 0) {
        return nullptr;
    }
    requireArgument(values, "KwJniUtil::createMethodStringObjectArgs ", "values is NULL.");
    std::unique_ptr<_jobject*[]> args(new _jobject*[argCount]);
    int made = 0;
    try {
        for (; made < argCount; ++made) {
            args[made] = createMethodStringObjectArg(env, values[made]);
        }
    } catch (...) {
        for (int i = 0; i < made; ++i) {
            if (args[i] != nullptr) {
                env->DeleteLocalRef(args[i]);
            }
        }
        throw;
    }
    return args.release();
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

char* KwJniUtil::createUTFString(JNIEnv_* env, _jstring* string) {
    if (string == nullptr) {
        return nullptr;
    }
    const char* chars = env->GetStringUTFChars(string, nullptr);
    if (chars == nullptr) {
        env->ExceptionClear();
        throw KwServerJniSupportException(
            "Error reading the characters of a Java string. Out of memory.");
    }
    const size_t length = std::strlen(chars);
    char* copy = nullptr;
    try {
        copy = static_cast<char*>(KwPool::newArray(static_cast<unsigned int>(length + 1)));
    } catch (...) {
        env->ReleaseStringUTFChars(string, chars);
        throw;
    }
    std::memcpy(copy, chars, length + 1);
    env->ReleaseStringUTFChars(string, chars);
    return copy;
}
