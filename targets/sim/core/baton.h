#pragma once
// The hand-over of the simulated core between host threads: every context owns one Baton and sleeps
// on it while another context runs. A switch costs one futex wake and one futex wait, and no thread
// other than the receiver is ever woken.
#include <atomic>
#include <cstdint>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

class Baton {
public:
    // Called by the holder of the core: the owner of this baton runs next.
    void pass() {
        uint32_t idle = kIdle;
        state_.compare_exchange_strong(idle, kGo, std::memory_order_seq_cst); // an ended owner stays ended
        if(sleeping_.load(std::memory_order_seq_cst)) futex(FUTEX_WAKE_PRIVATE, 1);
    }

    // Called by the owner: returns once the core was passed to it. Ends the host thread when the
    // context was destroyed meanwhile.
    void wait() {
        for(int spin = 0; spin < kSpins; spin++) {
            if(state_.load(std::memory_order_acquire) != kIdle) break;
            __builtin_ia32_pause();
        }
        while(state_.load(std::memory_order_acquire) == kIdle) {
            sleeping_.store(true, std::memory_order_seq_cst);
            if(state_.load(std::memory_order_seq_cst) == kIdle) futex(FUTEX_WAIT_PRIVATE, kIdle);
            sleeping_.store(false, std::memory_order_relaxed);
        }
        if(state_.load(std::memory_order_acquire) == kEnd) {
            ended_.store(true, std::memory_order_release);
            pthread_exit(nullptr);
        }
        state_.store(kIdle, std::memory_order_relaxed);
    }

    // Ends the owner's thread the next time it waits (or at once if it waits now).
    void end() {
        state_.store(kEnd, std::memory_order_release);
        futex(FUTEX_WAKE_PRIVATE, 1);
    }

    // True once the owner's thread has left (it can be joined without waiting long).
    bool ended() const { return ended_.load(std::memory_order_acquire); }

private:
    static constexpr uint32_t kIdle = 0, kGo = 1, kEnd = 2;
    static constexpr int kSpins = 64;

    void futex(int op, uint32_t value) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), op, value, nullptr, nullptr, 0);
    }

    std::atomic<uint32_t> state_{kIdle};
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> ended_{false};
};

} // namespace sim
