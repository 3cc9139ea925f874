// SAI1 with the NS4168 on the virtual board: clock divider, start-up, DMA events.
#include "tavo_hal_sai.h"
#include "tavo_hal_test_support.h"

#include "board_fixture.h"
#include "kernel_fixture.h"
#include "ns4168.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"

#include <vector>

namespace {

struct DividerCase {
    uint32_t kernel_hz;
    uint32_t div;
};

class SaiDividerTest : public testing::TestWithParam<DividerCase> {};

TEST_P(SaiDividerTest, RoundsUpOnlyPastEightTenths) {
    EXPECT_EQ(tavo_hal_sai_mckdiv(GetParam().kernel_hz), GetParam().div);
}

// 256 x 44.1 kHz = 11.2896 MHz.
INSTANTIATE_TEST_SUITE_P(Clocks, SaiDividerTest,
                         testing::Values(DividerCase{45'714'285, 4},  // 4.05
                                         DividerCase{11'289'600, 1},  // exactly 1.0
                                         DividerCase{21'400'000, 1},  // 1.89: .8 is not past .8
                                         DividerCase{21'500'000, 2},  // 1.90: up
                                         DividerCase{711'244'800, 63}));

TEST(SaiDividerDeathTest, DividerAbove63IsFatal) {
    EXPECT_EXIT(core_run_and_exit([] { tavo_hal_sai_mckdiv(800'000'000); }), testing::ExitedWithCode(2),
                "tavo_check failed");
}

class SaiTest : public sim::BoardFixture {};

struct Events {
    std::vector<uint32_t> halves;
};

void record(uint32_t half, void* context) {
    static_cast<Events*>(context)->halves.push_back(half);
}

TEST_F(SaiTest, StartUpConfiguresTheMasterTransmitterAndTheAmplifierPin) {
    in_fresh_image([&] {
        bool ok = false;
        uint32_t cr1 = 0;
        CoreRun run = core_run([&] {
            bring_up_board();
            ok = tavo_hal_sai_init();
            cr1 = SAI1->A.CR1;
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_TRUE(ok);
        EXPECT_NE(run.log.find("mckdiv: 4, real_freq: 44642"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("error: 1.23%"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("tavo_hal_sai_init done"), std::string::npos) << run.log;
        EXPECT_EQ((cr1 & SAI_xCR1_MCKDIV) >> SAI_xCR1_MCKDIV_Pos, 4u);
        EXPECT_EQ(cr1 & 3u, 0u); // master transmitter
        EXPECT_TRUE(cr1 & SAI_xCR1_SAIEN);
        // The amplifier's enable pin (PH3) is a push-pull output driven low.
        EXPECT_EQ(board().gpio('H').mode(3), 1u);
        EXPECT_EQ(board().gpio('H').drive(3), sim::PinDrive::Low);
        EXPECT_EQ(board().gpio('A').alternate(8), 13u);
    });
}

TEST_F(SaiTest, DmaHalfAndCompleteEventsReachTheCallback) {
    in_fresh_image([&] {
        Events events;
        CoreRun run = core_run([&] {
            bring_up_board();
            tavo_check(tavo_hal_sai_init());
            tavo_hal_sai_set_callback(record, &events);
            // 441 stereo frames: 10 ms at 44.1 kHz, so the halves come 5 ms apart as block A plays them
            // from its DMA request line.
            static const int16_t samples[882] = {};
            tavo_hal_sai_dma_tx(samples, sizeof(samples));
            tavo_delay_ms(3);
            events.halves.push_back(99); // nothing before the first half has played
            tavo_delay_ms(10);
            // A second buffer while nothing plays, then one cut off by a third: each starts afresh.
            tavo_hal_sai_dma_tx(samples, sizeof(samples));
            tavo_delay_ms(7);
            tavo_hal_sai_dma_tx(samples, sizeof(samples));
            tavo_delay_ms(12);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_EQ(events.halves, (std::vector<uint32_t>{99, 1, 0, 1, 1, 0}));
    });
}

TEST_F(SaiTest, DmaTransferErrorIsFatal) {
    EXPECT_EXIT(core_run_and_exit([this] {
                    bring_up_board();
                    tavo_check(tavo_hal_sai_init());
                    uint32_t ch = tavo_hal_sai_dma_channel();
                    sim::schedule_in(1'000'000, [this, ch] { board().gpdma().raise_flags(ch, DMA_CSR_DTEF); });
                    tavo_delay_ms(3);
                }),
                testing::ExitedWithCode(2), "tavo_check failed");
}

} // namespace
