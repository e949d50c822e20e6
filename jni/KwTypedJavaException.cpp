/*
 * Implements the shared bodies of the typed Java exceptions as templates over the concrete class
 * Self and its Base, with one set of cached JNI handles for each such pair. loadClass has to run
 * first: it stores a global reference to the Java class and then the method identifiers, which the
 * accessors pass to the inherited call helpers to query the Java throwable. unloadClass gives the
 * class reference back. The exception table drives the rest: one pass over it instantiates the
 * bodies, a second checks at compile time that its rows agree with the C++ inheritance, and a last
 * check covers their order.
 */
#include "KwTypedJavaException.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwJavaExceptionTable.h"
#include "KwJavaFailure.h"
#include "KwKeptString.h"
#include "KwLocalRef.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

// The class reference of Self's Java class, new and global.
template <class Self>
KwGlobalRef<_jclass*> newJavaClassRef(KwJvm& jvm) {
    // The name comes from Self, not from the body, so two exceptions that share a body still
    // resolve their own Java classes.
    return KwJniUtil::newGlobalClassRef(jvm.getEnv(), Self::JAVA_CLASS_NAME);
}

// A JNI method identifier is valid only while its class stays loaded. The callers pass the global
// reference they have just stored, which keeps the class from being unloaded.
_jmethodID* methodOf(KwJvm& jvm, _jclass* javaClass, const char* name, const char* signature) {
    return KwJniUtil::getMethodID(jvm.getEnv(), javaClass, name, signature);
}

}  // namespace

// --- Server exceptions ---------------------------------------------------------------

template <class Self, class Base>
KwGlobalRef<_jclass*> KwTypedServerException<Self, Base>::_javaClass;
// A static member of a template exists once per instantiation, so exceptions with the same body do
// not overwrite each other's identifiers. It is null until loadClass has run.
template <class Self, class Base>
_jmethodID* KwTypedServerException<Self, Base>::_consumeMID = nullptr;
template <class Self, class Base>
_jmethodID* KwTypedServerException<Self, Base>::_isConsumedMID = nullptr;

template <class Self, class Base>
void KwTypedServerException<Self, Base>::consume() {
    // The this-> puts the lookup off until the template is instantiated; a bare name would not be
    // searched for in a base that depends on a template parameter.
    this->_callVoidMethod(_consumeMID);
}

template <class Self, class Base>
boolean_t KwTypedServerException<Self, Base>::isConsumed() const {
    return this->_callBooleanMethod(_isConsumedMID) ? 1 : 0;
}

template <class Self, class Base>
void KwTypedServerException<Self, Base>::loadClass(KwJvm& jvm) {
    // The class reference must be stored before the lookups below, which read it back through
    // get().
    _javaClass = newJavaClassRef<Self>(jvm);
    _consumeMID = methodOf(jvm, _javaClass.get(), "consume", "()V");
    _isConsumedMID = methodOf(jvm, _javaClass.get(), "isConsumed", "()Z");
}

template <class Self, class Base>
void KwTypedServerException<Self, Base>::unloadClass(KwJvm& jvm) {
    // Only the class reference needs releasing, since method identifiers are not JNI references.
    // They keep their old values, so the accessors must not be used again until loadClass has
    // refilled them.
    _javaClass.reset(jvm.getEnv());
}

// --- Local-server exceptions ---------------------------------------------------------

template <class Self, class Base>
KwGlobalRef<_jclass*> KwTypedLocalServerException<Self, Base>::_javaClass;
template <class Self, class Base>
_jmethodID* KwTypedLocalServerException<Self, Base>::_getServerIdMID = nullptr;

template <class Self, class Base>
KwServerId KwTypedLocalServerException<Self, Base>::getServerId() const {
    // Has to live until the other overload has returned, because the environment passed on comes
    // from it.
    KwEnv env(this->_getJvm());
    return getServerId(env);
}

template <class Self, class Base>
KwServerId KwTypedLocalServerException<Self, Base>::getServerId(JNIEnv_* env) const {
    // Holds the returned reference while the KwServerId is built from it: the return value is
    // complete before locals are destroyed.
    KwLocalRef<_jobject*> id(env, this->_callObjectMethod(env, _getServerIdMID));
    return KwServerId(this->_getJvm(), env, id.get());
}

template <class Self, class Base>
void KwTypedLocalServerException<Self, Base>::loadClass(KwJvm& jvm) {
    _javaClass = newJavaClassRef<Self>(jvm);
    // JNI matches the descriptor exactly, package and return type included, so a change to the
    // Java method's signature must be repeated here.
    _getServerIdMID =
        methodOf(jvm, _javaClass.get(), "getServerId", "()Lcom/corvellan/server/base/KwServerId;");
}

template <class Self, class Base>
void KwTypedLocalServerException<Self, Base>::unloadClass(KwJvm& jvm) {
    _javaClass.reset(jvm.getEnv());
}

// --- Service exceptions --------------------------------------------------------------

template <class Self, class Base>
KwGlobalRef<_jclass*> KwTypedServiceException<Self, Base>::_javaClass;
template <class Self, class Base>
_jmethodID* KwTypedServiceException<Self, Base>::_getServiceIdMID = nullptr;

template <class Self, class Base>
KwServiceId KwTypedServiceException<Self, Base>::getServiceId() const {
    KwEnv env(this->_getJvm());
    return getServiceId(env);
}

