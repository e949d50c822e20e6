#ifndef KW_CALL_HOLDS_H
#define KW_CALL_HOLDS_H

#include <atomic>

// Which objects the calls in flight are using, kept so that a thread that
// retires an object learns when its last call has left, without the calls
// paying for a locked instruction: a call marks what it uses in a slot of its
// own thread, and the retiring thread looks through every thread's slots.
//
// The marking and the look are ordered as a store then a load on each side
// (the call: its slot, then the current object; the retiring thread: the
// current object, then the slots), which needs a full fence on both. The
// retiring thread's side is the kernel's process-wide barrier (membarrier),
// which fences every running thread of the process, so a call's side is only
// a compiler fence. The barrier is the kernel's contract, not the C++ memory
// model's: where the kernel refuses it, both sides take a full fence (two a
// call). A test can show the protocol's order (mark, then look again) but not
// the fences, whose absence shows only under rare timing. Internal to the
// library.
class KwCallHolds {
public:
    // An object that calls can hold and a thread can retire. A call that
    // finds its object retired as it leaves calls left().
    class Target {
    public:
        Target() = default;
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;

        // Whether any call still holds this object.
        bool held() const;
        // No call that starts from now on takes this object (its current
        // pointer has moved on); after this, held() tells when the calls that
        // did are gone.
        void retire() noexcept;

    protected:
        ~Target() = default;
        // A call left this retired object; it may have been the last.
        virtual void left() noexcept = 0;

    private:
        friend class KwCallHolds;
        std::atomic<bool> _retired{false};
        // Holds of calls nested deeper than a thread's slots.
        std::atomic<int> _deepHolds{0};
    };

    using Slot = std::atomic<const Target*>;

    // One call's hold on the object that `current` points to: the hold is
    // made, then `current` read again, until both agree, so that the object
    // held was current after the hold was visible to a retiring thread.
    template <typename T>
    class Hold {
    public:
        explicit Hold(const std::atomic<T*>& current) noexcept {
            for (;;) {
                T* target = current.load(std::memory_order_acquire);
                _slot = KwCallHolds::_mark(*target);
                if (current.load(std::memory_order_relaxed) == target) {
                    _target = target;
                    return;
                }
                KwCallHolds::_unmark(*target, _slot);
            }
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { KwCallHolds::_unmark(*_target, _slot); }

        T& target() const noexcept { return *_target; }

    private:
        T* _target;
        Slot* _slot;
    };

    // The slots of one thread; calls nested deeper count on the object.
    static constexpr int SLOTS = 4;

    // Takes the kernel's barrier where it has one; called before the first
    // object is made current, so that no call is in flight as the fences
    // change. Later calls do nothing.
    static void prepare() noexcept;
    // Whether calls pay only a compiler fence.
    static bool asymmetric() noexcept { return _asymmetric.load(std::memory_order_relaxed); }
    // Keeps the full fences on both sides for good, as where the kernel has
    // no barrier; only before the first prepare(). For tests.
    static void _refuseAsymmetricFences() noexcept;

private:
    class ThreadSlots;

    // Registers the calling thread's slots, for as long as it lives; null
    // where that failed (out of memory), and its calls count instead.
    static Slot* _registerThread() noexcept;

    // Marks `target` in a free slot of the calling thread (or, with none
    // free, in the target's count), then fences; returns the slot, null for
    // the count. Inline: a call's whole side is a few loads and stores.
    static Slot* _mark(Target& target) noexcept {
        Slot* slots = _ownSlots;
        if (slots != nullptr) {
            for (int i = 0; i < SLOTS; ++i) {
                if (slots[i].load(std::memory_order_relaxed) == nullptr) {
                    slots[i].store(&target, std::memory_order_relaxed);
                    _lightFence();
                    return &slots[i];
                }
            }
        }
        return _markElsewhere(target);
    }
    // _mark for a thread not registered yet, or with every slot in use.
    static Slot* _markElsewhere(Target& target) noexcept;
    // Unmarks what _mark marked, fences, and tells a retired target.
    static void _unmark(Target& target, Slot* slot) noexcept {
        if (slot != nullptr) {
            slot->store(nullptr, std::memory_order_release);
        } else {
            target._deepHolds.fetch_sub(1, std::memory_order_release);
        }
        _lightFence();
        if (target._retired.load(std::memory_order_relaxed)) {
            target.left();
        }
    }
    // The fence of a call's side, and that of a retiring thread's side.
    static void _lightFence() noexcept {
        if (asymmetric()) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    static void _heavyFence() noexcept;

    // Set once, before any call can hold anything, and never cleared.
    static std::atomic<bool> _asymmetric;
    // The first of the calling thread's SLOTS slots once registered.
    // Initial-exec: read on every call without a call into the dynamic
    // linker; the pointer fits the static TLS that the loader keeps for
    // libraries loaded at run time.
    static thread_local Slot* _ownSlots __attribute__((tls_model("initial-exec")));
};

#endif
