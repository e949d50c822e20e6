#ifndef KW_CAPI_KWJNI_STACK_H
#define KW_CAPI_KWJNI_STACK_H

// Calls made on a stack that is not the calling thread's own. Some FFIs run a
// native call on a stack block of their own; the VM takes such a stack for an
// overflowed one and faults at the first JNI call. The C interface runs such
// a call on the calling thread's stand-in instead: a thread of the library's
// own, one per calling thread, which runs that thread's calls from foreign
// stacks one at a time while the caller waits. Internal to the library.

#include <cstdint>

namespace kwcapi {

// The calling thread's own stack, [low, high); high is 0 until it is known.
struct StackBounds {
    std::uintptr_t low;
    std::uintptr_t high;
};

// Constant-initialised and trivially destroyed, so that reading it is a bare
// thread-local access, with no check of its initialisation.
inline thread_local StackBounds ownStack = {0, 0};

// Finds the calling thread's own stack and says whether `frame` lies on it.
// A stack that cannot be found counts as every address, so that the thread's
// calls run where they are called, as they did before this check.
bool learnOwnStack(std::uintptr_t frame) noexcept;

// Whether the caller's frame lies on the calling thread's own stack: after
// the thread's first call, a thread-local read and one comparison.
inline bool onOwnStack() noexcept {
    const char frame = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(&frame);
    const StackBounds own = ownStack;
    if (own.high == 0) {
        return learnOwnStack(at);
    }
    // Unsigned: an address below `low` wraps round past the stack's size.
    return at - own.low < own.high - own.low;
}

// Runs `task(context)` on the calling thread's stand-in, started by the
// thread's first such call and ended with the thread, and returns once it is
// done. The task lets nothing escape. Throws KwServerJniSupportException when
// the stand-in cannot be started.
void runOnStandIn(void (*task)(void* context) noexcept, void* context);

template <typename Call>
void runOnStandIn(Call& call) {
    runOnStandIn([](void* context) noexcept { (*static_cast<Call*>(context))(); }, &call);
}

}  // namespace kwcapi

#endif
