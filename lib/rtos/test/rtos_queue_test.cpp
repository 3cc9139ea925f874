// Queues, semaphores and mutexes.
#include "queue.h"
#include "rtos_test_util.h"
#include "semphr.h"

#include <gtest/gtest.h>

namespace {

// Six ints pass through a four-slot queue. The consumer is above the producer and blocks first,
// and a blocked send waits for room, so all six arrive in the order sent.
TEST(RtosQueue, ItemsArriveInOrderAndReceiveBlocks) {
    TestTasks tasks;
    StaticQueue_t qbuf;
    // Exactly four int-sized slots, matching the length and item size given to xQueueCreateStatic.
    uint8_t storage[4 * sizeof(int)];
    QueueHandle_t q = nullptr;
    std::vector<int> got;
    rtos_test_run([&] {
        q = xQueueCreateStatic(4, sizeof(int), storage, &qbuf);
        tasks.add("consumer", 3, [&] {
            for(int i = 0; i < 6; i++) {
                int v = 0;
                ASSERT_EQ(xQueueReceive(q, &v, portMAX_DELAY), pdPASS);
                got.push_back(v);
            }
            vTaskEndScheduler();
        });
        tasks.add("producer", 2, [&] {
            for(int i = 1; i <= 6; i++) xQueueSend(q, &i, portMAX_DELAY);
            // Parks the producer, so the run ends through the consumer's vTaskEndScheduler.
            vTaskDelay(portMAX_DELAY);
        });
    });
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

} // namespace

namespace {

// The queue holds one 1-byte item. The receive on the empty queue fails after 7 ticks; the slot is
// then filled, so the 5-tick send also fails, at 7 + 5 = 12 ticks, since its time-out counts from
// its own start.
TEST(RtosQueue, ReceiveAndSendTimeOutAfterExactlyTheirTicks) {
    TestTasks tasks;
    StaticQueue_t qbuf;
    uint8_t storage[1];
    QueueHandle_t q = nullptr;
    BaseType_t receive_result = pdPASS, send_result = pdPASS;
    uint64_t receive_back = 0, send_back = 0;
    rtos_test_run([&] {
        q = xQueueCreateStatic(1, 1, storage, &qbuf);
        tasks.add("waiter", 4, [&] {
            uint8_t v = 0;
            receive_result = xQueueReceive(q, &v, 7);
            receive_back = rtos_test_now_ns();
            v = 1;
            // Fills the only slot, so the next send has no room.
            ASSERT_EQ(xQueueSend(q, &v, 0), pdPASS);
            send_result = xQueueSend(q, &v, 5); // full: times out
            send_back = rtos_test_now_ns();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(receive_result, errQUEUE_EMPTY);
    EXPECT_EQ(receive_back, 7 * kNsPerTick);
    EXPECT_EQ(send_result, errQUEUE_FULL);
    EXPECT_EQ(send_back, 12 * kNsPerTick);
}

// Sends 1 and 2 to the back and 3 to the front, giving the order 3, 1, 2. Peek reads the front
// without removing it, so the receives still get 3 first. Reset then drops the item sent after the
// drain.
TEST(RtosQueue, FrontBackPeekOverwriteCountAndReset) {
    TestTasks tasks;
    StaticQueue_t qbuf, one_buf;
    int storage[3], one_storage[1];
    std::vector<int> got;
    // waiting_after_reset starts at 9 so that 0 can only come from the read.
    UBaseType_t waiting_after_sends = 0, spaces_after_sends = 0, waiting_after_reset = 9;
    int peeked = 0, overwritten = 0;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            QueueHandle_t q = xQueueCreateStatic(3, sizeof(int), reinterpret_cast<uint8_t*>(storage), &qbuf);
            int a = 1, b = 2, c = 3;
            xQueueSendToBack(q, &a, 0);
            xQueueSendToBack(q, &b, 0);
            xQueueSendToFront(q, &c, 0);
            waiting_after_sends = uxQueueMessagesWaiting(q);
            spaces_after_sends = uxQueueSpacesAvailable(q);
            xQueuePeek(q, &peeked, 0);
            // i < 3 is tested before the receive, so at most three items are taken, and the loop
            // also stops at the first failed receive.
            for(int i = 0, v = 0; i < 3 && xQueueReceive(q, &v, 0) == pdPASS; i++) got.push_back(v);
            xQueueSend(q, &a, 0);
            xQueueReset(q);
            waiting_after_reset = uxQueueMessagesWaiting(q);

            // A queue of length one: xQueueOverwrite replaces the held item, so after a then b the
            // receive gets 2.
            QueueHandle_t one = xQueueCreateStatic(1, sizeof(int), reinterpret_cast<uint8_t*>(one_storage), &one_buf);
            xQueueOverwrite(one, &a);
            xQueueOverwrite(one, &b);
            xQueueReceive(one, &overwritten, 0);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(waiting_after_sends, 3u);
    EXPECT_EQ(spaces_after_sends, 0u);
    EXPECT_EQ(peeked, 3);
    EXPECT_EQ(got, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(waiting_after_reset, 0u);
    EXPECT_EQ(overwritten, 2);
}

// The counting semaphore has a maximum of 3 and starts at 2: one give reaches 3, the next fails,
// three takes pass and a fourth fails, leaving 0. The binary one starts empty, holds at most one
// give, and is emptied by the final take.
TEST(RtosSemaphore, CountingAndBinarySemaphoresKeepTheirLimits) {
    TestTasks tasks;
    StaticSemaphore_t counting_buf, binary_buf;
    std::vector<BaseType_t> results;
    UBaseType_t count_after = 0;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            SemaphoreHandle_t counting = xSemaphoreCreateCountingStatic(3, 2, &counting_buf);
            results.push_back(xSemaphoreGive(counting)); // 3 of 3
            results.push_back(xSemaphoreGive(counting)); // full
            for(int i = 0; i < 3; i++) results.push_back(xSemaphoreTake(counting, 0));
            results.push_back(xSemaphoreTake(counting, 0)); // empty
            count_after = uxSemaphoreGetCount(counting);
            SemaphoreHandle_t binary = xSemaphoreCreateBinaryStatic(&binary_buf);
            results.push_back(xSemaphoreTake(binary, 0)); // created empty
            results.push_back(xSemaphoreGive(binary));
            results.push_back(xSemaphoreGive(binary)); // already given
            results.push_back(xSemaphoreTake(binary, 0));
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(results, (std::vector<BaseType_t>{pdPASS, pdFAIL, pdPASS, pdPASS, pdPASS, pdFAIL, pdFAIL, pdPASS,
                                                pdFAIL, pdPASS}));
    EXPECT_EQ(count_after, 0u);
}

// Low takes the mutex, High blocks on it: Low must run at High's priority so that Medium, which
// becomes ready meanwhile, cannot starve High (priority inversion).
TEST(RtosMutex, HolderInheritsTheWaitersPriorityUntilItGivesTheMutexBack) {
    TestTasks tasks;
    StaticSemaphore_t mbuf;
    SemaphoreHandle_t m = nullptr;
    TaskHandle_t low = nullptr;
    std::vector<std::string> log;
    UBaseType_t low_priority_while_high_waits = 0, low_priority_after = 0;
    // Trace: low takes the mutex at tick 0 and delays. high blocks on it at tick 1, so low runs at
    // 5 from then on. medium wakes at tick 3 but stays below low through the busy stretch. low's
    // give drops it back to 1 and switches at once to high, then to medium, so low logs "low done"
    // last.
    rtos_test_run([&] {
        m = xSemaphoreCreateMutexStatic(&mbuf);
        low = tasks.add("low", 1, [&] {
            xSemaphoreTake(m, portMAX_DELAY);
            log.push_back("low took");
            vTaskDelay(2); // high and medium wake meanwhile
            low_priority_while_high_waits = uxTaskPriorityGet(nullptr);
            rtos_test_busy_ns(3 * kNsPerTick); // busy: medium is ready but must not run
            log.push_back("low gives");
            xSemaphoreGive(m);
            low_priority_after = uxTaskPriorityGet(nullptr);
            log.push_back("low done");
            vTaskEndScheduler();
        });
        tasks.add("high", 5, [&] {
            vTaskDelay(1);
            log.push_back("high waits");
            xSemaphoreTake(m, portMAX_DELAY);
            log.push_back("high took");
            xSemaphoreGive(m);
            vTaskDelay(portMAX_DELAY);
        });
        tasks.add("medium", 3, [&] {
            vTaskDelay(3);
            log.push_back("medium runs");
            vTaskDelay(portMAX_DELAY);
        });
    });
    // 5 is high's priority, inherited while high waits on the mutex.
    EXPECT_EQ(low_priority_while_high_waits, 5u);
    EXPECT_EQ(low_priority_after, 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"low took", "high waits", "low gives", "high took", "medium runs",
                                             "low done"}));
}

// holder takes twice at tick 0, then gives once at tick 2 and again at tick 4. other's give at
// tick 1 fails because it is not the holder, and its zero-time takes at ticks 1 and 3 fail while
// the count is 2 and then 1. Only its take at tick 5, after the second give, passes.
TEST(RtosMutex, RecursiveMutexNeedsAsManyGivesAsTakesAndOnlyTheHolderGives) {
    TestTasks tasks;
    StaticSemaphore_t mbuf;
    SemaphoreHandle_t m = nullptr;
    std::vector<BaseType_t> other;
    rtos_test_run([&] {
        m = xSemaphoreCreateRecursiveMutexStatic(&mbuf);
        tasks.add("holder", 3, [&] {
            xSemaphoreTakeRecursive(m, 0);
            xSemaphoreTakeRecursive(m, 0);
            vTaskDelay(2); // other tries while held twice
            xSemaphoreGiveRecursive(m);
            vTaskDelay(2); // still held once
            xSemaphoreGiveRecursive(m);
            vTaskDelay(2);
            vTaskEndScheduler();
        });
        tasks.add("other", 2, [&] {
            vTaskDelay(1);
            other.push_back(xSemaphoreGiveRecursive(m)); // not the holder
            other.push_back(xSemaphoreTakeRecursive(m, 0));
            vTaskDelay(2);
            other.push_back(xSemaphoreTakeRecursive(m, 0));
            vTaskDelay(2);
            other.push_back(xSemaphoreTakeRecursive(m, 0));
            vTaskDelay(portMAX_DELAY);
        });
    });
    EXPECT_EQ(other, (std::vector<BaseType_t>{pdFAIL, pdFAIL, pdFAIL, pdPASS}));
}

} // namespace
