/*
 * Runs the event loop inside a simulated kernel run and checks what it calls and when: each
 * callback records its name and the current tick, and a countdown or a one-shot stop timer ends
 * each run. Message queues, a semaphore and a stream buffer serve as watched objects, and the
 * second half drives loop timers the same way. Subscriptions and timer requests are made before
 * the loop runs, so several tests check how the loop applies them once it starts.
 */
#include "kernel_fixture.h"

#include "tavo/core/event_loop.h"
#include "tavo/core/event_loop_timer.h"
#include "tavo/core/kernel.h"
#include "tavo/core/thread.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using ::testing::ExitedWithCode;

namespace {

struct Trace {
    TavoEventLoop* loop = nullptr;
    std::vector<std::string> calls;
    std::vector<uint32_t> ticks;
    // Counts down on each note and stops the loop when it reaches zero; left at 0 it goes negative
    // on the first note and never stops it, which the timer-stopped runs rely on.
    int budget = 0; // stop the loop after this many calls
    void note(const std::string& what) {
        calls.push_back(what);
        ticks.push_back(tavo_get_tick());
        if(--budget == 0) tavo_event_loop_stop(loop);
    }
};

struct Source {
    Trace* trace;
    const char* name;
    TavoMessageQueue* queue;
    // False leaves the message in the queue, so the object's condition stays true after the
    // callback.
    bool take = true;
};

// Takes one message without waiting, so a level-watched queue holding n messages gives n calls;
// the EXPECT checks that the loop called only while a message was there.
void take_one(TavoEventLoopObject* object, void* context) {
    Source* source = static_cast<Source*>(context);
    if(source->take) {
        uint32_t v;
        EXPECT_EQ(tavo_message_queue_get(static_cast<TavoMessageQueue*>(object), &v, 0), TavoStatusOk);
    }
    source->trace->note(source->name);
}

void put(TavoMessageQueue* q, uint32_t n) {
    // Puts the values 0 to n-1 without waiting; the queues hold 4 items, so n must stay at most 4.
    for(uint32_t i = 0; i < n; i++) ASSERT_EQ(tavo_message_queue_put(q, &i, 0), TavoStatusOk);
}

// Both queues hold messages before they are subscribed, so the first run serves them at once; the
// loop alternates in subscription order, one message per call, a, b, a, b, then a alone once b is
// empty, and the fifth call ends the run through the budget.
TEST(TavoEventLoop, LevelItemsTakeTurnsAndAlreadyFullQueuesStartAtOnce) {
    Trace trace;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoMessageQueue* a = tavo_message_queue_alloc(4, 4);
        TavoMessageQueue* b = tavo_message_queue_alloc(4, 4);
        put(a, 3);
        put(b, 2);
        Source sa{&trace, "a", a}, sb{&trace, "b", b};
        tavo_event_loop_subscribe_message_queue(trace.loop, a, TavoEventLoopEventIn, take_one, &sa);
        tavo_event_loop_subscribe_message_queue(trace.loop, b, TavoEventLoopEventIn, take_one, &sb);
        trace.budget = 5;
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_unsubscribe(trace.loop, a);
        tavo_event_loop_unsubscribe(trace.loop, b);
        tavo_event_loop_free(trace.loop);
    });
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"a", "b", "a", "b", "a"}));
}

// The puts come after subscribing, while the loop is not yet running, and the callback leaves the
// messages in place; the edge item still gets one call, not two, and is not called again for the
// messages that stay, so only the 50-tick timer ends the run.
TEST(TavoEventLoop, EdgeItemCollapsesNotificationsWhileWaiting) {
    Trace trace;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoMessageQueue* q = tavo_message_queue_alloc(4, 4);
        Source s{&trace, "edge", q, false};
        tavo_event_loop_subscribe_message_queue(trace.loop, q, (TavoEventLoopEvent)(TavoEventLoopEventIn | TavoEventLoopEventFlagEdge),
                                                take_one, &s);
        put(q, 2); // two puts before the loop runs: one waiting entry
        TavoEventLoopTimer* stop = tavo_event_loop_timer_alloc(
            trace.loop, [](void* loop) { tavo_event_loop_stop(static_cast<TavoEventLoop*>(loop)); },
            TavoEventLoopTimerTypeOnce, trace.loop);
        tavo_event_loop_timer_start(stop, 50);
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_timer_free(stop);
        tavo_event_loop_unsubscribe(trace.loop, q);
        tavo_event_loop_free(trace.loop);
    });
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"edge"}));
}

