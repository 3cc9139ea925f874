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

// The bus clocks of every modelled peripheral on, as the drivers switch them on before use (a
// peripheral without its clock ignores writes and reads 0).
inline void enable_bus_clocks(Board& board) {
    RccModel& rcc = board.rcc();
    rcc.write(0x88, (1u << 0) | (1u << 28), 4);                                      // GPDMA1, BKPSRAM
    rcc.write(0x8C, 0x3FFu | (1u << 18) | (1u << 21) | (1u << 27), 4);               // GPIOA-J, RNG, OCTOSPIM, SDMMC1
    rcc.write(0x90, 1u << 4, 4);                                                     // OCTOSPI1
    rcc.write(0x94, (1u << 0) | (1u << 2), 4);                                       // LPDMA1, PWR
    rcc.write(0x9C, (1u << 3) | (1u << 14) | (0x1Fu << 17) | (1u << 25), 4);         // TIM5, SPI2, U(S)ART2-5, I2C1, USART6
    rcc.write(0xA0, 1u << 23, 4);                                                    // UCPD1
    rcc.write(0xA4, (1u << 12) | (1u << 13) | (1u << 14) | (1u << 21), 4);           // SPI1, TIM8, USART1, SAI1
    rcc.write(0xA8, (1u << 1) | (1u << 21), 4);                                      // SYSCFG, RTC and TAMP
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
