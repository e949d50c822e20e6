#include "KwCallHolds.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> asymmetricRefused{false};

bool membarrier(int command) noexcept {
    return syscall(__NR_membarrier, command, 0, 0) == 0;
}

// Every registered thread's slots. Never destroyed: threads may end, and
// leave it, after the process's statics are gone.
class Registry {
public:
    static Registry& instance() {
        static Registry* const registry = new Registry;
        return *registry;
    }

    template <typename Slots>
    void add(Slots* slots) {
        std::lock_guard<std::mutex> guard(_lock);
        _threads.push_back(slots->held);
    }
    template <typename Slots>
    void remove(Slots* slots) {
        std::lock_guard<std::mutex> guard(_lock);
        _threads.erase(std::find(_threads.begin(), _threads.end(), slots->held));
    }
    bool anyHolds(const KwCallHolds::Target& target) {
        std::lock_guard<std::mutex> guard(_lock);
        for (const KwCallHolds::Slot* slots : _threads) {
            for (int i = 0; i < KwCallHolds::SLOTS; ++i) {
                if (slots[i].load(std::memory_order_acquire) == &target) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::mutex _lock;
    std::vector<const KwCallHolds::Slot*> _threads;
};

}  // namespace

std::atomic<bool> KwCallHolds::_asymmetric{false};
thread_local KwCallHolds::Slot* KwCallHolds::_ownSlots __attribute__((tls_model("initial-exec"))) =
    nullptr;

// One thread's slots, written by that thread only.
class KwCallHolds::ThreadSlots {
public:
    ThreadSlots() noexcept {
        try {
            Registry::instance().add(this);
            registered = true;
        } catch (...) {
            // Out of memory: this thread's calls count on their objects.
        }
    }
    ThreadSlots(const ThreadSlots&) = delete;
    ThreadSlots& operator=(const ThreadSlots&) = delete;
    ~ThreadSlots() {
        _ownSlots = nullptr;
        if (registered) {
            Registry::instance().remove(this);
        }
    }

    Slot held[SLOTS] = {};
    bool registered = false;
};

bool KwCallHolds::Target::held() const {
    return _deepHolds.load(std::memory_order_acquire) != 0 || Registry::instance().anyHolds(*this);
}

void KwCallHolds::Target::retire() noexcept {
    _retired.store(true, std::memory_order_relaxed);
    // Either a call's unmark is visible to held() from here on, or that call
    // sees the flag as it leaves and tells left().
    _heavyFence();
}

void KwCallHolds::prepare() noexcept {
    static const bool asymmetric =
        !asymmetricRefused.load() && membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED);
    _asymmetric.store(asymmetric);
}

void KwCallHolds::_refuseAsymmetricFences() noexcept {
    asymmetricRefused.store(true);
}

KwCallHolds::Slot* KwCallHolds::_registerThread() noexcept {
    thread_local ThreadSlots slots;
    if (slots.registered) {
        _ownSlots = slots.held;
    }
    return _ownSlots;
}

KwCallHolds::Slot* KwCallHolds::_markElsewhere(Target& target) noexcept {
    if (_ownSlots == nullptr && _registerThread() != nullptr) {
        return _mark(target);
    }
    target._deepHolds.fetch_add(1, std::memory_order_seq_cst);
    _lightFence();
    return nullptr;
}

void KwCallHolds::_heavyFence() noexcept {
    if (asymmetric()) {
        // Registered, the barrier cannot fail (the kernel's contract).
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}
