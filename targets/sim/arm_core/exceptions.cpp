/*
 * Keeps enable, pending and active bits plus a priority byte for every exception number, and
 * derives from them what the core should take next. reset turns on the handlers that have no
 * enable bit, while set_enabled and set_priority ignore exceptions whose enable or priority is
 * fixed. to_take combines most_urgent_pending, which ranks by full priority, with
 * execution_priority, which works in group priority, so subpriority only orders pending exceptions
 * and never lets one preempt.
 */
#include "exceptions.h"

namespace sim::arm {

void ExceptionState::reset() {
    enabled_.reset();
    pending_.reset();
    active_.reset();
    priority_.fill(0);
    prigroup_ = 0;
    // NMI, HardFault and the system handlers without an enable bit are always enabled.
    for(int exc : {kExcReset, kExcNmi, kExcHardFault, kExcSvc, kExcDebugMonitor, kExcPendSv, kExcSysTick})
        enabled_[size_t(exc)] = true;
}

bool ExceptionState::enabled(int exc) const { return enabled_[size_t(exc)]; }

void ExceptionState::set_enabled(int exc, bool on) {
    // Only these exceptions have enable bits; writes for any other are dropped, which keeps
    // reset's fixed enables on.
    if(exc == kExcMemManage || exc == kExcBusFault || exc == kExcUsageFault || exc == kExcSecureFault ||
       exc >= kFirstIrq)
        enabled_[size_t(exc)] = on;
}

int ExceptionState::priority(int exc) const {
    if(exc == kExcReset) return -3;
    if(exc == kExcNmi) return -2;
    if(exc == kExcHardFault) return -1;
    return priority_[size_t(exc)];
}

void ExceptionState::set_priority(int exc, uint8_t value) {
    // Reset, NMI and HardFault keep their fixed negative priorities, and numbers out of range are
    // ignored.
    if(exc > kExcHardFault && exc < kExceptionCount) priority_[size_t(exc)] = value & kPriorityMask;
}

int ExceptionState::group_priority(int priority) const {
    if(priority < 0) return priority;
    // PRIGROUP n: bits [n:0] are subpriority.
    int sub_mask = (2 << prigroup_) - 1;
    return priority & ~sub_mask;
}

int ExceptionState::active_priority() const {
    // 256 lies above any 8-bit priority, so with nothing active no exception is held back by
    // activity.
    int best = 256;
    if(active_.none()) return best;
    for(int exc = kExcReset; exc < kExceptionCount; exc++) {
        if(!active_[size_t(exc)]) continue;
        int p = group_priority(priority(exc));
        if(p < best) best = p;
    }
    return best;
}

int ExceptionState::execution_priority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const {
    int best = active_priority();
    uint32_t base = basepri & kPriorityMask;
    if(base != 0 && group_priority(int(base)) < best) best = group_priority(int(base));
    // PRIMASK raises the level to 0 and FAULTMASK to -1, each only ever lowering the number; a
    // BASEPRI of 0 masks nothing.
    if((primask & 1) && best > 0) best = 0;
    if((faultmask & 1) && best > -1) best = -1;
    return best;
}

std::optional<int> ExceptionState::most_urgent_pending() const {
    std::optional<int> found;
    if(!any_pending()) return found;
    int found_priority = 0;
    for(int exc = kExcReset; exc < kExceptionCount; exc++) {
        if(!pending_[size_t(exc)] || !enabled_[size_t(exc)]) continue;
        int p = priority(exc);
        // The strict comparison keeps the first, lowest-numbered exception when priorities are
        // equal.
        if(!found || p < found_priority) {
            found = exc;
            found_priority = p;
        }
    }
    return found;
}

std::optional<int> ExceptionState::to_take(uint32_t primask, uint32_t basepri, uint32_t faultmask) const {
    std::optional<int> exc = most_urgent_pending();
    if(!exc) return std::nullopt;
    // Preemption needs a strictly lower group number, so two IRQs at 0x40 under PRIGROUP 0 never
    // nest.
    if(group_priority(priority(*exc)) < execution_priority(primask, basepri, faultmask)) return exc;
    return std::nullopt;
}

int ExceptionState::active_count() const { return int(active_.count()); }

} // namespace sim::arm
