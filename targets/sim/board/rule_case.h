#pragma once
// Test support for a model's table of rule cases: a register sequence run as the image would run it
// (on the virtual core), and either the rule it breaks (the run stops as a simulator error naming it)
// or the effect the chip shows afterwards.
#include "../core/sim_core.h"
#include "board.h"
#include "model_rules.h"
#include "regs/stm32u5.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace sim {

struct RuleCase {
    const char* name;
    std::function<void()> sequence;
    const char* broken_rule;            // the rule id the sequence breaks; nullptr when it breaks none
    std::function<bool()> effect = {};  // checked after a sequence that breaks no rule
};

inline std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
    return out << c.name;
}

inline void expect_rule_case(const RuleCase& c) {
    clear_broken_rule();
    const RunResult result = run(c.sequence);
    reset_core();
    if(c.broken_rule) {
        EXPECT_EQ(result.reason, StopReason::Halted) << c.name;
        EXPECT_EQ(result.exit_code, kRuleBrokenExitCode) << c.name;
        EXPECT_EQ(last_broken_rule(), c.broken_rule) << c.name;
        return;
    }
    EXPECT_EQ(result.reason, StopReason::Returned) << c.name << ": broke " << last_broken_rule();
    ASSERT_TRUE(c.effect) << c.name;
    EXPECT_TRUE(c.effect()) << c.name;
}

// The board's start-up clock tree for a case that needs it: PLL1 from the 16 MHz crystal, 160 MHz
// SYSCLK (R), P /7 and Q /2 enabled, with the EPOD booster as the chip requires.
inline void run_system_clock_at_160mhz() {
    RCC->CR |= RCC_CR_HSEON;
    while(!(RCC->CR & RCC_CR_HSERDY)) {
    }
    RCC->PLL1CFGR = (RCC_PLLCFGR_PLLSRC_HSE << RCC_PLLCFGR_PLLSRC_Pos) | (3U << RCC_PLLCFGR_PLLRGE_Pos) |
                    RCC_PLLCFGR_PLLPEN | RCC_PLLCFGR_PLLQEN | RCC_PLLCFGR_PLLREN;
    RCC->PLL1DIVR = (19U << RCC_PLLDIVR_PLLN_Pos) | (6U << RCC_PLLDIVR_PLLP_Pos) | (1U << RCC_PLLDIVR_PLLQ_Pos) |
                    (1U << RCC_PLLDIVR_PLLR_Pos);
    PWR->VOSR = PWR_VOSR_VOS_RANGE1 | PWR_VOSR_BOOSTEN;
    RCC->CR |= RCC_CR_PLL1ON;
    while(!(RCC->CR & RCC_CR_PLL1RDY)) {
    }
    while(!(PWR->VOSR & PWR_VOSR_BOOSTRDY)) {
    }
    RCC->CFGR1 = RCC_CFGR1_SW_PLL1;
}

// Test names from the case names: letters and digits only.
inline std::string rule_case_name(const ::testing::TestParamInfo<RuleCase>& info) {
    std::string name;
    for(const char* p = info.param.name; *p; p++) {
        if((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) name += *p;
    }
    return name;
}

} // namespace sim
