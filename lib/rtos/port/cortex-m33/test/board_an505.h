#pragma once
// The emulated board of the kernel tests (QEMU mps2-an505).
#include <stdint.h>

inline constexpr int kBoardIrqLines = 64;
inline constexpr int kBoardTimer0Line = 3;

using BoardIrqHandler = void (*)();
void board_puts(const char* text);
[[noreturn]] void board_exit(bool passed);
// The semihosting command line (qemu -semihosting-config arg=...): which case group to run.
const char* board_args();
void board_irq_install(int line, uint8_t priority, BoardIrqHandler handler); // priority 0..15
void board_irq_set_priority(int line, uint8_t priority);
void board_irq_pend(int line);
void board_timer0_start(uint32_t cycles); // periodic, raises line 3
void board_timer0_stop_and_clear();
// A fault the processor raised goes to the hook (if set), then its name is printed and the run fails.
using BoardFaultHook = void (*)(const char* name, uint32_t cfsr);
void board_set_fault_hook(BoardFaultHook hook);
// The board's own vectors: every device line goes to the handler installed for it; the usage fault
// prints its stack-overflow line before the hook.
void board_device_irq();
void board_usage_fault();
void board_hard_fault();
void board_fault_hook(const char* name, uint32_t cfsr);
// A task body that recurses until its stack runs out (for the stack-limit tests).
void board_stack_overflower(void*);