template <class Self, class Base>
KwServiceId KwTypedServiceException<Self, Base>::getServiceId(JNIEnv_* env) const {
    KwLocalRef<_jobject*> id(env, this->_callObjectMethod(env, _getServiceIdMID));
    return KwServiceId(this->_getJvm(), env, id.get());
}

template <class Self, class Base>
void KwTypedServiceException<Self, Base>::loadClass(KwJvm& jvm) {
    _javaClass = newJavaClassRef<Self>(jvm);
    _getServiceIdMID = methodOf(jvm, _javaClass.get(), "getServiceId",
                                "()Lcom/corvellan/server/base/KwServiceId;");
}

template <class Self, class Base>
void KwTypedServiceException<Self, Base>::unloadClass(KwJvm& jvm) {
    _javaClass.reset(jvm.getEnv());
}

// --- Service-session exceptions ------------------------------------------------------

template <class Self, class Base>
KwGlobalRef<_jclass*> KwTypedServiceSessionException<Self, Base>::_javaClass;
template <class Self, class Base>
_jmethodID* KwTypedServiceSessionException<Self, Base>::_getClientContextIdMID = nullptr;

template <class Self, class Base>
KwTypedServiceSessionException<Self, Base>::KwTypedServiceSessionException(
    const KwTypedServiceSessionException& other)
    : Base(other), _clientContextId(KwKeptString::copyOf(other._clientContextId)) {}

template <class Self, class Base>
KwTypedServiceSessionException<Self, Base>& KwTypedServiceSessionException<Self, Base>::operator=(
    const KwTypedServiceSessionException& other) {
    if (this != &other) {
        // Copied first, so a failed copy leaves this object as it was.
        KwKeptString::Strings clientContextId = KwKeptString::copyOf(other._clientContextId);
        Base::operator=(other);
        // Comes last: if the assignment of Base throws, the old strings are still in place.
        _clientContextId = std::move(clientContextId);
    }
    return *this;
}

template <class Self, class Base>
const char* KwTypedServiceSessionException<Self, Base>::getClientContextId() const {
    return KwKeptString::ask(_clientContextId, this->_getJvm(),
                             [this](JNIEnv_* env) { return getClientContextId(env); });
}

template <class Self, class Base>
_jstring* KwTypedServiceSessionException<Self, Base>::getClientContextId(JNIEnv_* env) const {
    // Unlike the identifier getters above, this hands the local reference itself to the caller,
    // who must release it or let it go with its JNI frame. The cast holds because loadClass looked
    // the method up with a String return type.
    return static_cast<_jstring*>(this->_callObjectMethod(env, _getClientContextIdMID));
}

template <class Self, class Base>
void KwTypedServiceSessionException<Self, Base>::loadClass(KwJvm& jvm) {
    _javaClass = newJavaClassRef<Self>(jvm);
    _getClientContextIdMID =
        methodOf(jvm, _javaClass.get(), "getClientContextId", "()Ljava/lang/String;");
}

template <class Self, class Base>
void KwTypedServiceSessionException<Self, Base>::unloadClass(KwJvm& jvm) {
    _javaClass.reset(jvm.getEnv());
}

// --- The bodies of the classes of the table ----------------------------------------

#define KW_TYPED_JAVA_EXCEPTION_INSTANTIATE(kind, Class, Body, Base, javaClass) \
    template class Body<Class, Base>;
// The member definitions are in a source file, where other translation units cannot instantiate
// them, so they link against what is generated here. A row with class X, body B and base Y expands
// to "template class B<X, Y>;".
KW_JAVA_EXCEPTION_TABLE(KW_TYPED_JAVA_EXCEPTION_INSTANTIATE)
#undef KW_TYPED_JAVA_EXCEPTION_INSTANTIATE

// The table checked against the classes it names: a line that names the wrong
// body, base or order for its class does not build.
namespace {

using Table = KwJavaExceptionTable;
using Kind = Table::Kind;

// is_base_of also accepts an indirect base, so the second test alone would pass a row naming a
// grandparent. The first test pins the exact pair, because Body<Class, Base> is a different type
// for every Base.
#define KW_TYPED_JAVA_EXCEPTION_CHECK(kind, Class, Body, Base, javaClass)                        \
    static_assert(std::is_base_of_v<Body<Class, Base>, Class> && std::is_base_of_v<Base, Class>, \
                  #Class " derives from " #Body "<" #Class ", " #Base ">");
KW_JAVA_EXCEPTION_TABLE(KW_TYPED_JAVA_EXCEPTION_CHECK)
#undef KW_TYPED_JAVA_EXCEPTION_CHECK

// Each base comes before the classes derived from it: the registry loads a
// base first, and the mapping walks the table backwards to test a class
// before its base.
constexpr bool basesComeFirst() {
    for (std::size_t i = 0; i < Table::SIZE; ++i) {
        const Kind base = Table::baseOf(Table::kindAt(i));
        // Compares a base's Kind, taken as a number, with the row index, so Kind values must
        // follow the table's order. For the row at index 4, a base numbered 3 passes, while 4
        // (itself) or 5 (a later row) fails. OTHER has no row to compare and is skipped.
        if (base != Kind::OTHER && static_cast<std::size_t>(base) >= i) {
            return false;
        }
    }
    return true;
}
static_assert(basesComeFirst(), "a base comes before the classes derived from it");

}  // namespace
