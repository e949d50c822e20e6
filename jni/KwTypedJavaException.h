#ifndef KW_TYPED_JAVA_EXCEPTION_H
#define KW_TYPED_JAVA_EXCEPTION_H

#include "KwJniServerDefs.h"
#include "KwJavaException.h"
#include "KwPool.h"
#include "KwServerId.h"
#include "KwServiceId.h"

#include <vector>

// The bodies of the typed Java exceptions, written once for the two trees
// (the Java exceptions and the Java runtime exceptions), which behave alike
// member for member. Each typed class `Self` derives from the body of its
// kind over its base in its own tree, and says only its Java class name,
// JAVA_CLASS_NAME, and its clone. Each body keeps the class reference and
// the method ids of its own `Self`, looked up on Self's own Java class; the
// library instantiates every body it uses (KwTypedJavaException.cpp).

// A server exception: consume and isConsumed ask the Java exception itself;
// the native side keeps no state of its own about it.
template <class Self, class Base>
class KW_API KwTypedServerException : public Base {
public:
    using Base::Base;

    virtual void consume();
    virtual boolean_t isConsumed() const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    // Null while the class is not loaded.
    static _jclass* getJavaClass() { return _javaClass.get(); }

protected:
    static KwGlobalRef<_jclass*> _javaClass;
    static _jmethodID* _consumeMID;
    static _jmethodID* _isConsumedMID;
};

// A local-server exception: adds the identifier of the local server that
// raised it.
template <class Self, class Base>
class KW_API KwTypedLocalServerException : public Base {
public:
    using Base::Base;

    virtual KwServerId getServerId() const;
    virtual KwServerId getServerId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    static _jclass* getJavaClass() { return _javaClass.get(); }

protected:
    static KwGlobalRef<_jclass*> _javaClass;
    static _jmethodID* _getServerIdMID;
};

// A service exception: adds the identifier of the service that raised it.
template <class Self, class Base>
class KW_API KwTypedServiceException : public Base {
public:
    using Base::Base;

    virtual KwServiceId getServiceId() const;
    virtual KwServiceId getServiceId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    static _jclass* getJavaClass() { return _javaClass.get(); }

protected:
    static KwGlobalRef<_jclass*> _javaClass;
    static _jmethodID* _getServiceIdMID;
};

// A service-session exception: adds the client context identifier of the
// session. The string handed out stays valid until the exception is
// destroyed or assigned, even when a later call replaces it.
template <class Self, class Base>
class KW_API KwTypedServiceSessionException : public Base {
public:
    using Base::Base;
    KwTypedServiceSessionException(const KwTypedServiceSessionException& other);
    KwTypedServiceSessionException(KwTypedServiceSessionException&& other) noexcept = default;
    KwTypedServiceSessionException& operator=(const KwTypedServiceSessionException& other);

    // Asks Java every time; when Java gives null, the string kept from an
    // earlier call (or null).
    virtual const char* getClientContextId() const;
    // A local reference the caller deletes, or null.
    virtual _jstring* getClientContextId(JNIEnv_* env) const;

    static void loadClass(KwJvm& jvm);
    static void unloadClass(KwJvm& jvm);
    static _jclass* getJavaClass() { return _javaClass.get(); }

protected:
    static KwGlobalRef<_jclass*> _javaClass;
    static _jmethodID* _getClientContextIdMID;

private:
    // The strings Java gave, the current one last (see KwKeptString).
    mutable std::vector<KwPoolArray> _clientContextId;
};

#endif
