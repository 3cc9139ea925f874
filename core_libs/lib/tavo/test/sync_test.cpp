/*
 * Exercises the kernel wrappers for semaphores, message queues, mutexes, event flags, stream
 * buffers and software timers, each inside the Test thread. The checks fix the status mapping: a
 * zero timeout on an unavailable resource gives ErrorResource, and a nonzero one gives
 * ErrorTimeout after exactly that many ticks. Bad arguments end the run with a failed tavo_check.
 * Event-flag waits return special words such as 0xFFFFFFFD and 0xFFFFFFFE instead of flag values
 * when they fail.
 */
#include "kernel_fixture.h"

#include "tavo/core/event_flag.h"
#include "tavo/core/kernel.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/mutex.h"
#include "tavo/core/semaphore.h"
#include "tavo/core/stream_buffer.h"
#include "tavo/core/thread.h"
#include "tavo/core/timer.h"

#include <gtest/gtest.h>
#include <vector>

using ::testing::ExitedWithCode;

namespace {

// Counts notifications through a fake loop item: the link's item pointer is only compared.
TEST(TavoSync, SemaphoreBinaryAndCounting) {
    core_run([] {
        // Maximum 1, initial 1: the first acquire succeeds and the second finds the count at zero.
        TavoSemaphore* binary = tavo_semaphore_alloc(1, 1);
        EXPECT_EQ(tavo_semaphore_acquire(binary, 0), TavoStatusOk);
        EXPECT_EQ(tavo_semaphore_acquire(binary, 0), TavoStatusErrorResource);
        uint32_t start = tavo_get_tick();
        // The 7-tick wait blocks for exactly 7 ticks before it reports the timeout.
        EXPECT_EQ(tavo_semaphore_acquire(binary, 7), TavoStatusErrorTimeout);
        EXPECT_EQ(tavo_get_tick() - start, 7u);
        EXPECT_EQ(tavo_semaphore_release(binary), TavoStatusOk);
        // Releasing past the maximum is refused, and the count stays at 1.
        EXPECT_EQ(tavo_semaphore_release(binary), TavoStatusErrorResource);

        // Maximum 3, initial 1: the count is 1 and the space is 3 − 1 = 2.
        TavoSemaphore* counting = tavo_semaphore_alloc(3, 1);
        EXPECT_EQ(tavo_semaphore_get_count(counting), 1u);
        EXPECT_EQ(tavo_semaphore_get_space(counting), 2u);
    });
}

TEST(TavoSyncDeath, SemaphoreArguments) {
    // An initial count above the maximum and a maximum of zero both fail a check.
    EXPECT_EXIT(core_run_and_exit([] { tavo_semaphore_alloc(1, 2); }), ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(core_run_and_exit([] { tavo_semaphore_alloc(0, 0); }), ExitedWithCode(2), "tavo_check failed");
}

TEST(TavoSync, MessageQueueTimeoutMapping) {
    core_run([] {
        // Two slots of four bytes each; the third put finds the queue full.
        TavoMessageQueue* q = tavo_message_queue_alloc(2, sizeof(uint32_t));
        uint32_t v = 1;
        EXPECT_EQ(tavo_message_queue_put(q, &v, 0), TavoStatusOk);
        v = 2;
        EXPECT_EQ(tavo_message_queue_put(q, &v, 0), TavoStatusOk);
        EXPECT_EQ(tavo_message_queue_put(q, &v, 0), TavoStatusErrorResource);
        uint32_t start = tavo_get_tick();
        // With a 10-tick timeout the full queue blocks for exactly 10 ticks.
        EXPECT_EQ(tavo_message_queue_put(q, &v, 10), TavoStatusErrorTimeout);
        EXPECT_EQ(tavo_get_tick() - start, 10u);
        // A null destination is a parameter error and takes nothing out, as the count of 2
        // afterwards shows.
        EXPECT_EQ(tavo_message_queue_get(q, nullptr, 0), TavoStatusErrorParameter);
        EXPECT_EQ(tavo_message_queue_get_count(q), 2u);
        EXPECT_EQ(tavo_message_queue_get_space(q), 0u);
        uint32_t out = 0;
        // Items come out in put order, so the first one read is 1.
        EXPECT_EQ(tavo_message_queue_get(q, &out, 0), TavoStatusOk);
        EXPECT_EQ(out, 1u);
    });
}

TEST(TavoSync, MutexNormalBlocksTheHolderRecursiveDoesNot) {
    core_run([] {
        TavoMutex* normal = tavo_mutex_alloc(TavoMutexTypeNormal);
        EXPECT_EQ(tavo_mutex_acquire(normal, 0), TavoStatusOk);
        EXPECT_EQ(tavo_mutex_get_owner(normal), tavo_thread_get_current_id());
        // A normal mutex is not re-entrant: the holder's second acquire waits out its 3 ticks and
        // times out.
        EXPECT_EQ(tavo_mutex_acquire(normal, 3), TavoStatusErrorTimeout);
        EXPECT_EQ(tavo_mutex_release(normal), TavoStatusOk);
        // Releasing a mutex that is not held gives ErrorResource.
        EXPECT_EQ(tavo_mutex_release(normal), TavoStatusErrorResource);
        TavoMutex* recursive = tavo_mutex_alloc(TavoMutexTypeRecursive);
        EXPECT_EQ(tavo_mutex_acquire(recursive, 0), TavoStatusOk);
        // A recursive mutex counts acquires, so two acquires need two releases before the owner
        // goes back to null.
        EXPECT_EQ(tavo_mutex_acquire(recursive, 0), TavoStatusOk);
        EXPECT_EQ(tavo_mutex_release(recursive), TavoStatusOk);
        EXPECT_EQ(tavo_mutex_release(recursive), TavoStatusOk);
        EXPECT_EQ(tavo_mutex_get_owner(recursive), nullptr);
        tavo_mutex_free(normal);
        tavo_mutex_free(recursive);
    });
}

TEST(TavoSync, EventFlagWaitAnyClearsOnlyTheAwaitedBits) {
    core_run([] {
        TavoEventFlag* flag = tavo_event_flag_alloc();
        tavo_event_flag_set(flag, 0x12);
        // Waiting for any of 0x3 with 0x12 set returns the whole word as it was, then clears only
        // 0x2, the awaited bit that was present, leaving 0x10.
        EXPECT_EQ(tavo_event_flag_wait(flag, 0x3, TavoFlagWaitAny, 0), 0x12u);
        EXPECT_EQ(tavo_event_flag_get(flag), 0x10u);
        // With the bit absent, a zero timeout returns 0xFFFFFFFD, and a 5-tick timeout returns
        // 0xFFFFFFFE once it expires.
        EXPECT_EQ(tavo_event_flag_wait(flag, 0x1, TavoFlagWaitAny, 0), 0xFFFFFFFDu);
        EXPECT_EQ(tavo_event_flag_wait(flag, 0x1, TavoFlagWaitAny, 5), 0xFFFFFFFEu);
        tavo_event_flag_set(flag, 0x2);
        // NoClear leaves 0x2 set, so clear still finds 0x12 and returns the word as it was before
        // clearing.
        EXPECT_EQ(tavo_event_flag_wait(flag, 0x2, TavoFlagWaitAny | TavoFlagNoClear, 0), 0x12u);
        EXPECT_EQ(tavo_event_flag_clear(flag, 0x2), 0x12u);
        EXPECT_EQ(tavo_event_flag_get(flag), 0x10u);
        tavo_event_flag_free(flag);
    });
}

TEST(TavoSyncDeath, EventFlagTopByteIsTheKernels) {
    // 0x1000000 lies in the top byte, which set refuses with a failed check.
    EXPECT_EXIT(core_run_and_exit([] { tavo_event_flag_set(tavo_event_flag_alloc(), 0x1000000); }), ExitedWithCode(2),
                "tavo_check failed");
}

TEST(TavoSync, StreamBufferHoldsExactlyItsSize) {
    core_run([] {
        TavoStreamBuffer* sb = tavo_stream_buffer_alloc(16, 4);
        uint8_t data[20] = {};
        // With a zero timeout, a 20-byte send stores the 16 bytes that fit and returns that count
        // instead of failing.
        EXPECT_EQ(tavo_stream_buffer_send(sb, data, 20, 0), 16u);
        EXPECT_EQ(tavo_stream_buffer_bytes_available(sb), 16u);
        // Once full, even a 1-byte send stores nothing and returns 0.
        EXPECT_EQ(tavo_stream_buffer_send(sb, data, 1, 0), 0u);
        EXPECT_EQ(tavo_stream_buffer_receive(sb, data, 20, 0), 16u);
        tavo_stream_buffer_free(sb);
    });
}

TEST(TavoSync, TimerRestartsItsPeriodFromNow) {
    std::vector<uint32_t> fired;
    core_run([&] {
        TavoTimer* timer = tavo_timer_alloc(
            [](void* context) { static_cast<std::vector<uint32_t>*>(context)->push_back(tavo_get_tick()); },
            TavoTimerTypeOnce, &fired);
        uint32_t t = tavo_get_tick();
        EXPECT_EQ(tavo_timer_start(timer, 100), TavoStatusOk);
        tavo_delay_tick(60);
        // Starting again at tick 60 replaces the deadline at 100, so the one-shot fires once, at t
        // + 60 + 100 = t + 160.
        EXPECT_EQ(tavo_timer_start(timer, 100), TavoStatusOk);
        tavo_delay_tick(200);
        EXPECT_EQ(fired, (std::vector<uint32_t>{t + 160}));
        EXPECT_EQ(tavo_timer_stop(timer), TavoStatusOk);
    });
}

TEST(TavoSyncDeath, TimerPeriodOfAllOnesCrashes) {
    // A period of 0xFFFFFFFF fails a check when the timer is started.
    EXPECT_EXIT(core_run_and_exit([] { tavo_timer_start(tavo_timer_alloc([](void*) {}, TavoTimerTypeOnce, nullptr), 0xFFFFFFFF); }),
                ExitedWithCode(2), "tavo_check failed");
}

} // namespace
