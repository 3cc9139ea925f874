#pragma once
// The exception state of an ARMv8-M Mainline core with 4 priority bits (the STM32U5's): which
// exceptions are enabled, pending and active, their priorities and the priority grouping, and from
// those the execution priority and the exception to take next. Pure bookkeeping: the CPU bridge does
// the stacking.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace sim::arm {

constexpr int kExcReset = 1;
constexpr int kExcNmi = 2;
constexpr int kExcHardFault = 3;
constexpr int kExcMemManage = 4;
constexpr int kExcBusFault = 5;
constexpr int kExcUsageFault = 6;
constexpr int kExcSecureFault = 7;
constexpr int kExcSvc = 11;
constexpr int kExcDebugMonitor = 12;
constexpr int kExcPendSv = 14;
constexpr int kExcSysTick = 15;
constexpr int kFirstIrq = 16;
constexpr int kIrqLines = 160;
constexpr int kExceptionCount = kFirstIrq + kIrqLines;

// Only the top four bits of every priority field exist; the rest read as zero.
constexpr uint8_t kPriorityMask = 0xF0;

class ExceptionState {
public:
    ExceptionState() { reset(); }
    void reset();

    bool enabled(int exc) const;
    void set_enabled(int exc, bool on); // device lines and the configurable faults (SHCSR enables)
    bool pending(int exc) const { return pending_[size_t(exc)]; }
    void set_pending(int exc, bool on) { pending_[size_t(exc)] = on; }
    bool active(int exc) const { return active_[size_t(exc)]; }
    void set_active(int exc, bool on) { active_[size_t(exc)] = on; }
    // Cheap: whether anything enabled is pending at all (asked at every block start).
    bool any_pending() const { return (pending_ & enabled_).any(); }

    // -3 Reset, -2 NMI, -1 HardFault, else the programmed byte (top four bits).
    int priority(int exc) const;
    void set_priority(int exc, uint8_t value); // ignored for the fixed-priority exceptions

    uint32_t prigroup() const { return prigroup_; }
    void set_prigroup(uint32_t value) { prigroup_ = value & 7; }

    // The part of a priority that decides preemption (subpriority bits cleared).
    int group_priority(int priority) const;
    // What a pending exception must beat to preempt: the most urgent active exception, BASEPRI,
    // PRIMASK and FAULTMASK; 256 when nothing raises it (thread mode, no mask).
    int execution_priority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const;
    // Same, from the active exceptions alone (what WFI and the return to base level look at).
    int active_priority() const;
    // The pending, enabled exception with the most urgent priority (lowest number wins a tie).
    std::optional<int> most_urgent_pending() const;
    // The one to take now under the given masks, if any.
    std::optional<int> to_take(uint32_t primask, uint32_t basepri, uint32_t faultmask) const;
    // Number of active exceptions (RETTOBASE is "exactly one").
    int active_count() const;

private:
    std::bitset<kExceptionCount> enabled_;
    std::bitset<kExceptionCount> pending_;
    std::bitset<kExceptionCount> active_;
    std::array<uint8_t, kExceptionCount> priority_{};
    uint32_t prigroup_ = 0;
};

} // namespace sim::arm
