// Event groups and stream buffers, from tasks and from interrupts.
#include "event_groups.h"
#include "rtos_test_util.h"
#include "stream_buffer.h"

#include <gtest/gtest.h>

namespace {

// Interrupt line shared by the two tests below that drive a kernel call from a handler; each
// installs its own handler at priority 10 before pending it.
constexpr int kIrq = 50;

// Each case starts its own run, presets the bits and polls once. The result is the group value at
// the check, before any clearing, and left shows what clearing removed: for {0x3, 0x2, clear, any}
// 0x2 is present, so the result is 0x3 and clearing 0x2 leaves 0x1. In the last case 0x1 does not
// hold all of 0x5, so the result is 0x1 and the clear request has no effect.
TEST(RtosEventGroup, WaitAnyOrAllClearsOnlyOnRequest) {
    struct Case {
        EventBits_t preset, wait_for;
        BaseType_t clear, all;
        EventBits_t expect_result, expect_left;
    };
    const Case cases[] = {
        {0x3, 0x2, pdTRUE, pdFALSE, 0x3, 0x1},   // any, cleared
        {0x2, 0x3, pdTRUE, pdFALSE, 0x2, 0x0},   // any of 0x3 with 0x2 set: clears 0x1 and 0x2
        {0x2, 0x3, pdFALSE, pdFALSE, 0x2, 0x2},  // no clear
        {0x7, 0x5, pdTRUE, pdTRUE, 0x7, 0x2},    // all present
        {0x1, 0x5, pdTRUE, pdTRUE, 0x1, 0x1},    // all, not met, poll: current bits, nothing cleared
    };
    for(const Case& c : cases) {
        TestTasks tasks;
        StaticEventGroup_t buf;
        EventBits_t result = 0, left = 0;
        rtos_test_run([&] {
            tasks.add("t", 2, [&] {
                EventGroupHandle_t g = xEventGroupCreateStatic(&buf);
                xEventGroupSetBits(g, c.preset);
                // Timeout 0 makes this a poll: the call returns at once whether or not the
                // condition holds.
                result = xEventGroupWaitBits(g, c.wait_for, c.clear, c.all, 0);
                left = xEventGroupGetBits(g);
                vTaskEndScheduler();
            });
        });
        EXPECT_EQ(result, c.expect_result) << std::hex << c.preset << " " << c.wait_for;
        EXPECT_EQ(left, c.expect_left) << std::hex << c.preset << " " << c.wait_for;
    }
}

// a (any of 0x1, clear) and b (all of 0x3, no clear) are both released by the setter's single 0x3
// at tick 1, and each reports 0x3, the value before a's clear. c waits for 0x8, which is never
// set, so after 4 ticks from time 0 it returns the bits then present, 0x2.
TEST(RtosEventGroup, SetReleasesEveryMatchingWaiterAndTimeoutReportsCurrentBits) {
    TestTasks tasks;
    StaticEventGroup_t buf;
    EventGroupHandle_t g = nullptr;
    EventBits_t a = 0, b = 0, timed_out = 0, after = 0;
    uint64_t timed_out_at = 0;
    rtos_test_run([&] {
        g = xEventGroupCreateStatic(&buf);
        tasks.add("a", 3, [&] { a = xEventGroupWaitBits(g, 0x1, pdTRUE, pdFALSE, portMAX_DELAY); });
        tasks.add("b", 3, [&] { b = xEventGroupWaitBits(g, 0x3, pdFALSE, pdTRUE, portMAX_DELAY); });
        tasks.add("c", 3, [&] {
            timed_out = xEventGroupWaitBits(g, 0x8, pdTRUE, pdFALSE, 4);
            timed_out_at = rtos_test_now_ns();
        });
        tasks.add("setter", 2, [&] {
            vTaskDelay(1);
            xEventGroupSetBits(g, 0x3);
            after = xEventGroupGetBits(g);
            // Ten more ticks carry the run past tick 4, so c's time-out happens before the
            // scheduler ends.
            vTaskDelay(10);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(a, 0x3u);
    EXPECT_EQ(b, 0x3u);
    EXPECT_EQ(after, 0x2u); // a asked for 0x1 to be cleared
    EXPECT_EQ(timed_out, 0x2u);
    EXPECT_EQ(timed_out_at, 4 * kNsPerTick);
}

// Parties 0, 1 and 2 arrive at ticks 1, 3 and 5, each setting bit 1 << i and waiting for all of
// 0x7. Only the last arrival completes 0x7, so all three are released at tick 5 with 0x7, and the
// sync clears the three bits, leaving 0.
TEST(RtosEventGroup, SyncMeetsAllPartiesAndClearsTheirBits) {
    TestTasks tasks;
    StaticEventGroup_t buf;
    EventGroupHandle_t g = nullptr;
    std::vector<EventBits_t> results(3);
    std::vector<uint64_t> times(3);
    EventBits_t left = 1;
    rtos_test_run([&] {
        g = xEventGroupCreateStatic(&buf);
        for(int i = 0; i < 3; i++) {
            tasks.add("party", 3, [&, i] {
                vTaskDelay(static_cast<TickType_t>(1 + i * 2));
                results[i] = xEventGroupSync(g, 1u << i, 0x7, portMAX_DELAY);
                times[i] = rtos_test_now_ns();
                if(i == 2) {
                    left = xEventGroupGetBits(g);
                    vTaskDelay(1); // the other parties record their release
                    vTaskEndScheduler();
                }
            });
        }
    });
    for(int i = 0; i < 3; i++) {
        EXPECT_EQ(results[i], 0x7u);
        EXPECT_EQ(times[i], 5 * kNsPerTick);
    }
    EXPECT_EQ(left, 0u);
}

// Handlers take no arguments, so the group reaches set_bits_isr through this global, assigned
// before the interrupt is pended.
EventGroupHandle_t g_group;
void set_bits_isr() {
    BaseType_t woken = pdFALSE;
    xEventGroupSetBitsFromISR(g_group, 0x10, &woken);
    portYIELD_FROM_ISR(woken);
}

// From an interrupt the bits change only when the timer service task runs, so a task above its
// priority sees them late.
TEST(RtosEventGroup, SetFromIsrIsDeferredToTheTimerServiceTask) {
    // busy (priority 5) raises the interrupt, but the bit change waits for the timer service task,
    // which cannot run while busy is ready. busy's immediate read therefore sees 0 and its read a
    // tick later sees 0x10; waiter, at priority 1, is released once the bit is set.
    TestTasks tasks;
    StaticEventGroup_t buf;
    EventBits_t seen_right_after = 1, seen_later = 0, waited = 0;
    rtos_test_run([&] {
        g_group = xEventGroupCreateStatic(&buf);
        rtos_test_irq_install(kIrq, 10, set_bits_isr);
        tasks.add("waiter", 1, [&] { waited = xEventGroupWaitBits(g_group, 0x10, pdFALSE, pdFALSE, portMAX_DELAY); });
        tasks.add("busy", 5, [&] {
            rtos_test_irq_pend(kIrq);
            seen_right_after = xEventGroupGetBits(g_group);
            vTaskDelay(1); // lets "TimersSrv" (priority 2) run
            seen_later = xEventGroupGetBits(g_group);
            vTaskDelay(1);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(seen_right_after, 0u);
    EXPECT_EQ(seen_later, 0x10u);
    EXPECT_EQ(waited, 0x10u);
}

// Storage of 17 bytes holds at most 16: the 20-byte send with no wait writes the 16 that fit and
// returns 16, and the following 1-byte send finds no room and returns 0.
TEST(RtosStreamBuffer, StaticBufferHoldsOneByteLessThanItsStorage) {
    TestTasks tasks;
    StaticStreamBuffer_t buf;
    uint8_t storage[17];
    size_t first = 0, second = 0, available = 0;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            StreamBufferHandle_t sb = xStreamBufferCreateStatic(sizeof storage, 1, storage, &buf);
            uint8_t data[20] = {};
            first = xStreamBufferSend(sb, data, 20, 0);
            second = xStreamBufferSend(sb, data, 1, 0);
            available = xStreamBufferBytesAvailable(sb);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(first, 16u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(available, 16u);
}

// The reader sleeps until the trigger level is reached, then takes what is there.
TEST(RtosStreamBuffer, BlockedReaderWakesAtTheTriggerLevel) {
    TestTasks tasks;
    StaticStreamBuffer_t buf;
    uint8_t storage[33];
    StreamBufferHandle_t sb = nullptr;
    size_t got = 0;
    uint64_t woke = 0;
    std::string text;
    rtos_test_run([&] {
        // 33 bytes of storage give 32 usable, and trigger level 4 keeps the blocked reader asleep
        // until 4 bytes are present. The writer adds one byte per tick from tick 1, so 'd' arrives
        // at tick 4 and the reader, above the writer, takes "abcd" then.
        sb = xStreamBufferCreateStatic(sizeof storage, 4, storage, &buf);
        tasks.add("reader", 3, [&] {
            char out[32] = {};
            got = xStreamBufferReceive(sb, out, sizeof out, portMAX_DELAY);
            woke = rtos_test_now_ns();
            text.assign(out, got);
            vTaskEndScheduler();
        });
        tasks.add("writer", 2, [&] {
            for(char c : std::string("abcdef")) {
                vTaskDelay(1);
                xStreamBufferSend(sb, &c, 1, 0);
            }
            vTaskDelay(portMAX_DELAY);
        });
    });
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(woke, 4 * kNsPerTick);
}

// 9 bytes of storage give 8 usable. The writer fills all 8; its 4-byte send then blocks until the
// reader, below it, frees 4 at tick 2. Its 6-byte send starts at tick 2 with 3 ticks, and the 2
// bytes freed at tick 3 are too few, so it waits out the time-out to tick 5 and writes the 2 that
// fit.
TEST(RtosStreamBuffer, WriterBlocksUntilThereIsRoomOrTimesOutWithAPartialWrite) {
    TestTasks tasks;
    StaticStreamBuffer_t buf;
    uint8_t storage[9];
    StreamBufferHandle_t sb = nullptr;
    size_t first = 0, second = 0;
    uint64_t first_done = 0, second_done = 0;
    rtos_test_run([&] {
        sb = xStreamBufferCreateStatic(sizeof storage, 1, storage, &buf);
        tasks.add("writer", 3, [&] {
            uint8_t data[8] = {};
            xStreamBufferSend(sb, data, 8, 0);
            first = xStreamBufferSend(sb, data, 4, 10); // reader frees 4 bytes at tick 2
            first_done = rtos_test_now_ns();
            second = xStreamBufferSend(sb, data, 6, 3); // only 2 free until the time-out
            second_done = rtos_test_now_ns();
            vTaskEndScheduler();
        });
        tasks.add("reader", 2, [&] {
            vTaskDelay(2);
            uint8_t out[4];
            xStreamBufferReceive(sb, out, 4, 0);
            vTaskDelay(1);
            xStreamBufferReceive(sb, out, 2, 0);
            vTaskDelay(portMAX_DELAY);
        });
    });
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(first_done, 2 * kNsPerTick);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(second_done, 5 * kNsPerTick);
}

StreamBufferHandle_t g_sb;
void stream_isr() {
    BaseType_t woken = pdFALSE;
    const char data[] = "irq";
    xStreamBufferSendFromISR(g_sb, data, 3, &woken);
    portYIELD_FROM_ISR(woken);
}

TEST(RtosStreamBuffer, SendFromIsrWakesTheReader) {
    TestTasks tasks;
    StaticStreamBuffer_t buf;
    uint8_t storage[16];
    std::string text;
    rtos_test_run([&] {
        // Trigger level 3 matches the handler's single 3-byte send, so one interrupt is enough to
        // wake the reader.
        g_sb = xStreamBufferCreateStatic(sizeof storage, 3, storage, &buf);
        rtos_test_irq_install(kIrq, 10, stream_isr);
        // Pended 500 ns past tick 3, off a tick boundary, so the reader is woken by the handler
        // rather than by a tick.
        rtos_test_irq_pend_at(3 * kNsPerTick + 500, kIrq);
        tasks.add("reader", 3, [&] {
            char out[8];
            size_t n = xStreamBufferReceive(g_sb, out, sizeof out, portMAX_DELAY);
            text.assign(out, n);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(text, "irq");
}

} // namespace
