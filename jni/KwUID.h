#ifndef KW_UID_H
#define KW_UID_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include "KwJavaObject.h"
#include "KwPool.h"

#include <jni.h>

#include <vector>

// Wraps a Java com.corvellan.server.base.KwUID (or a subclass) and gives its
// identifier string as a C string.
//
// The string getters without an environment ask Java on every call and keep
// the answer in the object; when Java answers null they return the string
// kept from an earlier call (or null). A string they hand out stays valid
// until the object is destroyed or assigned to, even when a later call
// replaces it.
class KW_API KwUID : public KwJavaObject {
public:
    static constexpr const char* JAVA_CLASS_NAME = "com/corvellan/server/base/KwUID";

    // Throws a KwServerJniClassCastException for a Java object that is not a
    // KwUID; a null object makes a null wrapper.
    KwUID(const KwJvm& jvm, JNIEnv_* env, _jobject* object);
    KwUID(const KwUID& other);
    KwUID& operator=(const KwUID& other);
    ~KwUID() override;

    // Belongs to the object; see the class comment.
    virtual const char* getIdentifierString() const;
    // A local reference the caller deletes, or null.
    virtual _jstring* getIdentifierString(JNIEnv_* env) const;

    // Called only by the support-class registry of KwJvm.
    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

protected:
    // Stores a copy of the string (or null).
    void _init(const char* identifierString);
    void _assign(JNIEnv_* env, const KwUID& other);

    // Calls the method (no arguments, object result) on the wrapped object
    // and runs the exception check; `operation` names the caller for a null
    // wrapper. The result is a local reference the caller deletes.
    _jobject* _callObjectMethod(JNIEnv_* env, _jmethodID* method, const char* operation) const;

    static KwGlobalRef<_jclass*> _UIDClass;
    static _jmethodID* _getIdentifierStringMID;

    // The strings Java gave, the current one last (see KwKeptString).
    mutable std::vector<KwPoolArray> _identifierString;
};

#endif
