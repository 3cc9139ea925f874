// The rules of the display models, one table of cases: the front panel's grey-scale clock timer (TIM8)
// and the back panel's serial clock, each with the sequence a driver used before and the one the chips
// honour.
#include "display_devices.h"
#include "front_panel_attach.h"
#include "rule_case.h"

#include "regs/gpdma.h"
#include "regs/gpio.h"
#include "regs/octospi.h"
#include "regs/spi.h"
#include "regs/tim.h"

#include <memory>
#include <vector>

namespace sim {
namespace {

class DisplayRuleTest : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override {
        sim::reset();
        board_ = std::make_unique<Board>();
        displays_ = std::make_unique<DisplayDevices>(*board_);
        displays_->start();
        enable_bus_clocks(*board_);
        current_ = displays_.get();
    }
    void TearDown() override {
        sim::reset();
        current_ = nullptr;
        displays_.reset();
        board_.reset();
    }

public:
    static DisplayDevices* current_;

private:
    std::unique_ptr<Board> board_;
    std::unique_ptr<DisplayDevices> displays_;
};
DisplayDevices* DisplayRuleTest::current_ = nullptr;

TEST_P(DisplayRuleTest, SequenceBreaksItsRuleOrShowsItsEffect) {
    expect_rule_case(GetParam());
}

DisplayDevices& displays() {
    return *DisplayRuleTest::current_;
}

// ---- front panel: the grey-scale clock follows the scan timer ------------------------------------

uint8_t row_select[24];

// The grey-scale clock set up to fire a burst per trigger, the row-select channel running, then the
// scan timer started.
void start_scan(uint32_t smcr) {
    TIM8->CR1 = TIM_CR1_OPM;
    TIM8->CCER = TIM_CCER_CC4NE;
    TIM8->BDTR = TIM_BDTR_MOE;
    TIM8->SMCR = smcr;
    DMA_Channel_TypeDef& ch = GPDMA1->CH[5];
    ch.CTR2 = 9; // SPI2 TX
    ch.CBR1 = sizeof(row_select);
    ch.CSAR = display_dma_bus_address(row_select);
    ch.CCR = DMA_CCR_EN;
    TIM5->ARR = 1000;
    TIM5->CR1 = TIM_CR1_CEN;
}

bool scanning() {
    return displays().front().scanning();
}

// ---- back panel: the serial clock --------------------------------------------------------------

// One command byte to the selected panel (PA6 low) on SPI1 with the kernel clock `spi1sel` selects.
void send_command(uint32_t spi1sel) {
    run_system_clock_at_160mhz();
    RCC->CR |= RCC_CR_HSION;
    while(!(RCC->CR & RCC_CR_HSIRDY)) {
    }
    RCC->CCIPR1 = spi1sel << RCC_CCIPR1_SPI1SEL_Pos;
    GPIOC->MODER = (GPIOC->MODER & ~(3U << 0)) | (1U << 0); // PC0: panel supply
    GPIOC->BSRR = 1U << 0;
    GPIOA->MODER = (GPIOA->MODER & ~(3U << 12)) | (1U << 12); // PA6: chip select
    GPIOA->BSRR = 1U << (6 + 16);
    SPI1->CFG1 = 7U << SPI_CFG1_DSIZE_Pos; // MBR 0: kernel clock / 2
    SPI1->CR1 = SPI_CR1_SPE;
    reg_write8(&SPI1->TXDR, 0xAF); // display on
}

const std::vector<RuleCase> kDisplayCases = {
    {"octo-SPI I/O manager set up while OCTOSPI1 runs",
     [] {
         OCTOSPI1->CR = OCTOSPI_CR_EN;
         OCTOSPIM->PCR[0] |= OCTOSPIM_PCR_CLKEN;
     },
     "OCTOSPIM-1"},
    {"octo-SPI I/O manager set up before OCTOSPI1 is enabled",
     [] {
         OCTOSPI1->CR = 0;
         OCTOSPIM->PCR[0] |= OCTOSPIM_PCR_CLKEN;
         OCTOSPI1->CR = OCTOSPI_CR_EN;
     },
     nullptr, [] { return (OCTOSPIM->PCR[0] & OCTOSPIM_PCR_CLKEN) != 0; }},
    {"grey clock triggered by TI1F_ED (TS 0b00100 in bits 6-4) stays idle",
     [] { start_scan((4U << 4) | TIM_SMCR_SMS_TRIGGER); }, nullptr, [] { return !scanning(); }},
    {"grey clock triggered by ITR4 (TS 0b01000) runs with the scan",
     [] { start_scan(TIM_SMCR_TS(TIM8_TS_ITR_TIM5) | TIM_SMCR_SMS_TRIGGER); }, nullptr, scanning},
    {"grey clock trigger changed while its slave mode is on",
     [] {
         TIM8->SMCR = TIM_SMCR_TS(TIM8_TS_ITR_TIM5) | TIM_SMCR_SMS_TRIGGER;
         TIM8->SMCR = TIM_SMCR_TS(0) | TIM_SMCR_SMS_TRIGGER;
     },
     "TIM8-1"},
    {"back panel clocked at 80 MHz (PCLK2 / 2)", [] { send_command(0); }, "SSD1320-1"},
    {"back panel clocked at 8 MHz (HSI16 / 2)", [] { send_command(RCC_CCIPR1_SPI1SEL_HSI16); }, nullptr,
     [] { return displays().back().commands() == 1; }},
};
INSTANTIATE_TEST_SUITE_P(Displays, DisplayRuleTest, ::testing::ValuesIn(kDisplayCases), rule_case_name);

} // namespace
} // namespace sim
