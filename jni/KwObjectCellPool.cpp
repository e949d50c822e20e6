#include "KwObjectCellPool.h"

#include "KwGlobalRef.h"
#include "KwJvm.h"
#include "KwLocalRef.h"

#include <pthread.h>

#include <atomic>

namespace {

struct alignas(64) Shard {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int32_t count = 0;
    _jobjectArray* cells[KwObjectCellPool::CELLS_PER_SHARD] = {};
};

Shard shards[KwObjectCellPool::SHARD_COUNT];

// Borrowed from KwJvm, which keeps it for as long as the support classes.
_jclass* objectClass = nullptr;

std::atomic<uint32_t> nextShard{0};
// Initial-exec, as the attachment's own thread-local: no call into the
// dynamic linker on every failure.
thread_local int32_t threadShard __attribute__((tls_model("initial-exec"))) = -1;

Shard& ownShard() {
    if (threadShard < 0) {
        threadShard = static_cast<int32_t>(nextShard.fetch_add(1, std::memory_order_relaxed) %
                                           KwObjectCellPool::SHARD_COUNT);
    }
    return shards[threadShard];
}

// Holds a shard's lock for one scope.
class ShardLock {
public:
    explicit ShardLock(Shard& shard) : _shard(shard) { pthread_mutex_lock(&_shard.lock); }
    ~ShardLock() { pthread_mutex_unlock(&_shard.lock); }
    ShardLock(const ShardLock&) = delete;
    ShardLock& operator=(const ShardLock&) = delete;

private:
    Shard& _shard;
};

_jobjectArray* popFree(Shard& shard) {
    ShardLock lock(shard);
    return shard.count > 0 ? shard.cells[--shard.count] : nullptr;
}

bool pushFree(Shard& shard, _jobjectArray* cell) {
    ShardLock lock(shard);
    if (shard.count == KwObjectCellPool::CELLS_PER_SHARD) {
        return false;
    }
    shard.cells[shard.count++] = cell;
    return true;
}

}  // namespace

_jobjectArray* KwObjectCellPool::take(JNIEnv_* env, _jobject* object) {
    _jobjectArray* cell = popFree(ownShard());
    if (cell != nullptr) {
        // Index 0 of an Object array takes any object: nothing can be raised.
        env->SetObjectArrayElement(cell, 0, object);
        return cell;
    }
    KwLocalRef<_jobjectArray*> made(env, env->NewObjectArray(1, objectClass, object));
    if (!made) {
        // The OutOfMemoryError of a full heap: the object is what counts,
        // not this failure to keep it.
        env->ExceptionClear();
        return nullptr;
    }
    // The pool keeps its cells itself: the reference goes to whoever took it.
    return KwGlobalRef<_jobjectArray*>(env, made.get()).release();
}

_jobject* KwObjectCellPool::newLocalRef(JNIEnv_* env, _jobjectArray* cell) noexcept {
    return env->GetObjectArrayElement(cell, 0);
}

void KwObjectCellPool::giveBack(JNIEnv_* env, _jobjectArray* cell) noexcept {
    // With an exception pending only the deletion is allowed; it frees the
    // object as well.
    if (!env->ExceptionCheck()) {
        env->SetObjectArrayElement(cell, 0, nullptr);
        if (pushFree(ownShard(), cell)) {
            return;
        }
    }
    env->DeleteGlobalRef(cell);
}

int32_t KwObjectCellPool::freeCount() noexcept {
    int32_t count = 0;
    for (Shard& shard : shards) {
        ShardLock lock(shard);
        count += shard.count;
    }
    return count;
}

void KwObjectCellPool::loadClass(KwJvm& jvm) {
    objectClass = jvm.getObjectClass();
    // Cells left by a VM whose support classes could not be unloaded are
    // not this VM's: forgotten, not deleted.
    for (Shard& shard : shards) {
        ShardLock lock(shard);
        shard.count = 0;
    }
}

void KwObjectCellPool::unloadClass(KwJvm& jvm) {
    JNIEnv_* env = jvm.getEnv();
    for (Shard& shard : shards) {
        ShardLock lock(shard);
        while (shard.count > 0) {
            env->DeleteGlobalRef(shard.cells[--shard.count]);
        }
    }
    objectClass = nullptr;
}
