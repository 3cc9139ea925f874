// Stack switching for the simulator's contexts (x86-64 System V): the callee-saved registers and the
// SSE/x87 control words go onto the stack being left, the stack pointer into its Fiber.
#include "fiber.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define SIM_FIBER_ASAN 1
#endif

#if !defined(__x86_64__)
#error "the simulator's context switch is written for x86-64 hosts"
#endif

extern "C" void velmora_sim_fiber_swap(void** save_sp, void* new_sp);
extern "C" void velmora_sim_fiber_trampoline();

// swap: push rbp rbx r12-r15 and the control words, store rsp, load the other rsp, pop the same.
// trampoline: a new fiber's first "return" lands here with its Fiber in r12 and the start function
// in r13; the undefined return address ends backtraces (debugger, unwinder) at the fiber's base.
asm(R"(
    .pushsection .text
    .globl velmora_sim_fiber_swap
    .type velmora_sim_fiber_swap, @function
velmora_sim_fiber_swap:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size velmora_sim_fiber_swap, .-velmora_sim_fiber_swap

    .globl velmora_sim_fiber_trampoline
    .type velmora_sim_fiber_trampoline, @function
velmora_sim_fiber_trampoline:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size velmora_sim_fiber_trampoline, .-velmora_sim_fiber_trampoline
    .popsection
)");

namespace sim {
namespace {

constexpr uint32_t kInitialMxcsr = 0x1F80; // all SSE exceptions masked, round to nearest
constexpr uint16_t kInitialFpuControl = 0x037F;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Stacks of ended fibers, kept for the next ones: tests create and end many tasks.
struct StackPool {
    std::vector<Fiber> free;
    ~StackPool() {
        for(Fiber& f : free) munmap(f.stack, f.stack_size + page_size());
    }
} pool;

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "sim: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void fiber_start(Fiber* fiber) {
#ifdef SIM_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    fiber->entry();
    fatal("a fiber's entry returned");
}

} // namespace

void fiber_init(Fiber* fiber, size_t stack_size, void (*entry)()) {
    size_t page = page_size();
    stack_size = (stack_size + page - 1) / page * page;
    fiber->stack = nullptr;
    for(auto it = pool.free.begin(); it != pool.free.end(); ++it) {
        if(it->stack_size == stack_size) {
            fiber->stack = it->stack;
            pool.free.erase(it);
            break;
        }
    }
    if(fiber->stack == nullptr) {
        void* map = mmap(nullptr, stack_size + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if(map == MAP_FAILED) fatal("cannot map a context stack");
        // Overflowing a context's stack faults on the guard page instead of running into another one.
        if(mprotect(map, page, PROT_NONE) != 0) fatal("cannot protect a context stack's guard page");
        fiber->stack = map;
    }
    fiber->stack_size = stack_size;
    fiber->entry = entry;

    auto* bottom = static_cast<uint8_t*>(fiber->stack) + page;
    auto* top = reinterpret_cast<uint64_t*>(bottom + stack_size);
    fiber->asan_bottom = bottom;
    fiber->asan_size = stack_size;
#ifdef SIM_FIBER_ASAN
    __asan_unpoison_memory_region(bottom, stack_size); // a reused stack keeps its last owner's red zones
    // What a parked context's stack points to is still in use (the leak check scans thread stacks only).
    __lsan_register_root_region(bottom, stack_size);
#endif
    // What velmora_sim_fiber_swap pops: control words, r15, r14, r13, r12, rbx, rbp, return address.
    // The trampoline then starts with rsp 16-byte aligned, as a call site would have it.
    uint64_t* sp = top - 8;
    sp[0] = kInitialMxcsr | (uint64_t{kInitialFpuControl} << 32);
    sp[1] = 0;                                                      // r15
    sp[2] = 0;                                                      // r14
    sp[3] = reinterpret_cast<uint64_t>(&fiber_start);               // r13
    sp[4] = reinterpret_cast<uint64_t>(fiber);                      // r12
    sp[5] = 0;                                                      // rbx
    sp[6] = 0;                                                      // rbp: end of the frame chain
    sp[7] = reinterpret_cast<uint64_t>(&velmora_sim_fiber_trampoline); // return address
    fiber->sp = sp;
}

void fiber_init_host(Fiber* fiber) {
    *fiber = Fiber{};
#ifdef SIM_FIBER_ASAN
    pthread_attr_t attr;
    if(pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        fiber->asan_bottom = addr;
        fiber->asan_size = size;
        pthread_attr_destroy(&attr);
    }
#endif
}

void fiber_release(Fiber* fiber) {
    if(fiber->stack == nullptr) return;
#ifdef SIM_FIBER_ASAN
    __lsan_unregister_root_region(fiber->asan_bottom, fiber->asan_size);
#endif
    constexpr size_t kPoolMax = 64;
    if(pool.free.size() < kPoolMax) {
        pool.free.push_back(*fiber);
    } else {
        munmap(fiber->stack, fiber->stack_size + page_size());
    }
    *fiber = Fiber{};
}

void fiber_switch(Fiber* from, Fiber* to, bool from_ends) {
#ifdef SIM_FIBER_ASAN
    __sanitizer_start_switch_fiber(from_ends ? nullptr : &from->asan_fake_stack, to->asan_bottom, to->asan_size);
#else
    (void)from_ends;
#endif
    velmora_sim_fiber_swap(&from->sp, to->sp);
#ifdef SIM_FIBER_ASAN
    __sanitizer_finish_switch_fiber(from->asan_fake_stack, nullptr, nullptr);
#endif
}

} // namespace sim
