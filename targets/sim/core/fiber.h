#pragma once
// User-level execution stacks for the simulator's contexts. All contexts of a run share the host
// thread that called sim::run() and hand the core over by swapping stacks: a switch costs a few
// register moves instead of a futex wake, a futex wait and two host scheduler decisions.
#include <cstddef>

namespace sim {

struct Fiber {
    void* sp = nullptr;          // saved stack pointer while switched out
    void* stack = nullptr;       // mapping: one guard page, then the stack (none for the host fiber)
    size_t stack_size = 0;       // usable bytes above the guard page
    void (*entry)() = nullptr;   // what the fiber runs at its first switch-in (must never return)
    const void* asan_bottom = nullptr; // the stack's bounds for the address sanitizer
    size_t asan_size = 0;
    void* asan_fake_stack = nullptr;
};

// Gives `fiber` a fresh stack on which `entry` starts at the first fiber_switch() into it.
void fiber_init(Fiber* fiber, size_t stack_size, void (*entry)());
// Describes the host thread's own stack as a fiber (the one sim::run() returns on).
void fiber_init_host(Fiber* fiber);
// Returns the stack of a fiber that will never run again (kept for reuse by later fibers).
void fiber_release(Fiber* fiber);
// Saves the running stack into `from` and continues `to`; returns when something switches back to
// `from`. `from_ends`: `from` never runs again (lets the sanitizer drop its bookkeeping).
void fiber_switch(Fiber* from, Fiber* to, bool from_ends = false);

} // namespace sim
