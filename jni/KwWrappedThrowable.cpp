#include "KwWrappedThrowable.h"

#include "KwEnv.h"
#include "KwJniUtil.h"
#include "KwKeptString.h"
#include "KwLocalRef.h"
#include "KwObjectCellPool.h"
#include "KwServerIllegalArgumentException.h"
#include "KwStringUtil.h"
#include "KwWrappedExceptionSupport.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

KwGlobalRef<_jclass*> KwWrappedThrowable::_throwableClass;
_jmethodID* KwWrappedThrowable::_throwableToStringMID = nullptr;
_jmethodID* KwWrappedThrowable::_throwableGetMessageMID = nullptr;
KwGlobalRef<_jclass*> KwWrappedThrowable::_systemClass;
_jmethodID* KwWrappedThrowable::_systemIdentityHashCodeMID = nullptr;

// The throwables met on a walk of sources, in the order met, each at its
// position: 0 where the walk started, then 1 for its next source and so on.
// Positions are never taken back, so the wrappers of a walk share it, each
// knowing exactly what the walk met up to itself: the positions up to its
// own. A set by identity hash finds a throwable met before in constant time,
// and JNI compares only the throwables that share a hash, so a collision
// never makes two throwables one. A wrapper asked again for its next source,
// when Java now answers another throwable than the one met after it before,
// starts a walk of its own above its position, which goes on from the walk
// below. Counted, because the wrappers of a walk may go on different
// threads; locked for the same reason.
struct KwWrappedThrowable::_Walk {
    // The walk this one goes on from (null for a walk of its own), and the
    // position of this walk's first throwable, which follows the one at
    // `start - 1` on `below`.
    _Walk* below;
    int start;
    std::mutex lock;
    // The global references of the walk's own, the first at `start`.
    std::vector<KwGlobalRef<_jobject*>> met;
    // Identity hash to position.
    std::unordered_multimap<jint, int> positions;
    std::atomic<int> owners;

    _Walk(_Walk* below, int start) : below(below), start(start), owners(1) {}
    int end() const { return start + static_cast<int>(met.size()); }

    // Whether `throwable` was met on this walk at a position up to `last`.
    bool hasMet(JNIEnv_* env, _jthrowable* throwable, jint hash, int last) {
        std::lock_guard<std::mutex> locked(lock);
        const auto range = positions.equal_range(hash);
        for (auto at = range.first; at != range.second; ++at) {
            if (at->second <= last && env->IsSameObject(met[at->second - start].get(), throwable)) {
                return true;
            }
        }
        return false;
    }
    // Meets `throwable` at the position after the last, the lock held;
    // unchanged when that fails.
    void meet(JNIEnv_* env, _jthrowable* throwable, jint hash) {
        // Room first, so that nothing can fail once the reference is made;
        // doubled, as push_back would grow it.
        if (met.size() == met.capacity()) {
            met.reserve(2 * met.size() + 1);
        }
        const auto at = positions.emplace(hash, end());
        try {
            met.push_back(KwGlobalRef<_jobject*>(env, throwable));
        } catch (...) {
            positions.erase(at);
            throw;
        }
    }
};

KwWrappedThrowable::KwWrappedThrowable(const KwJvm& jvm, JNIEnv_* env, _jthrowable* throwable)
    : _jvm(jvm), _cell(nullptr), _walk(nullptr), _position(0), _walkCut(false) {
    if (throwable == nullptr) {
        throw KwServerIllegalArgumentException("KwWrappedThrowable needs a throwable, not NULL.");
    }
    _init(env, throwable, nullptr, nullptr, nullptr, nullptr, nullptr);
}

KwWrappedThrowable::KwWrappedThrowable(const KwJvm& jvm)
    : _jvm(jvm), _cell(nullptr), _walk(nullptr), _position(0), _walkCut(false) {}

KwWrappedThrowable::KwWrappedThrowable(const KwWrappedThrowable& other)
    : KwWrappedThrowable(other._jvm) {
    KwEnv env(_jvm);
    _init(env, other._localThrowable(env).get(), other._originalSourceThrowable.get(),
          other._className.get(), other._toString.get(), other._message.get(),
          other._stackTrace.get());
    // A copy goes on with the same walk.
    _walk = _shareWalk(other._walk);
    _position = other._position;
    _walkCut = other._walkCut;
}

KwWrappedThrowable& KwWrappedThrowable::operator=(const KwWrappedThrowable& other) {
    if (this != &other) {
        KwWrappedThrowable copy(other);
        _swap(copy);
    }
    return *this;
}

KwWrappedThrowable::~KwWrappedThrowable() {
    KwEnv::_release(_jvm, [this](JNIEnv_* env) {
        _originalSourceThrowable.reset();
        _throwable.reset(env);
        if (_cell != nullptr) {
            KwObjectCellPool::giveBack(env, _cell);
        }
        _releaseWalk(env, _walk);
        _walk = nullptr;
    });
    // Without an attachment neither the cell nor a global reference can be
    // given back: only the walk's memory goes.
    _releaseWalk(nullptr, _walk);
}

