// The LVGL OS adapter on a fresh kernel: synchronisation hand-over, priorities, mutexes, the refusal
// to delete threads, and the GUI library's global lock running over it.
#include "kernel_fixture.h"

#include "lvgl.h"

#include "tavo/core/kernel.h"

#include <FreeRTOS.h>
#include <task.h>

#include <gtest/gtest.h>

#include <vector>

using ::testing::ExitedWithCode;

namespace {

// Shared between the test body and the waiter thread. woke_at and results each gain one entry per
// wait, and the body polls done.
struct Waiter {
    lv_thread_sync_t* sync;
    std::vector<uint32_t> woke_at; // tick after each wait
    std::vector<lv_result_t> results;
    bool done = false;
};

// Thread entry: waits on the sync object twice, records the result and the tick after each wait,
// then sets done.
void wait_twice(void* context) {
    Waiter* w = static_cast<Waiter*>(context);
    for(int i = 0; i < 2; i++) {
        w->results.push_back(lv_thread_sync_wait(w->sync));
        w->woke_at.push_back(tavo_get_tick());
    }
    w->done = true;
}

// A signal given before any wait stays pending, so the wait returns at once. An unchanged tick
// shows that it never blocked.
TEST(LvTavoOsal, SignalThenWaitReturnsAtOnce) {
    lv_result_t signal = LV_RESULT_INVALID, wait = LV_RESULT_INVALID;
    uint32_t before = 0, after = 0;
    CoreRun run = core_run([&] {
        lv_thread_sync_t sync;
        EXPECT_EQ(lv_thread_sync_init(&sync), LV_RESULT_OK);
        signal = lv_thread_sync_signal(&sync);
        before = tavo_get_tick();
        wait = lv_thread_sync_wait(&sync);
        after = tavo_get_tick();
        EXPECT_EQ(lv_thread_sync_delete(&sync), LV_RESULT_OK);
    });
    // Returned means the body ran to its end, not that the run stopped some other way.
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(signal, LV_RESULT_OK);
    EXPECT_EQ(wait, LV_RESULT_OK);
    EXPECT_EQ(after, before);
}

// Two signals before any wait count as one, so the waiter's first wait returns and its second wait
// blocks.
TEST(LvTavoOsal, TwoSignalsCollapseSoTheSecondWaitBlocksUntilTheNextSignal) {
    Waiter w;
    uint32_t started = 0, signalled = 0;
    CoreRun run = core_run([&] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        w.sync = &sync;
        lv_thread_sync_signal(&sync);
        lv_thread_sync_signal(&sync);
        lv_thread_t thread;
        started = tavo_get_tick();
        // A higher priority than the test's own, so the waiter runs as soon as it can.
        lv_thread_init(&thread, "LvWaiter", LV_THREAD_PRIO_HIGH, wait_twice, 1024, &w);
        // After 50 ms the waiter has used up the single pending signal and must be blocked in its
        // second wait.
        tavo_delay_ms(50);
        EXPECT_EQ(w.woke_at.size(), 1u) << "the second wait must still block";
        signalled = tavo_get_tick();
        lv_thread_sync_signal(&sync);
        while(!w.done) tavo_delay_ms(1);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    ASSERT_EQ(w.woke_at.size(), 2u);
    // The first wake comes at the start tick, because the higher-priority waiter runs as soon as
    // it is created. The second wake comes at the tick of the third signal.
    EXPECT_EQ(w.woke_at[0], started);
    EXPECT_EQ(w.woke_at[1], signalled);
    EXPECT_EQ(w.results, (std::vector<lv_result_t>{LV_RESULT_OK, LV_RESULT_OK}));
}

// Nothing is pending here, so the waiter blocks first. Each signal wakes exactly one wait, so the
// wake ticks must equal the signal ticks.
TEST(LvTavoOsal, WaitBeforeSignalWakesTheWaiterOnce) {
    Waiter w;
    std::vector<uint32_t> signalled;
    CoreRun run = core_run([&] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        w.sync = &sync;
        lv_thread_t thread;
        lv_thread_init(&thread, "LvWaiter", LV_THREAD_PRIO_HIGH, wait_twice, 1024, &w);
        tavo_delay_ms(10);
        EXPECT_TRUE(w.woke_at.empty());
        signalled.push_back(tavo_get_tick());
        lv_thread_sync_signal(&sync); // wakes the first wait; nothing is left pending
        tavo_delay_ms(10);
        EXPECT_EQ(w.woke_at.size(), 1u);
        signalled.push_back(tavo_get_tick());
        lv_thread_sync_signal(&sync);
        while(!w.done) tavo_delay_ms(1);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(w.woke_at, signalled);
}

TEST(LvTavoOsal, PrioritiesMapOntoTheRuntimeLevels) {
    struct Case {
        lv_thread_prio_t lv;
        UBaseType_t tavo;
    };
    // LVGL's five levels, lowest to highest, must map in order onto runtime priorities 14 to 18.
    const Case cases[] = {{LV_THREAD_PRIO_LOWEST, 14}, {LV_THREAD_PRIO_LOW, 15}, {LV_THREAD_PRIO_MID, 16},
                          {LV_THREAD_PRIO_HIGH, 17}, {LV_THREAD_PRIO_HIGHEST, 18}};
    for(const Case& c : cases) {
        struct Seen {
            UBaseType_t priority = 0;
            void* user_data = nullptr;
            bool ran = false;
        } seen;
        // Each level runs on a fresh kernel. The body polls with 1 ms delays so that even the
        // lowest-priority thread gets to run and record its priority and argument.
        CoreRun run = core_run([&] {
            lv_thread_t thread;
            EXPECT_EQ(lv_thread_init(&thread, "LvPrio", c.lv,
                                     [](void* context) {
                                         Seen* s = static_cast<Seen*>(context);
                                         s->priority = uxTaskPriorityGet(nullptr);
                                         s->user_data = context;
                                         s->ran = true;
                                     },
                                     1024, &seen),
                      LV_RESULT_OK);
            while(!seen.ran) tavo_delay_ms(1);
        });
        EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
        EXPECT_EQ(seen.priority, c.tavo) << "LVGL priority " << c.lv;
        // The user data must arrive unchanged as the thread's argument.
        EXPECT_EQ(seen.user_data, &seen);
    }
}

TEST(LvTavoOsal, MutexLocksAndReportsAFailedUnlock) {
    std::vector<lv_result_t> results;
    CoreRun run = core_run([&] {
        lv_mutex_t mutex;
        results.push_back(lv_mutex_init(&mutex));
        results.push_back(lv_mutex_lock(&mutex));
        results.push_back(lv_mutex_unlock(&mutex));
        // Unlocking a mutex that is not held returns LV_RESULT_INVALID, and the later delete still
        // succeeds.
        results.push_back(lv_mutex_unlock(&mutex)); // not held any more
        results.push_back(lv_mutex_delete(&mutex));
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(results, (std::vector<lv_result_t>{LV_RESULT_OK, LV_RESULT_OK, LV_RESULT_OK, LV_RESULT_INVALID,
                                                 LV_RESULT_OK}));
}

// The body holds the mutex while a higher-priority thread tries to take it. The thread must stay
// blocked through the 30 ms delay and get the mutex on the very tick it is released.
TEST(LvTavoOsal, MutexBlocksASecondThreadUntilReleased) {
    struct Shared {
        lv_mutex_t mutex;
        uint32_t got_it_at = 0;
        uint32_t released_at = 0;
        bool done = false;
    } s;
    CoreRun run = core_run([&] {
        lv_mutex_init(&s.mutex);
        lv_mutex_lock(&s.mutex);
        lv_thread_t thread;
        lv_thread_init(&thread, "LvLocker", LV_THREAD_PRIO_HIGH,
                       [](void* context) {
                           Shared* sh = static_cast<Shared*>(context);
                           lv_mutex_lock(&sh->mutex);
                           sh->got_it_at = tavo_get_tick();
                           lv_mutex_unlock(&sh->mutex);
                           sh->done = true;
                       },
                       1024, &s);
        tavo_delay_ms(30);
        EXPECT_FALSE(s.done);
        s.released_at = tavo_get_tick();
        lv_mutex_unlock(&s.mutex);
        while(!s.done) tavo_delay_ms(1);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(s.got_it_at, s.released_at);
    // A non-zero release tick shows that time really passed, so the two ticks cannot be equal just
    // because both are still 0.
    EXPECT_GT(s.released_at, 0u);
}

TEST(LvTavoOsal, TheLibraryLockRunsOverTheAdapter) {
    bool timer_ran = false;
    CoreRun run = core_run([&] {
        lv_init();
        // LVGL's tick follows the kernel tick. A 5 ms one-shot timer is therefore due after the 10
        // ms delay, when the handler runs.
        lv_tick_set_cb(tavo_get_tick);
        lv_timer_t* timer = lv_timer_create([](lv_timer_t* t) { *static_cast<bool*>(lv_timer_get_user_data(t)) = true; },
                                            5, &timer_ran);
        lv_timer_set_repeat_count(timer, 1);
        tavo_delay_ms(10);
        lv_timer_handler(); // takes and gives back the library's lock
        // Taking the lock again from the same thread shows that the handler gave it back.
        lv_lock();
        lv_unlock();
        lv_deinit();
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_TRUE(timer_ran);
}

// Deleting a thread must end the process with exit code 2 and the given message; EXPECT_EXIT
// checks this in a child process.
TEST(LvTavoOsalDeath, DeletingAThreadStopsTheSystem) {
    EXPECT_EXIT(core_run_and_exit([] {
                    static lv_thread_t thread;
                    lv_thread_init(&thread, "LvIdle", LV_THREAD_PRIO_LOW, [](void*) {}, 1024, nullptr);
                    lv_thread_delete(&thread);
                }),
                ExitedWithCode(2), "TavoOsal: Cannot delete threads");
}

TEST(LvTavoOsalDeath, NullObjectsAndCallbacksAreAssertions) {
    // Null mutexes, null sync objects and a null thread entry must each stop the system through
    // tavo_assert.
    const std::vector<std::function<void()>> cases = {
        [] { lv_mutex_lock(nullptr); },
        [] { lv_thread_sync_signal(nullptr); },
        [] { lv_thread_sync_wait(nullptr); },
        [] {
            lv_thread_t thread;
            lv_thread_init(&thread, "LvNull", LV_THREAD_PRIO_MID, nullptr, 1024, nullptr);
        },
    };
    for(const auto& body : cases) {
        // Each case runs in its own exit test, so one crash does not hide the others.
        EXPECT_EXIT(core_run_and_exit(body), ExitedWithCode(2), "tavo_assert failed");
    }
}

} // namespace
