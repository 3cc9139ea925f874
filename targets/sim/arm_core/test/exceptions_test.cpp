// Priority rules of the exception state: what preempts what under grouping and the masks.
#include "exceptions.h"

#include <gtest/gtest.h>

namespace sim::arm {
namespace {

// A lower priority value is more urgent. A pending exception preempts only when its group priority
// is strictly more urgent than the active one and passes every mask.
TEST(ExceptionState, PreemptionFollowsGroupPriorityAndMasks) {
    struct Case {
        const char* what;
        uint32_t prigroup;
        uint8_t active_priority;  // of IRQ 1, active; 0xFF: nothing active
        uint8_t pending_priority; // of IRQ 2, pending and enabled
        uint32_t primask, basepri, faultmask;
        bool taken;
    };
    // Only the top four priority bits exist, so 0x8F acts as 0x80, equal to the active 0x80, and
    // waits. Under PRIGROUP 5, 0x90 and 0x80 both have group 0x80 and tie, while 0x70 has group
    // 0x40 and preempts. BASEPRI 0xB0 has group 0x80, which masks 0x90. BASEPRI 0x7F acts as 0x70,
    // so a pending 0x70 is not more urgent and stays masked.
    const Case cases[] = {
        {"thread mode, no mask", 0, 0xFF, 0xF0, 0, 0, 0, true},
        {"more urgent preempts", 0, 0x80, 0x40, 0, 0, 0, true},
        {"equal priority waits", 0, 0x80, 0x80, 0, 0, 0, false},
        {"less urgent waits", 0, 0x40, 0x80, 0, 0, 0, false},
        {"only the top four bits exist", 0, 0x80, 0x8F, 0, 0, 0, false},
        // PRIGROUP 5: bits 7..6 are the group, 5..4 the subpriority.
        {"subpriority does not preempt", 5, 0x90, 0x80, 0, 0, 0, false},
        {"group priority preempts", 5, 0x90, 0x70, 0, 0, 0, true},
        {"BASEPRI compares by group", 5, 0xFF, 0x90, 0, 0xB0, 0, false},
        {"BASEPRI masks its level", 0, 0xFF, 0x80, 0, 0x80, 0, false},
        {"BASEPRI lets more urgent through", 0, 0xFF, 0x70, 0, 0x80, 0, true},
        {"BASEPRI low nibble is not there", 0, 0xFF, 0x70, 0, 0x7F, 0, false},
        {"PRIMASK masks priority 0", 0, 0xFF, 0x00, 1, 0, 0, false},
        {"FAULTMASK masks everything configurable", 0, 0xFF, 0x00, 0, 0, 1, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case keeps priorities and pending bits from leaking between rows.
        ExceptionState state;
        state.set_prigroup(c.prigroup);
        // With the 0xFF marker, nothing is active and the core is in thread mode, so only the
        // masks can hold the pending line back.
        if(c.active_priority != 0xFF) {
            state.set_priority(kFirstIrq + 1, c.active_priority);
            state.set_active(kFirstIrq + 1, true);
        }
        state.set_priority(kFirstIrq + 2, c.pending_priority);
        state.set_enabled(kFirstIrq + 2, true);
        state.set_pending(kFirstIrq + 2, true);
        // Only whether anything is chosen is checked here; the chosen number is checked in the
        // tests below.
        EXPECT_EQ(state.to_take(c.primask, c.basepri, c.faultmask).has_value(), c.taken);
    }
}

// IRQ 9 is pending but disabled and is not taken. Once IRQs 3 and 9 are both enabled at the same
// default priority, the lower number, 3, wins. After IRQ 9 is made more urgent (0x00 against
// 0x10), IRQ 9 wins.
TEST(ExceptionState, DisabledLinesStayPendingAndTiesGoToTheLowerNumber) {
    ExceptionState state;
    state.set_pending(kFirstIrq + 9, true);
    EXPECT_FALSE(state.to_take(0, 0, 0).has_value());
    state.set_enabled(kFirstIrq + 9, true);
    state.set_enabled(kFirstIrq + 3, true);
    state.set_pending(kFirstIrq + 3, true);
    EXPECT_EQ(state.to_take(0, 0, 0), kFirstIrq + 3);
    state.set_priority(kFirstIrq + 9, 0x00);
    state.set_priority(kFirstIrq + 3, 0x10);
    EXPECT_EQ(state.to_take(0, 0, 0), kFirstIrq + 9);
}

// HardFault (-1) and NMI (-2) have fixed priorities that set_priority leaves alone. UsageFault
// starts disabled, and SVC cannot be disabled.
TEST(ExceptionState, FixedPrioritiesAndFaultEnables) {
    ExceptionState state;
    state.set_priority(kExcHardFault, 0x80); // fixed: ignored
    EXPECT_EQ(state.priority(kExcHardFault), -1);
    EXPECT_EQ(state.priority(kExcNmi), -2);
    EXPECT_FALSE(state.enabled(kExcUsageFault));
    state.set_enabled(kExcSvc, false); // always enabled
    EXPECT_TRUE(state.enabled(kExcSvc));
    // HardFault gets through PRIMASK, not FAULTMASK; NMI through both.
    state.set_pending(kExcHardFault, true);
    // PRIMASK = 1 does not hold back HardFault, but FAULTMASK = 1 does.
    EXPECT_TRUE(state.to_take(1, 0, 0).has_value());
    EXPECT_FALSE(state.to_take(0, 0, 1).has_value());
    state.set_pending(kExcNmi, true);
    // With HardFault and NMI both pending under FAULTMASK, NMI is taken, since -2 is more urgent
    // than -1.
    EXPECT_EQ(state.to_take(0, 0, 1), kExcNmi);
}

} // namespace
} // namespace sim::arm
