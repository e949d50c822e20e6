#include "KwUID.h"

#include "KwJniUtil.h"
#include "KwKeptString.h"

KwGlobalRef<_jclass*> KwUID::_UIDClass;
_jmethodID* KwUID::_getIdentifierStringMID = nullptr;

KwUID::KwUID(const KwJvm& jvm, JNIEnv_* env, _jobject* object) : KwJavaObject(jvm, env, object) {
    _requireInstanceOf(env, _UIDClass.get(), JAVA_CLASS_NAME, "KwUID");
}

KwUID::KwUID(const KwUID& other)
    : KwJavaObject(other), _identifierString(KwKeptString::copyOf(other._identifierString)) {}

KwUID& KwUID::operator=(const KwUID& other) {
    if (this != &other) {
        _withEnvFor(other, [&](JNIEnv_* env) { _assign(env, other); });
    }
    return *this;
}

KwUID::~KwUID() = default;

void KwUID::_init(const char* identifierString) {
    _identifierString = KwKeptString::of(identifierString);
}

void KwUID::_assign(JNIEnv_* env, const KwUID& other) {
    KwJavaObject::_assign(env, other);
    // Runs after the base assignment, so the kept strings are untouched if that throws.
    _init(KwKeptString::current(other._identifierString));
}

const char* KwUID::getIdentifierString() const {
    return KwKeptString::ask(_identifierString, _getJvm(),
                             [this](JNIEnv_* env) { return getIdentifierString(env); });
}

_jstring* KwUID::getIdentifierString(JNIEnv_* env) const {
    return static_cast<_jstring*>(
        _callObjectMethod(env, _getIdentifierStringMID, "KwUID::getIdentifierString"));
}

_jobject* KwUID::_callObjectMethod(JNIEnv_* env, _jmethodID* method, const char* operation) const {
    // Has to come before the call, since JNI must not be given a null object.
    _requireJavaObject(operation);
    return KwJniUtil::callObjectMethod(_getJvm(), env, getJavaObject(), method);
}

void KwUID::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _UIDClass = KwJniUtil::newGlobalClassRef(env, JAVA_CLASS_NAME);
    // Looked up here and used on server and service identifiers too, whose
    // Java classes derive from KwUID.
    _getIdentifierStringMID =
        KwJniUtil::getMethodID(env, _UIDClass.get(), "getIdentifierString", "()Ljava/lang/String;");
}

void KwUID::unloadClass(KwJvm& jvm) {
    _UIDClass.reset(jvm.getEnv());
}