void KwWrappedThrowable::_init(JNIEnv_* env, _jthrowable* throwable,
                               const KwWrappedThrowable* originalSource, const char* className,
                               const char* toString, const char* message, const char* stackTrace) {
    _className = KwPoolArray(KwStringUtil::copy(className));
    _toString = KwPoolArray(KwStringUtil::copy(toString));
    _message = KwPoolArray(KwStringUtil::copy(message));
    _stackTrace = KwPoolArray(KwStringUtil::copy(stackTrace));
    if (originalSource != nullptr) {
        _originalSourceThrowable.reset(originalSource->clone());
    }
    // Last: the one step that takes a Java reference cannot be left half done.
    _cell = KwObjectCellPool::take(env, throwable);
    if (_cell == nullptr) {
        // No room for a cell on the Java heap: the wrapper's own reference
        // keeps the throwable, most likely the OutOfMemoryError that says so.
        _throwable = KwGlobalRef<_jthrowable*>(env, throwable);
    }
}

void KwWrappedThrowable::_swap(KwWrappedThrowable& other) noexcept {
    std::swap(_cell, other._cell);
    std::swap(_throwable, other._throwable);
    _originalSourceThrowable.swap(other._originalSourceThrowable);
    std::swap(_walk, other._walk);
    std::swap(_position, other._position);
    std::swap(_walkCut, other._walkCut);
    _className.swap(other._className);
    _toString.swap(other._toString);
    _message.swap(other._message);
    _stackTrace.swap(other._stackTrace);
}

KwWrappedThrowable* KwWrappedThrowable::clone() const {
    return new KwWrappedThrowable(*this);
}

const char* KwWrappedThrowable::getClassName() const {
    return KwKeptString::askOnce(_jvm, _className, [this](JNIEnv_* env) {
        return _jvm.getClassName(env, _localThrowable(env).get());
    });
}

const char* KwWrappedThrowable::toString() const {
    return KwKeptString::askOnce(_jvm, _toString, [this](JNIEnv_* env) {
        auto text = static_cast<_jstring*>(
            env->CallObjectMethod(_localThrowable(env).get(), _throwableToStringMID));
        _jvm.checkForException(env, "Exception while invoking KwWrappedThrowable::toString()",
                               nullptr);
        return text;
    });
}

const char* KwWrappedThrowable::getMessage() const {
    return KwKeptString::askOnce(_jvm, _message, [this](JNIEnv_* env) {
        auto text = static_cast<_jstring*>(
            env->CallObjectMethod(_localThrowable(env).get(), _throwableGetMessageMID));
        _jvm.checkForException(env, "Exception while invoking KwWrappedThrowable:getMessage()",
                               nullptr);
        return text;
    });
}

const char* KwWrappedThrowable::getStackTrace() const {
    return KwKeptString::askOnce(_jvm, _stackTrace, [this](JNIEnv_* env) {
        return KwWrappedExceptionSupport::getStandardStackTrace(_jvm, env,
                                                                _localThrowable(env).get());
    });
}

std::unique_ptr<KwWrappedThrowable> KwWrappedThrowable::_wrapSource(Source source) const {
    // Owned until returned, so that a failing detach cannot leak it.
    std::unique_ptr<KwWrappedThrowable> wrapper;
    {
        KwEnv env(_jvm);
        KwLocalRef<_jthrowable*> throwable(env, source(_jvm, env, _localThrowable(env).get()));
        if (throwable) {
            wrapper.reset(new KwWrappedThrowable(_jvm, env, throwable.get()));
        }
    }
    return wrapper;
}

const KwWrappedThrowable* KwWrappedThrowable::getOriginalSourceThrowable() const {
    // The Java side promises a throwable; if it ever gives none there is
    // nothing to keep, and it is asked again next time.
    if (!_originalSourceThrowable) {
        _originalSourceThrowable =
            _wrapSource(&KwWrappedExceptionSupport::getOriginalSourceThrowable);
    }
    return _originalSourceThrowable.get();
}

