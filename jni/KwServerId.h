#ifndef KW_SERVER_ID_H
#define KW_SERVER_ID_H

#include "KwJniServerDefs.h"
#include "KwGlobalRef.h"

#include "KwUID.h"

#include <jni.h>

// Wraps a Java com.corvellan.server.base.KwServerId: the configuration name,
// host name and description of a server. The getters follow the rule of
// KwUID: asked on every call, the last non-null answer kept, strings handed
// out valid until the object is destroyed or assigned to.
class KW_API KwServerId : public KwUID {
public:
    static constexpr const char* JAVA_CLASS_NAME = "com/corvellan/server/base/KwServerId";

    // Throws a KwServerJniClassCastException for a Java object that is not a
    // KwServerId; a null object makes a null wrapper.
    KwServerId(const KwJvm& jvm, JNIEnv_* env, _jobject* object);
    KwServerId(const KwServerId& other);
    KwServerId& operator=(const KwServerId& other);
    ~KwServerId() override;

    // The forms without an environment return strings that belong to the
    // object; the forms with one return local references the caller deletes
    // (or null).
    virtual const char* getConfigurationName() const;
    virtual _jstring* getConfigurationName(JNIEnv_* env) const;
    virtual const char* getHostName() const;
    virtual _jstring* getHostName(JNIEnv_* env) const;
    virtual const char* getDescription() const;
    virtual _jstring* getDescription(JNIEnv_* env) const;

    // Called only by the support-class registry of KwJvm.
    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);

protected:
    // Stores a copy of each string (or null).
    void _init(const char* configurationName, const char* hostName, const char* description);
    void _assign(JNIEnv_* env, const KwServerId& other);

    static KwGlobalRef<_jclass*> _serverIdClass;
    static _jmethodID* _getConfigurationNameMID;
    static _jmethodID* _getHostNameMID;
    static _jmethodID* _getDescriptionMID;

    // The strings Java gave, the current one last (see KwKeptString).
    mutable std::vector<KwPoolArray> _configurationName;
    mutable std::vector<KwPoolArray> _hostName;
    mutable std::vector<KwPoolArray> _description;
};

#endif