struct SelfRemoving {
    Trace* trace;
    TavoMessageQueue* queue;
};

// The callback removes its own subscription and takes no message, so the queue keeps all three and
// only the 20-tick timer ends the first run. The second run on the same queue then takes the three
// messages in three calls and stops by budget; the one-shot stop timer has already fired and is
// not started again.
TEST(TavoEventLoop, UnsubscribeFromInsideTheRunningCallback) {
    Trace trace;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoMessageQueue* q = tavo_message_queue_alloc(4, 4);
        put(q, 3);
        SelfRemoving self{&trace, q};
        tavo_event_loop_subscribe_message_queue(
            trace.loop, q, TavoEventLoopEventIn,
            [](TavoEventLoopObject*, void* context) {
                SelfRemoving* s = static_cast<SelfRemoving*>(context);
                s->trace->note("self");
                tavo_event_loop_unsubscribe(s->trace->loop, s->queue);
            },
            &self);
        TavoEventLoopTimer* stop = tavo_event_loop_timer_alloc(
            trace.loop, [](void* loop) { tavo_event_loop_stop(static_cast<TavoEventLoop*>(loop)); },
            TavoEventLoopTimerTypeOnce, trace.loop);
        tavo_event_loop_timer_start(stop, 20);
        tavo_event_loop_run(trace.loop);
        // The object can be watched again once its old item is gone.
        Source again{&trace, "again", q};
        tavo_event_loop_subscribe_message_queue(trace.loop, q, TavoEventLoopEventIn, take_one, &again);
        trace.budget = 3;
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_timer_free(stop);
        tavo_event_loop_unsubscribe(trace.loop, q);
        tavo_event_loop_free(trace.loop);
    });
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"self", "again", "again", "again"}));
}

// Both items are one-shot. `gone` is emptied after subscribing, so its item is dropped without a
// call; `q` gets a single call although a second message waits, and the count of 1 shows it took
// one. Subscribing `q` again gives one more call for the last message.
TEST(TavoEventLoop, OneShotItemRunsOnceAndNotAtAllWhenTheConditionWentAway) {
    Trace trace;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoMessageQueue* q = tavo_message_queue_alloc(4, 4);
        TavoMessageQueue* gone = tavo_message_queue_alloc(4, 4);
        put(q, 2);
        put(gone, 1);
        Source s{&trace, "once", q}, g{&trace, "gone", gone};
        auto once_in = (TavoEventLoopEvent)(TavoEventLoopEventIn | TavoEventLoopEventFlagOnce);
        tavo_event_loop_subscribe_message_queue(trace.loop, q, once_in, take_one, &s);
        tavo_event_loop_subscribe_message_queue(trace.loop, gone, once_in, take_one, &g);
        uint32_t v;
        tavo_message_queue_get(gone, &v, 0); // the condition goes away before the loop looks
        TavoEventLoopTimer* stop = tavo_event_loop_timer_alloc(
            trace.loop, [](void* loop) { tavo_event_loop_stop(static_cast<TavoEventLoop*>(loop)); },
            TavoEventLoopTimerTypeOnce, trace.loop);
        tavo_event_loop_timer_start(stop, 20);
        tavo_event_loop_run(trace.loop);
        EXPECT_EQ(tavo_message_queue_get_count(q), 1u);
        // Both objects were unsubscribed by processing; subscribing again is allowed.
        tavo_event_loop_subscribe_message_queue(trace.loop, q, once_in, take_one, &s);
        tavo_event_loop_timer_start(stop, 20);
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_timer_free(stop);
        tavo_event_loop_free(trace.loop);
    });
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"once", "once"}));
}

