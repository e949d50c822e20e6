#ifndef KW_WRAPPER_TEST_SUPPORT_H
#define KW_WRAPPER_TEST_SUPPORT_H

// What the wrapper tests share: Java objects made by the factories of
// kwtest.wrappers.WrapperFixtures, wrappers of them, and exception checks.

#include "KwTestSupport.h"

#include "KwJniUtil.h"
#include "KwLocalRef.h"
#include "KwPool.h"
#include "KwServerException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwtest {

class WrapperTest : public VMTest {
public:
    // A new local reference to what the factory `method` returns for the
    // string arguments (null stays null).
    _jobject* fixture(const char* method, const std::vector<const char*>& args = {}) {
        return callStatic("kwtest/wrappers/WrapperFixtures", method, args);
    }

    // A wrapper of a new fixture; the local reference is gone again.
    template <typename W>
    W wrap(const char* method, const std::vector<const char*>& args = {}) {
        KwLocalRef<_jobject*> object(env, fixture(method, args));
        return W(*jvm, env, object.get());
    }

    // Calls a static method that takes strings and returns an Object.
    _jobject* callStatic(const char* className, const char* method,
                         const std::vector<const char*>& args) {
        std::string signature = "(";
        std::vector<jvalue> values;
        for (const char* arg : args) {
            signature += "Ljava/lang/String;";
            jvalue value;
            value.l = KwJniUtil::createMethodStringObjectArg(env, arg);
            values.push_back(value);
        }
        signature += ")Ljava/lang/Object;";
        KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
        _jmethodID* id = KwJniUtil::getStaticMethodID(env, clazz.get(), method, signature.c_str());
        _jobject* result = env->CallStaticObjectMethodA(clazz.get(), id, values.data());
        for (const jvalue& value : values) {
            if (value.l != nullptr) {
                env->DeleteLocalRef(value.l);
            }
        }
        jvm->checkForException(env, "Fixture failed: ", method, nullptr);
        return result;
    }

    // A KwPool string as a std::string ("<null>" for null), released.
    static std::string take(char* pooled) {
        KwPoolArray owned(pooled);
        return owned ? std::string(owned.get()) : std::string("<null>");
    }

    // The characters of a Java string ("<null>" for null); the local
    // reference is deleted.
    std::string takeJava(_jstring* string) {
        KwLocalRef<_jstring*> owned(env, string);
        return chars(owned.get());
    }
};

}  // namespace kwtest

#endif
