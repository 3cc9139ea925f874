// The rules of the board's peripheral models, one table of cases per model: each sequence a driver
// used before (the rule error or the chip's behaviour it runs into) beside the sequence the chip
// honours (and what it shows afterwards).
#include "board_fixture.h"
#include "rule_case.h"

#include "regs/stm32u5.h"
#include "regs/ucpd.h"

#include <vector>

namespace sim {
namespace {

// Each case runs on the fixture's board with the bus clocks enabled first, so a sequence can touch
// peripherals directly.
class BoardRuleTest : public BoardFixture, public ::testing::WithParamInterface<RuleCase> {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        enable_bus_clocks(board());
    }
};

TEST_P(BoardRuleTest, SequenceBreaksItsRuleOrShowsItsEffect) {
    expect_rule_case(GetParam());
}

Board& board() {
    return *Board::current();
}

// ---- RCC and PWR ----------------------------------------------------------------------------------

constexpr uint32_t kPll1Cfgr = (RCC_PLLCFGR_PLLSRC_HSE << RCC_PLLCFGR_PLLSRC_Pos) | (3U << RCC_PLLCFGR_PLLRGE_Pos) |
                               RCC_PLLCFGR_PLLREN;
constexpr uint32_t kPll1Divr160MHz = (19U << RCC_PLLDIVR_PLLN_Pos) | (1U << RCC_PLLDIVR_PLLR_Pos);

// Both start helpers spin without a timeout, so a case ends only if the model raises the ready
// bit.
void start_hse() {
    RCC->CR |= RCC_CR_HSEON;
    while(!(RCC->CR & RCC_CR_HSERDY)) {
    }
}

void start_pll1() {
    RCC->CR |= RCC_CR_PLL1ON;
    while(!(RCC->CR & RCC_CR_PLL1RDY)) {
    }
}

// Lets 1,000,000 ns (1 ms) of simulated time pass first, so a booster that is able to start has
// had time to report BOOSTRDY.
bool booster_ready_after_a_while() {
    consume_ns(1'000'000);
    return PWR->VOSR & PWR_VOSR_BOOSTRDY;
}

// Each case holds a name and a sequence, then either the rule id the sequence must break, or
// nullptr and a check of the state it leaves.
const std::vector<RuleCase> kRccCases = {
    {"a peripheral written while its bus clock is off keeps nothing and reads 0",
     [] {
         // With RNG's bus clock off, the write to CR is lost; the clock is turned back on only so
         // the check can read CR.
         RCC->AHB2ENR1 &= ~RCC_AHB2ENR1_RNGEN;
         RNG->CR = RNG_CR_RNGEN;
         RCC->AHB2ENR1 |= RCC_AHB2ENR1_RNGEN;
     },
     nullptr, [] { return RNG->CR == 0; }},
    {"booster enabled before PLL1 has a source never gets ready",
     [] {
         // PLL1CFGR is never written in this case, so PLL1 has no source when BOOSTEN is set.
         PWR->VOSR = PWR_VOSR_VOS_RANGE1 | PWR_VOSR_BOOSTEN;
         start_hse();
     },
     nullptr, [] { return !booster_ready_after_a_while(); }},
    {"booster enabled after PLL1 is set up on the running crystal gets ready",
     [] {
         start_hse();
         // The same steps as the case above, but PLL1's source is set to the crystal before
         // BOOSTEN.
         RCC->PLL1CFGR = kPll1Cfgr;
         PWR->VOSR = PWR_VOSR_VOS_RANGE1 | PWR_VOSR_BOOSTEN;
     },
     nullptr, booster_ready_after_a_while},
    {"160 MHz system clock without the booster",
     [] {
         // The case expects RCC-3 from switching SYSCLK to PLL1 without ever enabling the booster.
         start_hse();
         RCC->PLL1CFGR = kPll1Cfgr;
         RCC->PLL1DIVR = kPll1Divr160MHz;
         start_pll1();
         RCC->CFGR1 = RCC_CFGR1_SW_PLL1;
     },
     "RCC-3"},
    {"160 MHz system clock with the booster ready", run_system_clock_at_160mhz, nullptr,
     [] { return board().rcc().sysclk_hz() == 160'000'000; }},
    {"PLL1 source changed while PLL1 runs",
     [] {
         start_hse();
         RCC->PLL1CFGR = kPll1Cfgr;
         start_pll1();
         // PLL1 is running when its PLLSRC field is rewritten, which is expected to break RCC-1.
         RCC->PLL1CFGR = (kPll1Cfgr & ~RCC_PLLCFGR_PLLSRC) | 2U;
     },
     "RCC-1"},
    {"booster prescaler changed while the booster is on",
     [] {
         PWR->VOSR = PWR_VOSR_VOS_RANGE1 | PWR_VOSR_BOOSTEN;
         RCC->PLL1CFGR = kPll1Cfgr | (1U << RCC_PLLCFGR_PLLMBOOST_Pos);
     },
     "RCC-2"},
    {"internal oscillator calibration written at the reserved offset 0x04",
     [] { board().access_write(TAVO_RCC_BASE + 0x04, 0x40, 4, true); }, "RCC-4"},
    {"internal oscillator calibration kept at ICSCR1 (0x08)", [] { RCC->ICSCR1 = 0x40; },
     nullptr, [] { return board().rcc().reg(0x08) == 0x40; }},
    {"a USB device clock enable at APB2ENR bit 24", [] { RCC->APB2ENR |= 1U << 24; }, "RCC-5"},
    {"dead-battery pull-downs dropped before UCPD1 is on", [] { PWR->UCPDR |= PWR_UCPDR_UCPD_DBDIS; }, "PWR-2"},
    {"dead-battery pull-downs dropped once UCPD1 and its CC terminations are on",
     [] {
         // UCPD1 is enabled and both CC terminations are on (CCENABLE 3) before DBDIS is set; the
         // check reads UCPDR at PWR offset 0x2C.
         UCPD1->CFGR1 |= UCPD_CFGR1_UCPDEN;
         UCPD1->CR = 3U << UCPD_CR_CCENABLE_Pos;
         PWR->UCPDR |= PWR_UCPDR_UCPD_DBDIS;
     },
     nullptr, [] { return (board().pwr().read(0x2C, 4) & PWR_UCPDR_UCPD_DBDIS) != 0; }},
};
INSTANTIATE_TEST_SUITE_P(Rcc, BoardRuleTest, ::testing::ValuesIn(kRccCases), rule_case_name);

// ---- GPDMA1 and the requests it serves ----------------------------------------------------------

constexpr unsigned kChannel = 3;
uint16_t samples[256];

DMA_Channel_TypeDef& channel() {
    return GPDMA1->CH[kChannel];
}

// Sets up a 30-byte copy from UCPD1 offset 0x30 to an incrementing destination. CCR is written
// last, so every transfer register is set while the channel is still disabled.
void arm_receive(uint32_t request) {
    DMA_Channel_TypeDef& ch = channel();
    ch.CTR1 = DMA_CTR1_DINC;
    ch.CTR2 = request;
    ch.CBR1 = 30;
    ch.CSAR = TAVO_UCPD1_BASE + 0x30;
    ch.CDAR = 0x20001000;
    ch.CCR = DMA_CCR_EN;
}

void play_samples(uint32_t request) {
    // Selects PLL1 P as SAI1's kernel clock before the 160 MHz clock tree is started.
    RCC->CCIPR2 = 2U << RCC_CCIPR2_SAI1SEL_Pos; // PLL1 P
    run_system_clock_at_160mhz();
    SAI1->A.CR1 = (4U << SAI_xCR1_MCKDIV_Pos) | SAI_xCR1_SAIEN;
    DMA_Channel_TypeDef& ch = channel();
    ch.CTR1 = DMA_CTR1_SINC;
    // Only the request number differs between the two SAI cases; the block is sizeof(samples) =
    // 256 * 2 = 512 bytes.
    ch.CTR2 = request | DMA_CTR2_DREQ;
    ch.CBR1 = sizeof(samples);
    ch.CSAR = 0x20001000;
    ch.CDAR = TAVO_SAI1_BASE + 0x20;
    ch.CCR = DMA_CCR_TCIE | DMA_CCR_EN;
    SAI1->A.CR1 |= SAI_xCR1_DMAEN;
    // 20 ms of simulated time gives the transfer several times the duration stated before TCF is
    // checked.
    consume_ns(20'000'000); // 128 frames take under 3 ms
}

bool block_played() {
    // TCF is read straight from the model's CSR at channel offset 0x10, not through the image's
    // proxy.
    return (board().gpdma().channel_reg(kChannel, 0x10) & DMA_CSR_TCF) != 0;
}

const std::vector<RuleCase> kDmaCases = {
    {"reset of a channel still receiving", [] {
         arm_receive(91);
         // RESET reaches a channel that is enabled and not suspended, which the DMA model reports
         // as DMA-3.
         channel().CCR = DMA_CCR_RESET;
     },
     "DMA-3"},
    {"suspend, wait, reset and clear stop a receiving channel",
     [] {
         arm_receive(91);
         // In the DMA model SUSP sets SUSPF at once, so this loop ends on its first read.
         channel().CCR |= DMA_CCR_SUSP;
         while(!(channel().CSR & DMA_CSR_SUSPF)) {
         }
         // RESET on a suspended channel is allowed. CFCR then clears the flags the reset kept, and
         // the check expects CCR 0 and a CSR holding only IDLEF.
         channel().CCR = DMA_CCR_RESET;
         channel().CFCR = DMA_CFCR_ALL;
     },
     nullptr,
     [] {
         return board().gpdma().channel_reg(kChannel, 0x14) == 0 &&
                board().gpdma().channel_reg(kChannel, 0x10) == DMA_CSR_IDLEF;
     }},
    {"clearing EN does not stop a channel", [] {
         arm_receive(91);
         // The DMA model ORs EN back in, so the check finds the channel still enabled.
         channel().CCR &= ~DMA_CCR_EN;
     },
     nullptr, [] { return (board().gpdma().channel_reg(kChannel, 0x14) & DMA_CCR_EN) != 0; }},
    {"transfer registers written while the channel runs", [] {
         arm_receive(91);
         // The EN clear was ignored, so the channel is still running when CTR1, a transfer
         // register, is written.
         channel().CCR &= ~DMA_CCR_EN;
         channel().CTR1 = DMA_CTR1_SINC;
     },
     "DMA-2"},
    {"SAI1 block A samples on request 87 (the AES input) are never taken",
     [] { play_samples(87); }, nullptr, [] { return !block_played(); }},
    {"SAI1 block A samples on request 36 play", [] { play_samples(36); }, nullptr, block_played},
};
INSTANTIATE_TEST_SUITE_P(Gpdma, BoardRuleTest, ::testing::ValuesIn(kDmaCases), rule_case_name);

// ---- EXTI ---------------------------------------------------------------------------------------

constexpr unsigned kLine = 12;           // PB12
constexpr int kLineIrq = EXTI0_IRQn + 12;

// Whether `irq` was pending when the sequence ended (the core's NVIC is cleared after a run).
bool irq_pending = false;
void note_pending(int irq) {
    irq_pending = nvic_is_pending(irq);
}

// The pin rises while its line is masked: a pull-up switched on, say.
void edge_while_masked() {
    EXTI->EXTICR[kLine / 4] = 1U << (8 * (kLine % 4)); // port B
    EXTI->RTSR1 = 1U << kLine;
    // Clearing MODER bits 24..25 puts PB12 in input mode, so the externally driven level is what
    // EXTI sees.
    GPIOB->MODER &= ~(3U << (2 * kLine));
    board().gpio('B').set_external(kLine, PinDrive::Low);
    // Driving low then high makes one rising edge while IMR1 still masks the line.
    board().gpio('B').set_external(kLine, PinDrive::High);
}

const std::vector<RuleCase> kExtiCases = {
    {"an edge latched while masked interrupts at the unmask", [] {
         edge_while_masked();
         // Unmasking a line whose rising edge was latched is expected to leave its interrupt
         // pending.
         EXTI->IMR1 |= 1U << kLine;
         note_pending(kLineIrq);
     },
     nullptr, [] { return irq_pending; }},
    {"an edge cleared before the unmask does not", [] {
         edge_while_masked();
         // Both edge pending bits are cleared by writing 1 before the unmask.
         EXTI->RPR1 = 1U << kLine;
         EXTI->FPR1 = 1U << kLine;
         EXTI->IMR1 |= 1U << kLine;
         note_pending(kLineIrq);
     },
     nullptr, [] { return !irq_pending; }},
};
INSTANTIATE_TEST_SUITE_P(Exti, BoardRuleTest, ::testing::ValuesIn(kExtiCases), rule_case_name);

// ---- TAMP and the 32 kHz crystal's clock security -----------------------------------------------

constexpr uint32_t kRecord = 0xB00B0005;

// The crystal fails with its security on; the tamper set-up is what the case says.
void lse_fails_with(uint32_t cr1, uint32_t cr3, uint32_t ier) {
    PWR->DBPR = PWR_DBPR_DBP;
    TAMP->BKPR[0] = kRecord;
    // The record lives in backup register 0 and in the first byte of backup SRAM; record_kept
    // requires both to survive.
    board().backup_sram().contents()[0] = 0x5A;
    TAMP->CR3 = cr3;
    TAMP->CR1 = cr1;
    TAMP->IER = ier;
    RCC->BDCR |= RCC_BDCR_LSECSSON;
    board().rcc().lse_failure(false);
    // The pending state is sampled right after the failure, still inside the sequence.
    note_pending(TampModel::kTampIrq);
}

bool record_kept() {
    return board().tamp().backup_register(0) == kRecord && board().backup_sram().contents()[0] == 0x5A;
}

const std::vector<RuleCase> kTampCases = {
    {"without internal tamper 3 the failure raises nothing", [] { lse_fails_with(0, 0, 0); },
     nullptr, [] { return !irq_pending && record_kept(); }},
    {"internal tamper 3 without no-erase wipes the backup domain",
     [] { lse_fails_with(TAMP_CR1_ITAMP3E, 0, TAMP_IER_ITAMP3IE); },
     nullptr, [] { return irq_pending && !record_kept(); }},
    {"internal tamper 3 with no-erase interrupts and keeps the record",
     [] { lse_fails_with(TAMP_CR1_ITAMP3E, TAMP_CR3_ITAMP3NOER, TAMP_IER_ITAMP3IE); },
     nullptr,
     [] {
         return irq_pending && record_kept() &&
                (board().tamp().read(0x30, 4) & TAMP_SR_ITAMP3F) != 0;
     }},
};
INSTANTIATE_TEST_SUITE_P(Tamp, BoardRuleTest, ::testing::ValuesIn(kTampCases), rule_case_name);

// ---- RNG ----------------------------------------------------------------------------------------

bool word_ready_after_a_while() {
    // 100,000 ns is fifty of the RNG model's 2,000 ns word times, so a working generator has a
    // word ready by then.
    consume_ns(100'000);
    return RNG->SR & RNG_SR_DRDY;
}

void seed_error_cleared_by_flag() {
    RNG->CR = RNG_CR_RNGEN;
    board().rng().inject_seed_error();
    // Every bit except SEIS is written as 1, so only SEIS clears and the lasting SECS condition
    // stays.
    RNG->SR = ~RNG_SR_SEIS;
    // All twelve DR reads return 0 while SECS holds, and none of them re-arms the generator.
    for(int i = 0; i < 12; i++) (void)(uint32_t)RNG->DR;
}

const std::vector<RuleCase> kRngCases = {
    {"a lasting seed error outlives clearing its flag", seed_error_cleared_by_flag, nullptr,
     [] { return (RNG->SR & RNG_SR_SECS) && !word_ready_after_a_while(); }},
    {"a conditioning reset ends a lasting seed error", [] {
         seed_error_cleared_by_flag();
         // CONDRST is set and then cleared with RNGEN still in CR. At the 1 to 0 change the RNG
         // model drops SECS and draws a fresh word.
         RNG->CR |= RNG_CR_CONDRST;
         RNG->CR &= ~RNG_CR_CONDRST;
     },
     nullptr, [] { return !(RNG->SR & RNG_SR_SECS) && word_ready_after_a_while(); }},
};
INSTANTIATE_TEST_SUITE_P(Rng, BoardRuleTest, ::testing::ValuesIn(kRngCases), rule_case_name);

// ---- RTC ----------------------------------------------------------------------------------------

uint32_t time_read_at_exit = 0;

// 12:34:56 written in initialisation mode; TR read back right at the exit, RSF not awaited.
void set_time_and_read_back(bool wait_for_sync) {
    PWR->DBPR = PWR_DBPR_DBP;
    RCC->BDCR = RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN;
    RTC->WPR = RTC_WPR_KEY1;
    RTC->WPR = RTC_WPR_KEY2;
    RTC->ICSR |= RTC_ICSR_INIT;
    while(!(RTC->ICSR & RTC_ICSR_INITF)) {
    }
    RTC->TR = 0x123456;
    RTC->DR = 0x250101;
    // TR is sampled right after INIT is cleared; only the wait_for_sync case spins on RSF first.
    RTC->ICSR &= ~RTC_ICSR_INIT;
    if(wait_for_sync) {
        while(!(RTC->ICSR & RTC_ICSR_RSF)) {
        }
    }
    time_read_at_exit = RTC->TR;
}

// Without the RSF wait the check expects TR to differ from 0x123456; with the wait, it expects TR
// to equal it.
const std::vector<RuleCase> kRtcCases = {
    {"the calendar read at the init exit is the old one", [] { set_time_and_read_back(false); },
     nullptr, [] { return time_read_at_exit != 0x123456; }},
    {"the calendar read after RSF is the new one", [] { set_time_and_read_back(true); },
     nullptr, [] { return time_read_at_exit == 0x123456; }},
};
INSTANTIATE_TEST_SUITE_P(Rtc, BoardRuleTest, ::testing::ValuesIn(kRtcCases), rule_case_name);

} // namespace
} // namespace sim
