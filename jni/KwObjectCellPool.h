#ifndef KW_OBJECT_CELL_POOL_H
#define KW_OBJECT_CELL_POOL_H

#include "KwJniServerDefs.h"

#include <jni.h>

#include <cstdint>

class KwJvm;

// Keeps Java objects reachable for native objects without a global reference
// of their own. HotSpot makes every global reference under one process-wide
// lock, so threads that each keep an object at the same moment (every failed
// call keeps its throwable) queue on that lock. Measured on OpenJDK 17 and
// Temurin 25 (take and giveBack beside NewGlobalRef and DeleteGlobalRef of
// the same throwable, in turns): on 8 threads at once a cell is 5-15 times
// cheaper on both; on one thread it costs 1.1 (17) to 1.2 (25) times as much.
// A cell is a one-element Object array held by a global reference: it is made
// once and, once given back, reused for the next object. Free cells wait in a
// few shards, each with its own lock and cache line; a thread uses one shard of
// its own while there are no more threads than shards. A shard's lock is held
// for a few loads and stores (at unload, for the deletion of its cells) and no
// other lock of the library is taken meanwhile, so it comes last in any order
// of its locks.
//
// A cell belongs to whoever took it until it is given back, and may be used
// and given back on any attached thread.
class KwObjectCellPool {
public:
    // A cell holding `object` (not null), or null when there is no free cell
    // and the Java heap has no room for a new one; nothing is left pending
    // then, and the caller keeps the object with a global reference of its
    // own, which needs no Java heap. Throws KwServerJniSupportException when
    // the VM is out of native memory; no exception may be pending.
    static _jobjectArray* take(JNIEnv_* env, _jobject* object);
    // A new local reference to the cell's object, which the caller deletes.
    static _jobject* newLocalRef(JNIEnv_* env, _jobjectArray* cell) noexcept;
    // Empties the cell and keeps it for reuse, or deletes it when its shard
    // is full. Safe with a Java exception pending.
    static void giveBack(JNIEnv_* env, _jobjectArray* cell) noexcept;

    static constexpr int32_t SHARD_COUNT = 16;
    // Enough for the exceptions a thread keeps at one time in usual hosts;
    // beyond them cells are made and deleted as they come.
    static constexpr int32_t CELLS_PER_SHARD = 32;
    // Free cells kept now, in all shards together.
    static int32_t freeCount() noexcept;

    static void loadClass(KwJvm& jvm);
    // Deletes every free cell. Cells still taken are their holders' to give
    // back; a holder keeps the VM handle, so none is left at the last unload.
    static void unloadClass(KwJvm& jvm);
};

#endif
