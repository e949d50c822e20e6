#ifndef KW_SERVICE_ID_H
#define KW_SERVICE_ID_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include "KwServerId.h"
#include "KwUID.h"

#include <jni.h>

// Wraps a Java com.corvellan.server.base.KwServiceId: the service name, the
// description and the identifier of the server the service belongs to. The
// string getters follow the rule of KwUID: asked on every call, the last
// non-null answer kept, strings handed out valid until the object is
// destroyed or assigned to.
class KW_API KwServiceId : public KwUID {
public:
    static constexpr const char* JAVA_CLASS_NAME = "com/corvellan/server/base/KwServiceId";

    // Throws a KwServerJniClassCastException for a Java object that is not a
    // KwServiceId; a null object makes a null wrapper.
    KwServiceId(const KwJvm& jvm, JNIEnv_* env, _jobject* object);
    KwServiceId(const KwServiceId& other);
    KwServiceId& operator=(const KwServiceId& other);
    ~KwServiceId() override;

    // The forms without an environment return strings that belong to the
    // object; the forms with one return local references the caller deletes
    // (or null).
    virtual const char* getServiceName() const;
    virtual _jstring* getServiceName(JNIEnv_* env) const;
    // A server identifier with its own global reference, so it outlives this
    // object; a null wrapper when Java has no server identifier.
    virtual KwServerId getServerId() const;
    virtual KwServerId getServerId(JNIEnv_* env) const;
    virtual const char* getDescription() const;
    virtual _jstring* getDescription(JNIEnv_* env) const;

    // Called only by the support-class registry of KwJvm.
    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

protected:
    // Stores a copy of each string (or null).
    void _init(const char* serviceName, const char* description);
    void _assign(JNIEnv_* env, const KwServiceId& other);

    static KwGlobalRef<_jclass*> _serviceIdClass;
    static _jmethodID* _getServiceNameMID;
    static _jmethodID* _getServerIdMID;
    static _jmethodID* _getDescriptionMID;

    // The strings Java gave, the current one last (see KwKeptString).
    mutable std::vector<KwPoolArray> _serviceName;
    mutable std::vector<KwPoolArray> _description;
};

#endif
