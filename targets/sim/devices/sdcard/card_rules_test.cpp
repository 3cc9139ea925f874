// The rules of the card models, one table of cases: the card clock during identification and after,
// the power-up clocks before the first command, and the eMMC's relative address, each with the
// sequence a driver used before and the one the cards honour.
#include "rule_case.h"
#include "sdcard_attach.h"

#include "regs/sdmmc.h"

#include <memory>
#include <vector>

namespace sim {
namespace {

class CardRuleTest : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override {
        sim::reset();
        board_ = std::make_unique<Board>();
        CardConfig config;
        config.kind = CardKind::Emmc;
        attachment_ = std::make_unique<SdcardAttachment>(*board_, std::make_unique<CardModel>(config, 4096));
        card_ = attachment_->card();
        enable_bus_clocks(*board_);
    }
    void TearDown() override {
        sim::reset();
        card_ = nullptr;
        attachment_.reset();
        board_.reset();
    }

public:
    static CardModel* card_;

private:
    std::unique_ptr<Board> board_;
    std::unique_ptr<SdcardAttachment> attachment_;
};
CardModel* CardRuleTest::card_ = nullptr;

TEST_P(CardRuleTest, SequenceBreaksItsRuleOrShowsItsEffect) {
    expect_rule_case(GetParam());
}

// SDMMC1 on PLL1 "P" (45.7 MHz), the card clock at kernel / (2 x `clkdiv`), the supply switched on
// `wait_ns` before the first command.
void power_up(uint32_t clkdiv, uint64_t wait_ns) {
    run_system_clock_at_160mhz();
    RCC->CCIPR2 |= 1U << 14;
    SDMMC1->CLKCR = clkdiv;
    SDMMC1->POWER = SDMMC_POWER_PWRCTRL;
    consume_ns(wait_ns);
}

uint32_t command(uint32_t index, uint32_t argument, uint32_t wait = SDMMC_CMDR_WAITRESP_SHORT) {
    SDMMC1->ICR = 0xFFFFFFFFU;
    SDMMC1->ARGR = argument;
    SDMMC1->CMDR = index | wait | SDMMC_CMDR_CPSMEN;
    while(!(SDMMC1->STAR & (SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT | SDMMC_STA_CCRCFAIL | SDMMC_STA_CMDSENT))) {
    }
    return SDMMC1->RESP1R;
}

constexpr uint32_t kIdentDiv = 58; // 45.7 MHz / 116 = 394 kHz

// Power-up at the identification clock, CMD0, CMD1 until ready, CMD2, then CMD3 with `rca`.
void identify_mmc(uint32_t rca) {
    power_up(kIdentDiv, 1'000'000);
    command(0, 0, 0);
    for(int i = 0; i < 10 && !(command(1, 0x40FF8080, SDMMC_CMDR_WAITRESP_SHORT_NOCRC) & (1U << 31)); i++) {
    }
    command(2, 0, SDMMC_CMDR_WAITRESP_LONG);
    command(3, rca << 16);
}

uint32_t card_state_at_rca1 = 0;

void select_and_run_at_full_kernel_clock(bool high_speed_first) {
    identify_mmc(1);
    command(7, 1U << 16);
    if(high_speed_first) command(6, 0x03B90100); // HS_TIMING = 1
    SDMMC1->CLKCR = 0;                          // 45.7 MHz
    card_state_at_rca1 = (command(13, 1U << 16) >> 9) & 0xF;
}

const std::vector<RuleCase> kCardCases = {
    {"first command 21 clocks after power-up (dividers from 160 MHz on a 45.7 MHz kernel clock)",
     [] {
         power_up(200, 185'000);
         command(0, 0, 0);
     },
     "CARD-3"},
    {"identification at 22.9 MHz", [] {
         power_up(1, 1'000'000);
         command(0, 0, 0);
     },
     "CARD-1"},
    {"eMMC given RCA 0", [] { identify_mmc(0); }, "EMMC-1"},
    {"eMMC given RCA 1 answers at it in the transfer state", [] {
         identify_mmc(1);
         command(7, 1U << 16);
         card_state_at_rca1 = (command(13, 1U << 16) >> 9) & 0xF;
     },
     nullptr, [] { return card_state_at_rca1 == 4; }},
    {"eMMC clocked at 45.7 MHz before high speed timing", [] { select_and_run_at_full_kernel_clock(false); },
     "CARD-2"},
    {"eMMC clocked at 45.7 MHz in high speed timing", [] { select_and_run_at_full_kernel_clock(true); }, nullptr,
     [] { return card_state_at_rca1 == 4 || card_state_at_rca1 == 7; }},
};
INSTANTIATE_TEST_SUITE_P(Cards, CardRuleTest, ::testing::ValuesIn(kCardCases), rule_case_name);

} // namespace
} // namespace sim
