#include "KwEnv.h"

#include "KwHashtable.h"
#include "KwLock.h"
#include "KwServerJniSupportException.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

namespace {
// What every attachment touches, on one cache line that nothing else shares.
struct alignas(64) Attachments {
    pthread_mutex_t lock;
    KwLock::Owner owner;
    int32_t ownerRefCount;
    KwHashtable* table;
} attachments;
}  // namespace

KwHashtable*& KwEnv::_envTable = attachments.table;
pthread_mutex_t& KwEnv::_envClassLock = attachments.lock;
KwLock::Owner& KwEnv::_envClassLock_owner = attachments.owner;
int32_t& KwEnv::_envClassLock_ownerRefCount = attachments.ownerRefCount;

inline KwLock KwEnv::_lockEnvTable() {
    return KwLock(_envClassLock, _envClassLock_owner, _envClassLock_ownerRefCount);
}

namespace {
const char ENV_TABLE_ENTRY_CLASS_NAME[] = "KwEnv::EnvTableEntry";
const char CANNOT_DETACH[] = "Cannot detach current thread from JVM.";
const char ENDED_ELSEWHERE[] =
    "A KwEnv can only end on the thread that made it; that thread stays attached.";

// Which attachment table is current: changed, under the attachment lock,
// whenever a table is made or deleted, so that a pointer into an earlier one
// is never used. Read without the lock by every KwEnv.
std::atomic<uint64_t> tableGeneration{1};

// Numbers the threads that make a KwEnv, so that a KwEnv knows its own.
std::atomic<uint64_t> threadCount{0};

// The calling thread's entry in the table of generation `generation`. Set
// and cleared under the attachment lock together with the entry itself, by
// the entry's own thread. `thread` is the thread's number, 0 until its first
// KwEnv.
struct ThreadEntry {
    KwEnv::EnvTableEntry* entry = nullptr;
    uint64_t generation = 0;
    uint64_t thread = 0;
};
// Initial-exec: read without a call into the dynamic linker on every KwEnv.
// The few bytes fit the static TLS that the loader keeps for libraries
// loaded at run time.
thread_local ThreadEntry threadEntry __attribute__((tls_model("initial-exec")));

void newTable(KwHashtable*& table) {
    table = new KwHashtable();
    tableGeneration.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

const char* KwEnv::EnvTableEntry::getClassName() const {
    return ENV_TABLE_ENTRY_CLASS_NAME;
}

boolean_t KwEnv::EnvTableEntry::equals(const KwHashable& other) const {
    if (&other == this) {
        return 1;
    }
    // Entries share one class-name string, so the comparison of the texts
    // is needed only for objects of other classes.
    const char* otherClassName = other.getClassName();
    if (otherClassName != ENV_TABLE_ENTRY_CLASS_NAME &&
        std::strcmp(otherClassName, ENV_TABLE_ENTRY_CLASS_NAME) != 0) {
        return 0;
    }
    return static_cast<const EnvTableEntry&>(other)._env == _env ? 1 : 0;
}

int KwEnv::EnvTableEntry::hashCode() const {
    return static_cast<int>(reinterpret_cast<intptr_t>(_env));
}

KwEnv::KwEnv(const KwJvm& jvm)
    : _env(nullptr), _entry(nullptr), _thread(0), _uncaughtExceptions(0) {
    KwJvm::_refuseInChildOfFork();
    JavaVM_* vm = jvm.getVM();
    void* env = nullptr;
    // Outside any lock: for an attached thread this returns its environment.
    if (vm == nullptr || vm->AttachCurrentThread(&env, nullptr) != JNI_OK) {
        throw KwServerJniSupportException("Cannot attach current thread to JVM.");
    }
    _env = static_cast<JNIEnv_*>(env);
    // Nested: the thread's own entry, counted without the lock.
    const ThreadEntry& mine = threadEntry;
    if (mine.entry != nullptr && mine.entry->_env == _env &&
        mine.generation == tableGeneration.load(std::memory_order_relaxed)) {
        _entry = mine.entry;
        _thread = mine.thread;
        _entry->add(1);
        return;
    }
    // After the attachment lock is released (the lock order is in KwLock.h).
    // `jvm` keeps the VM alive meanwhile.
    if (_count()) {
        _jvm.emplace(jvm);
        // Only the outermost KwEnv detaches, so only it can throw.
        _uncaughtExceptions = std::uncaught_exceptions();
    }
}

KwEnv::~KwEnv() noexcept(false) {
    // In a child of fork() nothing is uncounted or detached: a thread that
    // stayed in the parent may hold the attachment lock, and the VM is the
    // parent's.
    if (_env == nullptr || KwJvm::_inChildOfFork()) {
        return;
    }
    // Another thread's entry and attachment are not this thread's to end.
    if (threadEntry.thread != _thread) {
        _refuseEndElsewhere();
        return;
    }
    if (!_uncount() || !_jvm || _env == _jvm->getEnv()) {
        return;
    }
    if (_jvm->getVM()->DetachCurrentThread() == JNI_OK) {
        return;
    }
    // A second exception thrown while one unwinds would end the process.
    if (std::uncaught_exceptions() > _uncaughtExceptions) {
        return;
    }
    _jvm->checkForException(_env, CANNOT_DETACH, nullptr);
    throw KwServerJniSupportException(CANNOT_DETACH);
}

bool KwEnv::_count() {
    KwLock lock = _lockEnvTable();
    if (_envTable == nullptr) {
        newTable(_envTable);
    }
    // A thread that is already counted needs no allocation: the lookup key
    // lives on the stack.
    EnvTableEntry key(_env);
    bool first = false;
    _entry = static_cast<EnvTableEntry*>(_envTable->get(&key));
    if (_entry != nullptr) {
        _entry->add(1);
    } else {
        std::unique_ptr<EnvTableEntry> entry(new EnvTableEntry(_env));
        _envTable->put(entry.get(), entry.get());
        _entry = entry.release();
        first = true;
    }
    threadEntry.entry = _entry;
    threadEntry.generation = tableGeneration.load(std::memory_order_relaxed);
    if (threadEntry.thread == 0) {
        threadEntry.thread = threadCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    _thread = threadEntry.thread;
    return first;
}

bool KwEnv::_uncount() {
    if (_entry == nullptr) {
        return false;
    }
    // Only the thread's last KwEnv changes the table.
    if (_entry->getCount() > 1) {
        if (_jvm) {
            // The outermost one goes first: the entry keeps its handle for
            // those that still count.
            KwLock lock = _lockEnvTable();
            _keepHandle();
        }
        _entry->add(-1);
        return false;
    }
    KwLock lock = _lockEnvTable();
    if (_envTable != nullptr) {
        _envTable->remove(_entry);
    }
    if (threadEntry.entry == _entry) {
        threadEntry.entry = nullptr;
    }
    // The last one detaches, with the handle the entry kept if it has none.
    // The entry's copy goes with it, never the last handle: this one stays.
    if (!_jvm && _entry->_jvm) {
        _jvm.emplace(*_entry->_jvm);
    }
    delete _entry;
    _entry = nullptr;
    return true;
}

void KwEnv::_keepHandle() {
    if (_jvm && !_entry->_jvm) {
        _entry->_jvm.emplace(*_jvm);
    }
}

void KwEnv::_refuseEndElsewhere() {
    // Nothing of the owner's changes: its entry counts this KwEnv on, and
    // keeps the VM handle it held, as if it had not ended.
    {
        KwLock lock = _lockEnvTable();
        _keepHandle();
    }
    // A second exception thrown while one unwinds would end the process.
    if (std::uncaught_exceptions() == 0) {
        throw KwServerJniSupportException(ENDED_ELSEWHERE);
    }
}

void KwEnv::loadClass(KwJvm&) {
    KwLock lock = _lockEnvTable();
    if (_envTable == nullptr) {
        newTable(_envTable);
    }
}

void KwEnv::unloadClass(KwJvm&) {
    KwLock lock = _lockEnvTable();
    // Empty by now: every KwEnv removes its entry before it releases its handle.
    delete _envTable;
    _envTable = nullptr;
    tableGeneration.fetch_add(1, std::memory_order_relaxed);
}

void KwEnv::initStatics() {
    KwLock::create(_envClassLock, _envClassLock_owner, _envClassLock_ownerRefCount);
}

void KwEnv::destroyStatics() {
    KwLock::destroy(_envClassLock);
}