// Interval 100 and a callback that blocks 350 ticks from t0: the ticks due at 100, 200 and 300 run
// back to back at 350, one per loop iteration with the due time moving on by one interval each,
// and the tick due at 400 is on time again.
TEST(TavoEventLoop, LateTickCatchesUpOneIntervalPerIteration) {
    Trace trace;
    uint32_t t0 = 0;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoMessageQueue* q = tavo_message_queue_alloc(1, 4);
        tavo_event_loop_tick_set(trace.loop, 100, [](void* context) { static_cast<Trace*>(context)->note("tick"); }, &trace);
        tavo_event_loop_subscribe_message_queue(
            trace.loop, q, TavoEventLoopEventIn,
            [](TavoEventLoopObject* object, void* context) {
                uint32_t v;
                tavo_message_queue_get(static_cast<TavoMessageQueue*>(object), &v, 0);
                static_cast<Trace*>(context)->note("busy");
                tavo_delay_tick(350); // the loop is blocked inside one callback
            },
            &trace);
        // No virtual time passes before the loop serves the queue, so the busy call starts at t0
        // and returns at t0+350.
        t0 = tavo_get_tick();
        put(q, 1);
        trace.budget = 6;
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_unsubscribe(trace.loop, q);
        tavo_event_loop_free(trace.loop);
    });
    ASSERT_EQ(trace.calls, (std::vector<std::string>{"busy", "tick", "tick", "tick", "tick", "tick"}));
    // Three overdue ticks back to back right after the callback, then the regular pace again.
    EXPECT_EQ(trace.ticks[1], t0 + 350);
    EXPECT_EQ(trace.ticks[2], t0 + 350);
    EXPECT_EQ(trace.ticks[3], t0 + 350);
    EXPECT_EQ(trace.ticks[4], t0 + 400);
    EXPECT_EQ(trace.ticks[5], t0 + 500);
}

// Two custom events set before any callback exists are kept and ORed: 0x1 and 0x4 arrive as one
// call with 0x5.
TEST(TavoEventLoop, CustomEventsAccumulateUntilDelivered) {
    std::vector<uint32_t> delivered;
    core_run([&] {
        TavoEventLoop* loop = tavo_event_loop_alloc();
        tavo_event_loop_set_custom_event(loop, 0x1);
        tavo_event_loop_set_custom_event(loop, 0x4);
        struct Ctx {
            TavoEventLoop* loop;
            std::vector<uint32_t>* out;
        } ctx{loop, &delivered};
        tavo_event_loop_set_custom_event_callback(
            loop,
            [](uint32_t events, void* context) {
                Ctx* c = static_cast<Ctx*>(context);
                c->out->push_back(events);
                tavo_event_loop_stop(c->loop);
            },
            &ctx);
        tavo_event_loop_run(loop);
        tavo_event_loop_free(loop);
    });
    EXPECT_EQ(delivered, (std::vector<uint32_t>{0x5}));
}

// The semaphore starts at its limit, so its release fails and must not count as an edge. The
// stream buffer gets 3 bytes, below its trigger of 4, and no call follows; the timer's single byte
// after 10 ticks brings it to 4, and that one `stream` call ends the run.
TEST(TavoEventLoop, FailedOperationsDoNotNotify) {
    Trace trace;
    core_run([&] {
        trace.loop = tavo_event_loop_alloc();
        TavoSemaphore* full = tavo_semaphore_alloc(1, 1);
        TavoStreamBuffer* sb = tavo_stream_buffer_alloc(16, 4);
        auto edge_in = (TavoEventLoopEvent)(TavoEventLoopEventIn | TavoEventLoopEventFlagEdge);
        tavo_event_loop_subscribe_semaphore(
            trace.loop, full, edge_in, [](TavoEventLoopObject*, void* c) { static_cast<Trace*>(c)->note("sem"); }, &trace);
        tavo_event_loop_subscribe_stream_buffer(
            trace.loop, sb, edge_in, [](TavoEventLoopObject*, void* c) { static_cast<Trace*>(c)->note("stream"); },
            &trace);
        EXPECT_EQ(tavo_semaphore_release(full), TavoStatusErrorResource);
        uint8_t bytes[4] = {};
        tavo_stream_buffer_send(sb, bytes, 3, 0); // below the trigger level
        TavoEventLoopTimer* later = tavo_event_loop_timer_alloc(
            trace.loop,
            [](void* context) {
                uint8_t byte = 0;
                tavo_stream_buffer_send(static_cast<TavoStreamBuffer*>(context), &byte, 1, 0);
            },
            TavoEventLoopTimerTypeOnce, sb);
        tavo_event_loop_timer_start(later, 10);
        trace.budget = 1;
        tavo_event_loop_run(trace.loop);
        tavo_event_loop_timer_free(later);
        tavo_event_loop_unsubscribe(trace.loop, full);
        tavo_event_loop_unsubscribe(trace.loop, sb);
        tavo_event_loop_free(trace.loop);
    });
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"stream"}));
}

