/*
 * Tests the named record registry and the publish/subscribe list. In the record tests, threads
 * open a name before it exists, and every waiter, plus one later opener, must get the same
 * pointer; death cases cover double creation, closing an unknown name and opening null. The pubsub
 * tests write each callback's prefix and message into a vector to check call order, duplicates and
 * removal.
 */
#include "kernel_fixture.h"

#include "tavo/core/kernel.h"
#include "tavo/core/pubsub.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using ::testing::ExitedWithCode;

namespace {

struct Opened {
    void* data = nullptr;
    uint32_t at_tick = 0;
};

// Thread entry that blocks in tavo_record_open until the record exists, then stores the pointer
// and the tick of return, which shows that the wait lasted until creation.
int32_t open_power(void* context) {
    Opened* opened = static_cast<Opened*>(context);
    opened->data = tavo_record_open("power");
    opened->at_tick = tavo_get_tick();
    return 0;
}

TEST(TavoRecord, OpenBeforeCreateWakesEveryWaiter) {
    Opened a, b, late;
    int service = 0;
    core_run([&] {
        TavoThread* ta = tavo_thread_alloc_ex("A", 1024, open_power, &a);
        TavoThread* tb = tavo_thread_alloc_ex("B", 1024, open_power, &b);
        tavo_thread_start(ta);
        tavo_thread_start(tb);
        // The 20-tick sleep leaves both threads blocked in open before the record is created.
        tavo_delay_tick(20);
        EXPECT_EQ(tavo_thread_get_state(ta), TavoThreadStateRunning); // still blocked in open
        char name[] = "power"; // equal text, different pointer
        // A separate buffer with the same text still wakes them, so names are matched by content.
        tavo_record_create(name, &service);
        tavo_thread_join(ta);
        tavo_thread_join(tb);
        // Called directly on the Test thread after creation, open returns at once.
        open_power(&late);
        tavo_record_close("power");
        EXPECT_EQ(tavo_record_open("power"), &service); // close does not unpublish
    });
    EXPECT_EQ(a.data, &service);
    EXPECT_EQ(b.data, &service);
    EXPECT_EQ(late.data, &service);
    // Both waiters returned at tick 20 or later, so neither returned before creation.
    EXPECT_GE(a.at_tick, 20u);
    EXPECT_GE(b.at_tick, 20u);
}

TEST(TavoRecordDeath, Misuse) {
    static int data;
    EXPECT_EXIT(core_run_and_exit([] {
                    // A second creation of the same name fails a check, reported under the Test
                    // thread's name.
                    tavo_record_create("gui", &data);
                    tavo_record_create("gui", &data);
                }),
                ExitedWithCode(2), "\\[Test\\] tavo_check failed");
    EXPECT_EXIT(core_run_and_exit([] { tavo_record_close("never"); }), ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(core_run_and_exit([] { tavo_record_open(nullptr); }), ExitedWithCode(2), "tavo_check failed");
}

struct Calls {
    std::vector<std::string> names;
};

void call_a(const void* message, void* context) {
    static_cast<Calls*>(context)->names.push_back(std::string("A:") + static_cast<const char*>(message));
}
void call_b(const void* message, void* context) {
    static_cast<Calls*>(context)->names.push_back(std::string("B:") + static_cast<const char*>(message));
}

TEST(TavoPubSub, NewestFirstAndDuplicatesCountTwice) {
    Calls calls;
    core_run([&] {
        TavoPubSub* ps = tavo_pubsub_alloc();
        // With no subscribers, publishing calls nothing, so "none" never appears.
        tavo_pubsub_publish(ps, "none");
        TavoPubSubSubscription* a = tavo_pubsub_subscribe(ps, call_a, &calls);
        tavo_pubsub_subscribe(ps, call_b, &calls);
        // The same callback and context subscribed twice stays as two entries and is called twice.
        tavo_pubsub_subscribe(ps, call_a, &calls);
        tavo_pubsub_publish(ps, "1");
        // Removing the first subscription leaves the later A entry, and A:2 comes before B:2, so
        // calls run newest first.
        tavo_pubsub_unsubscribe(ps, a);
        tavo_pubsub_publish(ps, "2");
    });
    EXPECT_EQ(calls.names, (std::vector<std::string>{"A:1", "B:1", "A:1", "A:2", "B:2"}));
}

TEST(TavoPubSubDeath, UnsubscribingTwiceCrashes) {
    EXPECT_EXIT(core_run_and_exit([] {
                    TavoPubSub* ps = tavo_pubsub_alloc();
                    TavoPubSubSubscription* s = tavo_pubsub_subscribe(ps, call_a, nullptr);
                    tavo_pubsub_unsubscribe(ps, s);
                    // The second unsubscribe of the same handle fails a check.
                    tavo_pubsub_unsubscribe(ps, s);
                }),
                ExitedWithCode(2), "tavo_check failed");
}

} // namespace
