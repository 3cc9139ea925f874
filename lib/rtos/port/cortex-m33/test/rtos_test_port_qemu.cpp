// The kernel test harness (rtos_test_port.h) on the emulated board: runs end through
// vTaskEndScheduler, time comes from the tick and SysTick's counter, the CMSDK timer 0 raises a line
// at a given time.
#include "rtos_test_port.h"

#include "board_an505.h"

#include "FreeRTOS.h"
#include "task.h"

#include <stdlib.h>

extern "C" uint32_t SystemCoreClock;
void vQueueResetState();
void vTimerResetState();

namespace {

volatile uint32_t& reg(uintptr_t a) { return *reinterpret_cast<volatile uint32_t*>(a); }
constexpr uintptr_t kSystRvr = 0xE000E014;
constexpr uintptr_t kSystCvr = 0xE000E018;

RtosTestResult result;
int pend_at_line = -1;

uint32_t ipsr() {
    uint32_t v;
    __asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

void timer_fired() {
    board_timer0_stop_and_clear();
    if(pend_at_line >= 0) board_irq_pend(pend_at_line);
}

// Without a hook of the test's own, a failed kernel assertion ends the run as the sim port's does.
void assert_halts(const char*, int) { rtos_test_halt(2); }

} // namespace

RtosTestResult rtos_test_run(const std::function<void()>& setup, uint64_t time_limit_ns) {
    (void)time_limit_ns; // ctest's time-out bounds a run on the board
    vTaskResetState();
    vQueueResetState();
    vTimerResetState();
    vPortResetState();
    board_timer0_stop_and_clear();
    pend_at_line = -1;
    result = RtosTestResult{RtosTestStop::Returned, 0};
    vRtosSetAssertHook(assert_halts);
    setup();
    vTaskStartScheduler();
    rtos_test_set_primask(0);
    return result;
}

void rtos_test_halt(int exit_code) {
    result = RtosTestResult{RtosTestStop::Halted, exit_code};
    if(ipsr() == 0 && xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) vTaskEndScheduler();
    // In a handler there is no way back to the run's caller on this board.
    board_puts("halted in a handler\r\n");
    board_exit(false);
}

uint64_t rtos_test_now_ns() {
    uint32_t reload = reg(kSystRvr) + 1;
    TickType_t ticks;
    uint32_t counter;
    do {
        ticks = xTaskGetTickCount();
        counter = reg(kSystCvr);
    } while(ticks != xTaskGetTickCount());
    uint64_t into_tick = static_cast<uint64_t>(reload - counter) * 1'000'000u / reload;
    return static_cast<uint64_t>(ticks) * 1'000'000u + into_tick;
}

// Counts SysTick's own cycles, so that it also ends with interrupts masked (no tick then).
void rtos_test_busy_ns(uint64_t ns) {
    uint32_t reload = reg(kSystRvr) + 1;
    uint64_t cycles = ns * SystemCoreClock / 1'000'000'000u;
    uint64_t elapsed = 0;
    uint32_t previous = reg(kSystCvr);
    while(elapsed < cycles) {
        uint32_t now = reg(kSystCvr);
        elapsed += now <= previous ? previous - now : previous + reload - now;
        previous = now;
    }
}

void rtos_test_irq_install(int line, uint8_t priority, RtosTestIrqHandler handler) {
    board_irq_install(line, priority, handler);
}
void rtos_test_irq_set_priority(int line, uint8_t priority) { board_irq_set_priority(line, priority); }
void rtos_test_irq_pend(int line) { board_irq_pend(line); }

void rtos_test_irq_pend_at(uint64_t at_ns, int line) {
    uint64_t now = rtos_test_now_ns();
    uint64_t wait_ns = at_ns > now ? at_ns - now : 1000;
    pend_at_line = line;
    board_irq_install(kBoardTimer0Line, 0, timer_fired);
    board_timer0_start(static_cast<uint32_t>(wait_ns * SystemCoreClock / 1'000'000'000u));
}

void rtos_test_set_primask(uint32_t value) {
    if(value) __asm volatile("cpsid i" ::: "memory");
    else __asm volatile("cpsie i" ::: "memory");
}

uint32_t rtos_test_ipsr() { return ipsr(); }

// The kernel's dynamic objects come from the C library's heap here.
extern "C" void* pvPortMalloc(size_t size) { return calloc(1, size ? size : 1); }
extern "C" void vPortFree(void* p) { free(p); }