KwWrappedThrowable* KwWrappedThrowable::getNextSourceThrowable() const {
    _walkCut = false;
    // Owned until returned, so that a failing detach cannot leak it.
    std::unique_ptr<KwWrappedThrowable> wrapper;
    {
        KwEnv env(_jvm);
        KwLocalRef<_jthrowable*> self = _localThrowable(env);
        if (_walk == nullptr) {
            std::unique_ptr<_Walk> walk(new _Walk(nullptr, 0));
            walk->meet(env, self.get(), _identityHash(env, self.get()));
            _walk = walk.release();
            _position = 0;
        }
        KwLocalRef<_jthrowable*> next(
            env, KwWrappedExceptionSupport::getNextSourceThrowable(_jvm, env, self.get()));
        if (next) {
            const jint hash = _identityHash(env, next.get());
            if (!_hasMet(env, next.get(), hash)) {
                if (_position == MAX_SOURCES) {
                    _walkCut = true;
                } else {
                    wrapper.reset(new KwWrappedThrowable(_jvm, env, next.get()));
                    wrapper->_walk = _walkOn(env, next.get(), hash);
                    wrapper->_position = _position + 1;
                }
            }
        }
    }
    return wrapper.release();
}

bool KwWrappedThrowable::_hasMet(JNIEnv_* env, _jthrowable* throwable, jint hash) const {
    int last = _position;
    for (_Walk* walk = _walk; walk != nullptr; walk = walk->below) {
        if (walk->hasMet(env, throwable, hash, last)) {
            return true;
        }
        last = walk->start - 1;
    }
    return false;
}

KwWrappedThrowable::_Walk* KwWrappedThrowable::_walkOn(JNIEnv_* env, _jthrowable* next,
                                                       jint hash) const {
    const int position = _position + 1;
    {
        std::lock_guard<std::mutex> locked(_walk->lock);
        if (position == _walk->end()) {
            _walk->meet(env, next, hash);
            return _shareWalk(_walk);
        }
        if (env->IsSameObject(_walk->met[position - _walk->start].get(), next)) {
            // Asked again, and Java answered as before.
            return _shareWalk(_walk);
        }
    }
    std::unique_ptr<_Walk> above(new _Walk(_walk, position));
    above->meet(env, next, hash);
    _shareWalk(_walk);
    return above.release();
}

KwWrappedThrowable::_Walk* KwWrappedThrowable::_shareWalk(_Walk* walk) noexcept {
    if (walk != nullptr) {
        walk->owners.fetch_add(1, std::memory_order_relaxed);
    }
    return walk;
}

void KwWrappedThrowable::_releaseWalk(JNIEnv_* env, _Walk* walk) noexcept {
    // One walk after the other, so that walks piled high cannot exhaust the stack.
    while (walk != nullptr && walk->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (env != nullptr) {
            for (KwGlobalRef<_jobject*>& throwable : walk->met) {
                throwable.reset(env);
            }
        }
        _Walk* below = walk->below;
        delete walk;
        walk = below;
    }
}

jint KwWrappedThrowable::_identityHash(JNIEnv_* env, _jthrowable* throwable) const {
    const jint hash =
        env->CallStaticIntMethod(_systemClass.get(), _systemIdentityHashCodeMID, throwable);
    _jvm.checkForException(env, KwJvm::DEFAULT_EXCEPTION_TEXT, nullptr);
    return hash;
}

boolean_t KwWrappedThrowable::isInstance(const char* className) const {
    KwEnv env(_jvm);
    KwLocalRef<_jclass*> clazz(env, KwJniUtil::findClass(env, className));
    return _jvm.isInstance(env, _localThrowable(env).get(), clazz.get()) ? 1 : 0;
}

_jthrowable* KwWrappedThrowable::getThrowable() const {
    if (!_throwable) {
        KwEnv env(_jvm);
        _throwable = KwGlobalRef<_jthrowable*>(env, _localThrowable(env).get());
    }
    return _throwable.get();
}

_jthrowable* KwWrappedThrowable::cloneThrowableRef(JNIEnv_* env) const {
    return KwGlobalRef<_jthrowable*>(env, _localThrowable(env).get()).release();
}

KwLocalRef<_jthrowable*> KwWrappedThrowable::_localThrowable(JNIEnv_* env) const {
    _jobject* local = _cell != nullptr ? KwObjectCellPool::newLocalRef(env, _cell)
                                       : env->NewLocalRef(_throwable.get());
    return KwLocalRef<_jthrowable*>(env, static_cast<_jthrowable*>(local));
}

void KwWrappedThrowable::loadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    _throwableClass = KwJniUtil::newGlobalClassRef(env, "java/lang/Throwable");
    _throwableToStringMID =
        KwJniUtil::getMethodID(env, _throwableClass.get(), "toString", "()Ljava/lang/String;");
    _throwableGetMessageMID =
        KwJniUtil::getMethodID(env, _throwableClass.get(), "getMessage", "()Ljava/lang/String;");
    _systemClass = KwJniUtil::newGlobalClassRef(env, "java/lang/System");
    _systemIdentityHashCodeMID = KwJniUtil::getStaticMethodID(
        env, _systemClass.get(), "identityHashCode", "(Ljava/lang/Object;)I");
}

void KwWrappedThrowable::unloadClass(KwJvm& jvm) {
    _systemClass.reset(jvm.getEnv());
    _throwableClass.reset(jvm.getEnv());
}
