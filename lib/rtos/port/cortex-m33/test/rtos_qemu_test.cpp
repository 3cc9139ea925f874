// The kernel's port on an emulated Cortex-M33: each case boots the scheduler, runs its tasks, ends
// the scheduler and checks what happened. The semihosting argument picks the group: `kernel` (the
// cases that end normally), `overflow` (a task overruns its stack), `isr-priority` (a kernel call
// from an interrupt above the syscall priority).
#include "board_an505.h"

#include "FreeRTOS.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// 20 MHz on this board, so SystemCoreClock / 100 at timer 0 gives 200000 cycles, one interrupt
// after 10 ms.
extern "C" uint32_t SystemCoreClock;
// run() calls these before each case so the next scheduler starts from empty kernel lists.
void vQueueResetState();
void vTimerResetState();

namespace {

constexpr int kSwIrq = 7; // a line no device drives: raised by writing the NVIC's pending bit

struct Task {
    StaticTask_t tcb;
    StackType_t stack[512];
};

// The slots are reused by every case, and no case uses more than slots 0 to 2.
Task tasks[4];
// main compares this count before and after each case to decide whether that case passed.
int failures;
char log_line[160];

// A failure is counted and printed, but the case goes on, so one run reports every broken
// expectation.
void check(bool ok, const char* what) {
    if(!ok) {
        failures++;
        board_puts("  FAILED: ");
        board_puts(what);
        board_puts("\r\n");
    }
}

// The depth 512 matches Task::stack, so the whole array is the task's stack.
TaskHandle_t spawn(int slot, TaskFunction_t body, const char* name, UBaseType_t priority, void* arg = nullptr) {
    return xTaskCreateStatic(body, name, 512, arg, priority, tasks[slot].stack, &tasks[slot].tcb);
}

// Objects and tasks are created in setup before the scheduler starts. Control comes back here
// after a task calls vTaskEndScheduler, and the caller then checks what its tasks recorded.
void run(void (*setup)()) {
    vTaskResetState();
    vQueueResetState();
    vTimerResetState();
    vPortResetState();
    setup();
    vTaskStartScheduler();
}

// ---- preemption by an interrupt ----------------------------------------------------------------
SemaphoreHandle_t sem;
StaticSemaphore_t sem_buf;
char order[8];
int order_n;
// give_isr is installed at priority 10, which becomes NVIC byte 0xA0, numerically above the 0x50
// mask. The critical section therefore holds it off while order_n is bumped.
void note(char c) {
    taskENTER_CRITICAL();
    order[order_n++] = c;
    taskEXIT_CRITICAL();
}
void give_isr() {
    BaseType_t woken = pdFALSE;
    order[order_n++] = 'i';
    xSemaphoreGiveFromISR(sem, &woken);
    portYIELD_FROM_ISR(woken);
}
// Priority 4 runs before raiser (2) and blocks at once on the empty binary semaphore.
void waiter(void*) {
    xSemaphoreTake(sem, portMAX_DELAY);
    note('w');
    vTaskDelete(nullptr);
}
void raiser(void*) {
    note('r');
    board_irq_pend(kSwIrq);
    note('a');
    vTaskEndScheduler();
}
void case_preemption() {
    run([] {
        order_n = 0;
        sem = xSemaphoreCreateBinaryStatic(&sem_buf);
        board_irq_install(kSwIrq, 10, give_isr);
        spawn(0, waiter, "waiter", 4);
        spawn(1, raiser, "raiser", 2);
    });
    // Terminates the four recorded letters so strcmp can compare them.
    order[order_n] = 0;
    check(strcmp(order, "riwa") == 0, "the woken task runs when the handler returns, before the interrupted one");
}

// ---- time slicing and FPU registers kept across switches -------------------------------------
volatile uint32_t rounds[2];
volatile bool fpu_ok[2];
// Fills s0-s31 with a pattern of its own, spins, then compares: any switch that lost or mixed up
// FP registers shows as a mismatch.
bool fpu_round(uint32_t seed) {
    uint32_t in[32], out[32];
    for(uint32_t i = 0; i < 32; i++) in[i] = seed * 0x01000193u + i * 0x9E3779B9u;
    // r3 is loaded with 0x30D40, 200000 iterations. The loop keeps s0-s31 live across several
    // ticks, so switches to the other worker land mid-round.
    __asm volatile("vldm %0, {s0-s31}\n"
                   "movw r3, #0xD40\n movt r3, #3\n"
                   "1: vadd.f32 s0, s0, s0\n vsub.f32 s0, s0, s0\n subs r3, r3, #1\n bne 1b\n"
                   "vstm %1, {s0-s31}\n"
                   :
                   : "r"(in), "r"(out)
                   : "r3", "memory", "cc", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11",
                     "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25",
                     "s26", "s27", "s28", "s29", "s30", "s31");
    // s0 went through arithmetic; the other 31 must come back bit for bit.
    return memcmp(&in[1], &out[1], 31 * sizeof(uint32_t)) == 0;
}
// The seed changes every round, so registers left over from an earlier round also show as a
// mismatch.
void float_worker(void* arg) {
    uint32_t id = reinterpret_cast<uintptr_t>(arg);
    fpu_ok[id] = true;
    for(;;) {
        if(!fpu_round(id + 1 + rounds[id])) fpu_ok[id] = false;
        rounds[id] = rounds[id] + 1;
    }
}
// At priority 3 it preempts both workers. During its 200-tick delay each worker advances only if
// equal-priority tasks are sliced.
void observer(void*) {
    uint32_t start[2] = {rounds[0], rounds[1]};
    vTaskDelay(200);
    check(rounds[0] > start[0] + 2 && rounds[1] > start[1] + 2, "two busy tasks of one priority share the core (time slicing)");
    check(fpu_ok[0] && fpu_ok[1], "FP registers s0-s31 are kept across switches");
    vTaskEndScheduler();
}
void case_slicing_and_fpu() {
    run([] {
        rounds[0] = 0;
        rounds[1] = 0;
        spawn(0, float_worker, "f0", 2, reinterpret_cast<void*>(0));
        spawn(1, float_worker, "f1", 2, reinterpret_cast<void*>(1));
        spawn(2, observer, "observer", 3);
    });
}

// ---- each task keeps its own errno ---------------------------------------------------------------
volatile bool errno_kept[2];
volatile uint32_t errno_rounds[2];
// The workers do not block, so any switch lands inside the spin. If errno were not saved with each
// task's context, the other worker's 100 + id would show up here.
void errno_worker(void* arg) {
    uint32_t id = reinterpret_cast<uintptr_t>(arg);
    errno_kept[id] = true;
    for(;;) {
        errno = static_cast<int>(100 + id);
        for(uint32_t spin = 0; spin < 20000; spin++) {
            __asm volatile("" ::: "memory");
        }
        if(errno != static_cast<int>(100 + id)) errno_kept[id] = false;
        errno_rounds[id] = errno_rounds[id] + 1;
    }
}
void errno_observer(void*) {
    vTaskDelay(100);
    check(errno_rounds[0] > 2 && errno_rounds[1] > 2, "both errno tasks ran");
    check(errno_kept[0] && errno_kept[1], "each task keeps its own errno across switches");
    vTaskEndScheduler();
}
void case_errno() {
    run([] {
        spawn(0, errno_worker, "e0", 2, reinterpret_cast<void*>(0));
        spawn(1, errno_worker, "e1", 2, reinterpret_cast<void*>(1));
        spawn(2, errno_observer, "observer", 3);
    });
}

// ---- priority inheritance ----------------------------------------------------------------------
SemaphoreHandle_t mutex;
StaticSemaphore_t mutex_buf;
TaskHandle_t high_task;
UBaseType_t inherited, after_give;
// Suspended before the scheduler starts, so low takes the mutex first. Once resumed, high takes
// and gives the mutex, then parks for good.
void high(void*) {
    xSemaphoreTake(mutex, portMAX_DELAY);
    xSemaphoreGive(mutex);
    vTaskDelay(portMAX_DELAY);
}
// Trace: low (1) holds the mutex and resumes high (5). high preempts it and blocks on the mutex,
// so low runs at 5. Giving the mutex lets high finish with it and drops low back to 1.
void low(void*) {
    xSemaphoreTake(mutex, portMAX_DELAY);
    vTaskResume(high_task); // high blocks on the mutex at once
    inherited = uxTaskPriorityGet(nullptr);
    xSemaphoreGive(mutex);
    after_give = uxTaskPriorityGet(nullptr);
    vTaskEndScheduler();
}
void case_inheritance() {
    run([] {
        mutex = xSemaphoreCreateMutexStatic(&mutex_buf);
        high_task = spawn(0, high, "high", 5);
        vTaskSuspend(high_task);
        spawn(1, low, "low", 1);
    });
    check(inherited == 5, "the holder inherits the waiter's priority");
    check(after_give == 1, "the holder drops back when it gives the mutex");
}

// ---- timeouts and task notifications from a device interrupt ----------------------------------
TickType_t waited;
BaseType_t timed_out_result;
uint32_t notified_value;
TaskHandle_t notified_task;
// Stopping the timer first makes it fire once. eSetBits ORs 0xC0DE into the notification value.
void timer_isr() {
    board_timer0_stop_and_clear();
    BaseType_t woken = pdFALSE;
    xTaskNotifyFromISR(notified_task, 0xC0DE, eSetBits, &woken);
    portYIELD_FROM_ISR(woken);
}
// sem is freshly created and empty, so the 20-tick take must time out. Up to 22 ticks is accepted
// because the wait starts between tick boundaries.
void timeouts(void*) {
    TickType_t t0 = xTaskGetTickCount();
    timed_out_result = xSemaphoreTake(sem, 20);
    waited = xTaskGetTickCount() - t0;
    board_irq_install(kBoardTimer0Line, 10, timer_isr);
    board_timer0_start(SystemCoreClock / 100); // 10 ms
    notified_value = 0;
    // The notify wait clears every bit on exit and reads the value. If 1000 ticks pass without the
    // notification, the value is zeroed so the check fails.
    if(xTaskNotifyWait(0, 0xFFFFFFFF, &notified_value, 1000) != pdTRUE) notified_value = 0;
    vTaskEndScheduler();
}
void case_timeouts_and_notifications() {
    run([] {
        sem = xSemaphoreCreateBinaryStatic(&sem_buf);
        notified_task = spawn(0, timeouts, "timeouts", 3);
    });
    check(timed_out_result == pdFALSE, "a take that nobody gives times out");
    check(waited >= 20 && waited <= 22, "the time-out lasts its ticks");
    check(notified_value == 0xC0DE, "the timer interrupt's notification reaches the task");
}

// ---- a stack overflow caught by the stack limit register --------------------------------------
StackType_t small_stack[64];
StaticTask_t small_tcb;
// Runs from board_fault_hook and ends the emulator, so case_overflow's lines after run() are
// reached only if no fault came.
void overflow_hook(const char* name, uint32_t cfsr) {
    bool ok = strcmp(name, "UsageFault") == 0 && (cfsr & (1u << 20)) != 0;
    board_puts(ok ? "caught by the stack limit\r\n" : "not a stack-limit fault\r\n");
    board_exit(ok);
}
void case_overflow() {
    board_set_fault_hook(overflow_hook);
    run([] { xTaskCreateStatic(board_stack_overflower, "overflow", 64, nullptr, 2, small_stack, &small_tcb); });
    board_puts("the scheduler ended without a fault\r\n");
    board_exit(false);
}

// ---- a kernel call from an interrupt above the syscall priority --------------------------------
void assert_hook(const char*, int) {
    board_puts("kernel call above the syscall priority caught\r\n");
    board_exit(true);
}
// There is no yield: if the check works, the run ends in assert_hook before this handler returns.
void give_only_isr() {
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(sem, &woken);
}
// Reaching the print means the give from priority 0x40 went through without a failed assertion.
void pend_urgent(void*) {
    board_irq_pend(kSwIrq);
    board_puts("the kernel call went through\r\n");
    board_exit(false);
}
void case_isr_priority() {
    run([] {
        vRtosSetAssertHook(assert_hook);
        sem = xSemaphoreCreateBinaryStatic(&sem_buf);
        board_irq_install(kSwIrq, 4, give_only_isr); // 0x40: above BASEPRI 0x50, never masked
        spawn(0, pend_urgent, "t", 2);
    });
}

} // namespace