// Each case ends the process through a failed check: a second subscription for an object already
// watched, even for another event, and freeing a loop that still holds a started timer.
TEST(TavoEventLoopDeath, Misuse) {
    EXPECT_EXIT(core_run_and_exit([] {
                    TavoEventLoop* loop = tavo_event_loop_alloc();
                    TavoMessageQueue* q = tavo_message_queue_alloc(1, 4);
                    tavo_event_loop_subscribe_message_queue(loop, q, TavoEventLoopEventIn, [](TavoEventLoopObject*, void*) {}, nullptr);
                    tavo_event_loop_subscribe_message_queue(loop, q, TavoEventLoopEventOut, [](TavoEventLoopObject*, void*) {}, nullptr);
                }),
                ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(core_run_and_exit([] {
                    TavoEventLoop* loop = tavo_event_loop_alloc();
                    TavoEventLoopTimer* t = tavo_event_loop_timer_alloc(loop, [](void*) {}, TavoEventLoopTimerTypeOnce, nullptr);
                    tavo_event_loop_timer_start(t, 10);
                    tavo_event_loop_free(loop); // applies the start: an active timer is left
                }),
                ExitedWithCode(2), "tavo_check failed");
}

// ---- timers ----------------------------------------------------------------------------------

struct TimerRun {
    TavoEventLoop* loop;
    std::vector<std::string> fired;
    std::vector<uint32_t> at;
    int budget;
};

struct Named {
    TimerRun* run;
    const char* name;
};

// Records name and tick and counts down the shared budget; only the call that brings it to zero
// stops the loop.
void timer_fired(void* context) {
    Named* n = static_cast<Named*>(context);
    n->run->fired.push_back(n->name);
    n->run->at.push_back(tavo_get_tick());
    if(--n->run->budget == 0) tavo_event_loop_stop(n->run->loop);
}

// Starts are only queued before the loop runs, hence the interval 0. `b` and `c` both expire at
// t+30 and fire in the order they were started; the helper at t+60 restarts `a` with its 100-tick
// interval, moving its expiry from t+100 to t+160. After a one-shot fires its remaining time is 0.
TEST(TavoEventLoopTimer, RestartMovesTheExpiryAndEqualTimersKeepTheirOrder) {
    TimerRun r{};
    uint32_t t = 0;
    core_run([&] {
        r.loop = tavo_event_loop_alloc();
        Named a{&r, "a"}, b{&r, "b"}, c{&r, "c"};
        TavoEventLoopTimer* ta = tavo_event_loop_timer_alloc(r.loop, timer_fired, TavoEventLoopTimerTypeOnce, &a);
        TavoEventLoopTimer* tb = tavo_event_loop_timer_alloc(r.loop, timer_fired, TavoEventLoopTimerTypeOnce, &b);
        TavoEventLoopTimer* tc = tavo_event_loop_timer_alloc(r.loop, timer_fired, TavoEventLoopTimerTypeOnce, &c);
        t = tavo_get_tick();
        tavo_event_loop_timer_start(ta, 100);
        tavo_event_loop_timer_start(tb, 30);
        tavo_event_loop_timer_start(tc, 30);
        EXPECT_EQ(tavo_event_loop_timer_get_interval(ta), 0u); // requests apply inside the loop
        // Restart of `a` at t+60 from a one-shot helper on the same loop.
        struct Restart {
            TavoEventLoopTimer* target;
        } restart{ta};
        TavoEventLoopTimer* helper = tavo_event_loop_timer_alloc(
            r.loop, [](void* ctx) { tavo_event_loop_timer_restart(static_cast<Restart*>(ctx)->target); },
            TavoEventLoopTimerTypeOnce, &restart);
        tavo_event_loop_timer_start(helper, 60);
        r.budget = 3;
        tavo_event_loop_run(r.loop);
        EXPECT_EQ(tavo_event_loop_timer_get_remaining_time(ta), 0u);
        for(auto* timer : {ta, tb, tc, helper}) tavo_event_loop_timer_free(timer);
        tavo_event_loop_free(r.loop);
    });
    EXPECT_EQ(r.fired, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(r.at, (std::vector<uint32_t>{t + 30, t + 30, t + 160}));
}

// The busy one-shot blocks from t+5 to t+37, across the periodic expiries at 10, 20 and 30; unlike
// the loop tick they give one late call at t+37, not three, and the next calls stay on the grid of
// the start, at t+40 and t+50.
TEST(TavoEventLoopTimer, PeriodicKeepsItsPhaseAfterABusyLoop) {
    TimerRun r{};
    uint32_t t = 0;
    core_run([&] {
        r.loop = tavo_event_loop_alloc();
        Named p{&r, "p"};
        TavoEventLoopTimer* periodic = tavo_event_loop_timer_alloc(r.loop, timer_fired, TavoEventLoopTimerTypePeriodic, &p);
        TavoEventLoopTimer* busy = tavo_event_loop_timer_alloc(
            r.loop, [](void*) { tavo_delay_tick(32); }, TavoEventLoopTimerTypeOnce, nullptr);
        t = tavo_get_tick();
        tavo_event_loop_timer_start(periodic, 10);
        tavo_event_loop_timer_start(busy, 5); // busy from t+5 to t+37
        r.budget = 3;
        tavo_event_loop_run(r.loop);
        EXPECT_EQ(tavo_event_loop_timer_get_interval(periodic), 10u);
        tavo_event_loop_timer_free(periodic);
        tavo_event_loop_timer_free(busy);
        tavo_event_loop_free(r.loop);
    });
    EXPECT_EQ(r.at, (std::vector<uint32_t>{t + 37, t + 40, t + 50}));
}

// A restart that comes before the loop applied the start keeps the interval that start asked for.
TEST(TavoEventLoopTimer, RestartBeforeTheStartIsAppliedKeepsItsInterval) {
    TimerRun r{};
    uint32_t t = 0;
    core_run([&] {
        r.loop = tavo_event_loop_alloc();
        Named p{&r, "p"};
        TavoEventLoopTimer* periodic = tavo_event_loop_timer_alloc(r.loop, timer_fired, TavoEventLoopTimerTypePeriodic, &p);
        t = tavo_get_tick();
        tavo_event_loop_timer_start(periodic, 20);
        tavo_event_loop_timer_restart(periodic);
        r.budget = 2;
        tavo_event_loop_run(r.loop);
        tavo_event_loop_timer_free(periodic);
        tavo_event_loop_free(r.loop);
    });
    EXPECT_EQ(r.at, (std::vector<uint32_t>{t + 20, t + 40}));
}

// A timer started and then freed before the loop ever ran: the loop's free applies both requests
// and finds no active timer, unlike the started-only timer in the misuse case.
TEST(TavoEventLoopTimer, PendingFreeIsHonouredByTheLoopsFree) {
    core_run([] {
        TavoEventLoop* loop = tavo_event_loop_alloc();
        TavoEventLoopTimer* timer = tavo_event_loop_timer_alloc(loop, [](void*) {}, TavoEventLoopTimerTypePeriodic, nullptr);
        tavo_event_loop_timer_start(timer, 50);
        tavo_event_loop_timer_free(timer);
        tavo_event_loop_free(loop);
    });
}

// The first free is still pending when the second arrives, and the second one's check ends the
// process with exit code 2.
TEST(TavoEventLoopTimerDeath, SecondFreeBeforeTheFirstIsAppliedCrashes) {
    EXPECT_EXIT(core_run_and_exit([] {
                    TavoEventLoop* loop = tavo_event_loop_alloc();
                    TavoEventLoopTimer* timer = tavo_event_loop_timer_alloc(loop, [](void*) {}, TavoEventLoopTimerTypeOnce, nullptr);
                    tavo_event_loop_timer_free(timer);
                    tavo_event_loop_timer_free(timer);
                }),
                ExitedWithCode(2), "tavo_check failed");
}

// A periodic timer that never had an interval cannot be restarted, as it cannot be started with 0.
TEST(TavoEventLoopTimerDeath, RestartOfAPeriodicTimerThatNeverRanCrashes) {
    // The restart is only queued; running the loop applies it, and the check fails in the Test
    // thread, whose name appears as the crash report's context.
    EXPECT_EXIT(core_run_and_exit([] {
                    TavoEventLoop* loop = tavo_event_loop_alloc();
                    TavoEventLoopTimer* timer =
                        tavo_event_loop_timer_alloc(loop, [](void*) {}, TavoEventLoopTimerTypePeriodic, nullptr);
                    tavo_event_loop_timer_restart(timer);
                    tavo_event_loop_run(loop);
                }),
                ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] tavo_check failed");
}

} // namespace
