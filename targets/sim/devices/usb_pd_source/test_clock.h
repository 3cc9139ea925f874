/*
 * Keeps a virtual clock and a time-ordered queue of callbacks; run_for() advances time and fires
 * due callbacks in order, and env() hands models a PdSourceEnv bound to this clock, so the clock
 * must outlive every model built from it.
 */
#pragma once
// Virtual time for the model tests: events run in time order when the test moves the clock.
#include "usb_pd_source_model.h"

#include <functional>
#include <map>
#include <utility>

namespace sim::test {

class ManualClock {
public:
    uint64_t at(uint64_t t, std::function<void()> fn) {
        const uint64_t id = ++next_id_;
        // The key (time, id) orders events by time, then by scheduling order, so two events at the
        // same instant run in the order they were scheduled.
        events_.emplace(std::make_pair(t, id), std::move(fn));
        return id;
    }
    void cancel(uint64_t id) {
        for(auto it = events_.begin(); it != events_.end(); ++it) {
            if(it->first.second == id) {
                events_.erase(it);
                return;
            }
        }
    }
    void run_for(uint64_t ns) {
        const uint64_t end = now + ns;
        while(!events_.empty() && events_.begin()->first.first <= end) {
            // Extracting before the call lets the callback schedule or cancel events; ones it
            // schedules at or before `end` still run in this pass.
            auto node = events_.extract(events_.begin());
            now = node.key().first;
            node.mapped()();
        }
        now = end;
    }
    PdSourceEnv env() {
        return {[this] { return now; }, [this](uint64_t d, std::function<void()> fn) { return at(now + d, fn); },
                [this](uint64_t id) { cancel(id); }};
    }

    uint64_t now = 0;

private:
    uint64_t next_id_ = 0;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> events_;
};

} // namespace sim::test
