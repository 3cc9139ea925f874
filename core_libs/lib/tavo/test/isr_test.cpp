// The runtime's calls from interrupt context, raised the way a device model raises its line
// (sim::nvic_set_pending from a device event) and dispatched through the interrupt registry.
#include "image_helpers.h"
#include "image_vectors.h"
#include "kernel_fixture.h"

#include "tavo/core/check.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/mutex.h"
#include "tavo/core/semaphore.h"
#include "tavo/core/thread.h"

#include "board_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using ::testing::ExitedWithCode;

// The vector's entry point; installed as the simulated controller's handler, it dispatches to what
// the registry holds for SDMMC1.
extern "C" void SDMMC1_IRQHandler(void);

namespace {

// Nanoseconds in a millisecond: sim::schedule_in takes virtual time in nanoseconds, and with the
// tick at one millisecond a 20 ms raise shows up as 20 ticks.
constexpr uint64_t kMs = 1'000'000;

// The registry programs the interrupt controller through its registers: the board maps them. The
// registry outlives a run, so each test leaves the vector free for the next.
class TavoIsr : public ImageBoardFixture {
protected:
    // Clears the SDMMC1 entry, whose context points at a std::function local to this test's body.
    void TearDown() override {
        tavo_hal_interrupt_isr[TavoHalInterruptIdSdMmc1] = {};
        ImageBoardFixture::TearDown();
    }
};

// Bridges the registry's plain function pointer and context to a std::function; the function must
// still be alive when the line is raised, which is why each test body waits past the raise.
void call_function(void* context) {
    (*static_cast<const std::function<void()>*>(context))();
}

// Registers `handler` as the SDMMC1 interrupt and has "the card controller" raise its line after
// `delay_ms` of virtual time. The registration stays until the end of the run.
void raise_sdmmc1_in(uint64_t delay_ms, const std::function<void()>& handler) {
    int irq = tavo_hal_interrupt_irqn[TavoHalInterruptIdSdMmc1];
    sim::nvic_set_handler(irq, SDMMC1_IRQHandler);
    // The registry takes a mutable context; call_function only reads through it.
    tavo_hal_interrupt_set_isr(TavoHalInterruptIdSdMmc1, call_function, const_cast<std::function<void()>*>(&handler));
    // Nothing is raised now; the device event sets the line pending once virtual time reaches the
    // delay.
    sim::schedule_in(delay_ms * kMs, [irq] { sim::nvic_set_pending(irq); });
}

// In interrupt context a zero-wait get on the empty queue fails with a resource error, a put
// asking to wait is refused as a parameter error, and a zero-wait put succeeds; the thread blocked
// with a 100-tick limit wakes at tick 20, when the interrupt ran.
TEST_F(TavoIsr, QueueFromAnInterruptWakesTheWaitingThreadWithoutWaitingItself) {
    TavoStatus put = TavoStatusError, put_waiting = TavoStatusError, get_empty = TavoStatusError;
    uint32_t received = 0, woke_after = 0;
    core_run([&] {
        TavoMessageQueue* queue = tavo_message_queue_alloc(1, sizeof(uint32_t));
        std::function<void()> isr = [&] {
            uint32_t v = 0;
            get_empty = tavo_message_queue_get(queue, &v, 0);
            v = 77;
            put_waiting = tavo_message_queue_put(queue, &v, 5); // an interrupt may not wait
            put = tavo_message_queue_put(queue, &v, 0);
        };
        raise_sdmmc1_in(20, isr);
        uint32_t t = tavo_get_tick();
        EXPECT_EQ(tavo_message_queue_get(queue, &received, 100), TavoStatusOk);
        woke_after = tavo_get_tick() - t;
        tavo_message_queue_free(queue);
    });
    EXPECT_EQ(get_empty, TavoStatusErrorResource);
    EXPECT_EQ(put_waiting, TavoStatusErrorParameter);
    EXPECT_EQ(put, TavoStatusOk);
    EXPECT_EQ(received, 77u);
    EXPECT_EQ(woke_after, 20u);
}

// The semaphore starts at 0 with a limit of 1, so the thread blocks until the interrupt's release,
// 15 ticks later; the interrupt's own acquire with a wait is refused.
TEST_F(TavoIsr, SemaphoreReleasedFromAnInterruptWakesTheWaitingThread) {
    TavoStatus acquire_waiting = TavoStatusError, release = TavoStatusError;
    uint32_t woke_after = 0;
    core_run([&] {
        TavoSemaphore* semaphore = tavo_semaphore_alloc(1, 0);
        std::function<void()> isr = [&] {
            acquire_waiting = tavo_semaphore_acquire(semaphore, 5);
            release = tavo_semaphore_release(semaphore);
        };
        raise_sdmmc1_in(15, isr);
        uint32_t t = tavo_get_tick();
        EXPECT_EQ(tavo_semaphore_acquire(semaphore, 100), TavoStatusOk);
        woke_after = tavo_get_tick() - t;
    });
    EXPECT_EQ(acquire_waiting, TavoStatusErrorParameter);
    EXPECT_EQ(release, TavoStatusOk);
    EXPECT_EQ(woke_after, 15u);
}

// The results start at Ok so that only the ISR errors pass; acquire and release are refused from
// the interrupt, while reading the owner still works and shows the thread.
TEST_F(TavoIsr, MutexRefusesAnInterrupt) {
    TavoStatus acquire = TavoStatusOk, release = TavoStatusOk;
    TavoThreadId owner_seen = nullptr, owner = nullptr;
    core_run([&] {
        TavoMutex* mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
        ASSERT_EQ(tavo_mutex_acquire(mutex, 0), TavoStatusOk);
        owner = tavo_thread_get_current_id();
        std::function<void()> isr = [&] {
            acquire = tavo_mutex_acquire(mutex, 0);
            release = tavo_mutex_release(mutex);
            owner_seen = tavo_mutex_get_owner(mutex);
        };
        raise_sdmmc1_in(1, isr);
        tavo_delay_tick(5);
        EXPECT_EQ(tavo_mutex_get_owner(mutex), owner); // the interrupt's release did not take it
        EXPECT_EQ(tavo_mutex_release(mutex), TavoStatusOk);
        tavo_mutex_free(mutex);
    });
    EXPECT_EQ(acquire, TavoStatusErrorISR);
    EXPECT_EQ(release, TavoStatusErrorISR);
    EXPECT_EQ(owner_seen, owner);
}

// Flag calls report errors as flag values: the wait in the interrupt returns TavoFlagErrorISR,
// while the set returns the thread's flags after setting, here just 0x4.
TEST_F(TavoIsr, ThreadFlagsSetFromAnInterruptWakeTheWaitingThread) {
    uint32_t set_result = 0, wait_in_isr = 0, waited = 0, woke_after = 0;
    core_run([&] {
        TavoThreadId self = tavo_thread_get_current_id();
        std::function<void()> isr = [&] {
            wait_in_isr = tavo_thread_flags_wait(0x1, TavoFlagWaitAny, 0);
            set_result = tavo_thread_flags_set(self, 0x4);
        };
        raise_sdmmc1_in(12, isr);
        uint32_t t = tavo_get_tick();
        waited = tavo_thread_flags_wait(0x4, TavoFlagWaitAny, 100);
        woke_after = tavo_get_tick() - t;
    });
    EXPECT_EQ(wait_in_isr, (uint32_t)TavoFlagErrorISR);
    EXPECT_EQ(set_result, 0x4u); // the flags after setting, as the thread had them
    EXPECT_EQ(waited, 0x4u);
    EXPECT_EQ(woke_after, 12u);
}

// The raw text must come before the line the thread logs after its 5-tick delay, so it was written
// when the interrupt ran.
TEST_F(TavoIsr, FormattedLogLinesAreDroppedInAnInterruptRawOutputIsNot) {
    CoreRun run = core_run([] {
        std::function<void()> isr = [] {
            TAVO_LOG_E("Isr", "formatted line %d", 1);
            tavo_log_puts("raw from the interrupt\r\n");
        };
        raise_sdmmc1_in(1, isr);
        tavo_delay_tick(5);
        TAVO_LOG_E("Test", "after the interrupt");
    });
    EXPECT_EQ(run.log.find("formatted line"), std::string::npos);
    size_t raw = run.log.find("raw from the interrupt\r\n");
    ASSERT_NE(raw, std::string::npos);
    EXPECT_LT(raw, run.log.find("after the interrupt"));
}

struct IsrCrashCase {
    const char* name;
    void (*body)();
    const char* report; // the report's first line from its context name on
};

class TavoIsrDeath : public TavoIsr, public ::testing::WithParamInterface<IsrCrashCase> {};

// Each case crashes inside the SDMMC1 handler; the report's context names the vector, and a heap
// call from interrupt context is its own crash reason.
TEST_P(TavoIsrDeath, CrashInAnInterruptNamesItsVector) {
    const IsrCrashCase& c = GetParam();
    EXPECT_EXIT(core_run_and_exit([&c] {
                    std::function<void()> isr = [&c] { c.body(); };
                    raise_sdmmc1_in(1, isr);
                    tavo_delay_tick(5);
                }),
                ExitedWithCode(2), c.report);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Crashes, TavoIsrDeath,
    ::testing::Values(IsrCrashCase{"FailedCheck", [] { tavo_check(false); }, "\\[CRASH\\]\\[ISR SDMMC1\\] tavo_check failed"},
                      IsrCrashCase{"HeapFromAnInterrupt", [] { test_image_free(test_image_malloc(8)); },
                                   "\\[CRASH\\]\\[ISR SDMMC1\\] memmgt in ISR"}),
    [](const ::testing::TestParamInfo<IsrCrashCase>& info) { return std::string(info.param.name); });

} // namespace
