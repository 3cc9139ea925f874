// The emulated board of the kernel tests (QEMU mps2-an505): start-up, vector table, semihosting for
// output, arguments and exit code, and the CMSDK timer 0 as a device interrupt.
#include "board_an505.h"

#include "FreeRTOS.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
extern uint32_t _estack[], _sstack_main[], _sbss[], _ebss[];
extern uint8_t end[], __heap_end__[];
void __libc_init_array(void);
int main(void);
void Reset_Handler(void);
void _init(void) {}
void _fini(void) {}
// What the toolchain's start files would give: the handle of static destructors.
void* __dso_handle = &__dso_handle;
uint32_t SystemCoreClock = 20000000U; // the machine's main clock
}

namespace {

constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysGetCmdline = 0x15;
constexpr uint32_t kSysExit = 0x18;
constexpr uint32_t kApplicationExit = 0x20026;
constexpr uint32_t kRunTimeErrorUnknown = 0x20023;
constexpr uintptr_t kCfsr = 0xE000ED28;
constexpr uintptr_t kShcsr = 0xE000ED24;
constexpr uint32_t kUsageFaultEnable = 1u << 18;
constexpr uintptr_t kNvicIser = 0xE000E100;
constexpr uintptr_t kNvicIspr = 0xE000E200;
constexpr uintptr_t kNvicIpr = 0xE000E400;
constexpr uintptr_t kTimer0 = 0x50000000; // secure alias of the CMSDK APB timer 0

volatile uint32_t& reg(uintptr_t a) { return *reinterpret_cast<volatile uint32_t*>(a); }

uint32_t semihost(uint32_t op, const void* arg) {
    register uint32_t r0 __asm("r0") = op;
    register const void* r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

BoardIrqHandler handlers[kBoardIrqLines];

} // namespace

void board_device_irq() {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    BoardIrqHandler h = handlers[ipsr - 16];
    if(h) h();
}

void board_usage_fault() {
    uint32_t cfsr = reg(kCfsr);
    board_puts("\r\n\x1b[0;31mUsage fault\r\n");
    if(cfsr & (1u << 20)) board_puts(" - stack overflow\r\n");
    char text[40];
    snprintf(text, sizeof(text), "CFSR %08lx\r\n", static_cast<unsigned long>(cfsr));
    board_puts(text);
    board_fault_hook("UsageFault", cfsr);
}

void board_hard_fault() {
    char text[64];
    snprintf(text, sizeof(text), "HFSR %08lx BFAR %08lx CFSR %08lx\r\n", static_cast<unsigned long>(reg(0xE000ED2C)), static_cast<unsigned long>(reg(0xE000ED38)),
             static_cast<unsigned long>(reg(kCfsr)));
    board_puts(text);
    board_fault_hook("HardFault", reg(kCfsr));
}

namespace {
BoardFaultHook fault_hook;
}

void board_set_fault_hook(BoardFaultHook hook) { fault_hook = hook; }

void board_fault_hook(const char* name, uint32_t cfsr) {
    if(fault_hook) fault_hook(name, cfsr);
    board_puts(name);
    board_puts("\r\n");
    board_exit(false);
}

extern "C" __attribute__((noreturn)) void Reset_Handler(void) {
    __asm volatile("msr msplim, %0" ::"r"(_sstack_main));
    // FP coprocessors on; usage faults (stack limit) reported as themselves.
    reg(0xE000ED88) |= 0xFu << 20;
    reg(kShcsr) |= kUsageFaultEnable;
    __asm volatile("dsb\n isb" ::: "memory");
    memset(_sbss, 0, static_cast<size_t>(_ebss - _sbss) * sizeof(uint32_t));
    __libc_init_array();
    board_exit(main() == 0);
}

// The C library's heap: from the end of the zero-initialised data up to the main stack. (The C
// library's own version compares against the stack pointer, which in a task points below the heap.)
extern "C" void* __wrap__sbrk(ptrdiff_t increment) {
    static uint8_t* top = end;
    if(increment > __heap_end__ - top || increment < end - top) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    uint8_t* previous = top;
    top += increment;
    return previous;
}

void board_puts(const char* text) { semihost(kSysWrite0, text); }

void board_exit(bool passed) {
    semihost(kSysExit, reinterpret_cast<const void*>(passed ? kApplicationExit : kRunTimeErrorUnknown));
    for(;;) {
    }
}

const char* board_args() {
    static char buffer[64];
    struct {
        char* text;
        uint32_t size;
    } block = {buffer, sizeof(buffer)};
    if(semihost(kSysGetCmdline, &block) != 0) return "";
    return buffer;
}

void board_irq_install(int line, uint8_t priority, BoardIrqHandler handler) {
    handlers[line] = handler;
    reinterpret_cast<volatile uint8_t*>(kNvicIpr)[line] = static_cast<uint8_t>(priority << 4);
    reg(kNvicIser + 4 * (line / 32)) = 1u << (line % 32);
}

void board_irq_set_priority(int line, uint8_t priority) {
    reinterpret_cast<volatile uint8_t*>(kNvicIpr)[line] = static_cast<uint8_t>(priority << 4);
}

void board_irq_pend(int line) {
    reg(kNvicIspr + 4 * (line / 32)) = 1u << (line % 32);
    __asm volatile("dsb\n isb" ::: "memory");
}

void board_timer0_start(uint32_t cycles) {
    reg(kTimer0 + 0x0) = 0;
    reg(kTimer0 + 0xC) = 1;
    reg(kTimer0 + 0x8) = cycles;
    reg(kTimer0 + 0x4) = cycles;
    reg(kTimer0 + 0x0) = 0x9; // enable, interrupt enable
}

void board_timer0_stop_and_clear() {
    reg(kTimer0 + 0x0) = 0;
    reg(kTimer0 + 0xC) = 1;
}


namespace {
int recurse(int n) {
    volatile char pad[64];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : recurse(n - 1) + pad[0];
}
} // namespace

void board_stack_overflower(void*) {
    volatile int r = recurse(1000);
    (void)r;
}