// A zero-byte request asks calloc for one byte instead.
extern "C" void* pvPortMalloc(size_t size) { return calloc(1, size ? size : 1); }
extern "C" void vPortFree(void* p) { free(p); }

// The overflow and isr-priority groups end through board_exit. Any other argument, an empty one
// included, runs the five kernel cases.
int main() {
    const char* group = board_args();
    if(strcmp(group, "overflow") == 0) case_overflow();
    if(strcmp(group, "isr-priority") == 0) case_isr_priority();
    struct {
        const char* name;
        void (*fn)();
    } cases[] = {{"preemption by an interrupt", case_preemption},
                 {"time slicing and FPU registers", case_slicing_and_fpu},
                 {"errno per task", case_errno},
                 {"priority inheritance", case_inheritance},
                 {"timeouts and notifications", case_timeouts_and_notifications}};
    int passed = 0;
    for(auto& c : cases) {
        int before = failures;
        board_puts(c.name);
        board_puts("\r\n");
        c.fn();
        if(failures == before) passed++;
    }
    // The failed count is the number of cases minus the passed count: with 5 cases and 4 passed it
    // prints "4 passed, 1 failed".
    snprintf(log_line, sizeof(log_line), "%d passed, %d failed\r\n", passed, static_cast<int>(sizeof(cases) / sizeof(cases[0])) - passed);
    board_puts(log_line);
    // Reset_Handler turns a 0 from main into a passing semihosting exit.
    return failures == 0 ? 0 : 1;
}
