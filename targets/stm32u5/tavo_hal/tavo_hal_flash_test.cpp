/*
 * Checks the flash driver against a simulated board. Each test runs driver calls through on_board
 * and then inspects the FlashModel: its list of controller operations (erase, burst, quad word)
 * and its contents array. Offsets into contents count from 0x08000000 with 8 KiB pages, and flash
 * that no operation touched reads 0xFF. The death tests depend on tavo_crash_handler adding the
 * operation count to the crash report.
 */
#include "tavo_hal_flash.h"

#include "board_fixture.h"

#include <gmock/gmock.h>

#include <vector>

// The crash report's hook, so that a death test can see what the flash controller was asked to do.
extern "C" void tavo_crash_handler(void) {
    if(sim::Board* board = sim::Board::current()) {
        // The death test's regex matches this line to learn whether the failure came before any
        // controller operation.
        fprintf(stderr, "flash operations: %zu\n", board->flash().operations.size());
    }
}

namespace {

using sim::FlashModel;
using Op = FlashModel::Operation;

class FlashTest : public sim::BoardFixture {};

// The default board has 2 MiB: 128 pages per bank across two banks, so the last page is 255 and
// the free end is 0x08200000.
TEST_F(FlashTest, PageNumbersOfTheEdges) {
    on_board([] {
        EXPECT_EQ(tavo_hal_flash_get_page_number(0x07FFFFFF), -1);
        EXPECT_EQ(tavo_hal_flash_get_page_number(0x08002000), 1);
        EXPECT_EQ(tavo_hal_flash_get_page_number(0x08001FFF), 0);
        EXPECT_EQ(tavo_hal_flash_get_free_end_address(), 0x08200000u);
        EXPECT_EQ(tavo_hal_flash_get_page_number(tavo_hal_flash_get_free_end_address()), -1);
        EXPECT_EQ(tavo_hal_flash_get_page_number(tavo_hal_flash_get_free_end_address() - 1), 255);
    });
}

// A size word of 0xFFFF falls back to 4 MiB, so addresses run up to page 511 and end at
// 0x08400000.
TEST_F(FlashTest, UnprogrammedSizeWordGivesFourMebibytesAndNoPageBound) {
    sim::BoardConfig config;
    config.flash_size_word = 0xFFFF;
    rebuild(config);
    on_board([] {
        EXPECT_EQ(tavo_hal_flash_get_free_end_address(), 0x08400000u);
        EXPECT_EQ(tavo_hal_flash_get_page_number(0x083FFFFF), 511);
    });
}

// With 128 pages per bank, page 130 is page 2 of bank 2, and the stale byte shows that the erase
// reached the right address.
TEST_F(FlashTest, PageInTheSecondBankIsErasedThere) {
    board().flash().contents()[130 * 8192 + 5] = 0x12;
    on_board([] { tavo_hal_flash_erase(130); });
    ASSERT_EQ(board().flash().operations.size(), 1u);
    const Op& op = board().flash().operations[0];
    EXPECT_EQ(op.kind, Op::Erase);
    EXPECT_EQ(op.bank, 2u);
    EXPECT_EQ(op.page, 2u);
    EXPECT_EQ(op.address, 0x08000000u + 130 * 8192);
    EXPECT_EQ(board().flash().contents()[130 * 8192 + 5], 0xFF);
}

// 200 bytes are 128 bytes in one burst plus 72 bytes in five quad words, where the fifth carries 8
// bytes of data and 8 bytes of 0xFF.
TEST_F(FlashTest, TwoHundredBytesAreOneBurstAndFiveQuadWords) {
    std::vector<uint8_t> data(200);
    for(size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 3 + 1);
    // Offset 300 lies past the 208 programmed bytes, so only the erase can turn it back to 0xFF.
    board().flash().contents()[3 * 8192 + 300] = 0x00; // stale data past the block is erased too
    uint64_t before = 0, after = 0;
    on_board([&] {
        before = sim::now_ns();
        tavo_hal_flash_program_page(3, data.data(), uint16_t(data.size()));
        after = sim::now_ns();
    });
    std::vector<Op::Kind> kinds;
    for(const Op& op : board().flash().operations) kinds.push_back(op.kind);
    EXPECT_THAT(kinds, testing::ElementsAre(Op::Erase, Op::Burst, Op::QuadWord, Op::QuadWord, Op::QuadWord,
                                            Op::QuadWord, Op::QuadWord));
    const uint8_t* page = &board().flash().contents()[3 * 8192];
    EXPECT_TRUE(std::equal(data.begin(), data.end(), page));
    for(size_t i = 200; i < 208; i++) EXPECT_EQ(page[i], 0xFF) << i; // tail of the fifth quad word
    EXPECT_EQ(page[300], 0xFF);
    // The erase and the programming took their time on the controller.
    EXPECT_GE(after - before, FlashModel::kEraseNs + FlashModel::kBurstNs + 5 * FlashModel::kQuadWordNs);
}

// 8192 / 128 gives 64 bursts with no remainder, plus one erase, and the next page's first byte
// stays erased.
TEST_F(FlashTest, WholePageProgramsInBursts) {
    std::vector<uint8_t> data(8192, 0x5A);
    on_board([&] { tavo_hal_flash_program_page(0, data.data(), 8192); });
    EXPECT_EQ(board().flash().operations.size(), 1u + 64u);
    EXPECT_EQ(board().flash().contents()[8191], 0x5A);
    EXPECT_EQ(board().flash().contents()[8192], 0xFF);
}

TEST_F(FlashTest, ControllerIsLockedAgainAfterEachOperation) {
    uint8_t byte = 0x42;
    on_board([&] { tavo_hal_flash_program_page(1, &byte, 1); });
    EXPECT_TRUE(board().flash().read(0x28, 4) & (1u << 31));
    // A second operation unlocks afresh: the key sequence was not left spent.
    on_board([&] { tavo_hal_flash_program_page(2, &byte, 1); });
    EXPECT_EQ(board().flash().contents()[2 * 8192], 0x42);
}

class FlashLengthDeathTest : public FlashTest, public testing::WithParamInterface<int> {};

TEST_P(FlashLengthDeathTest, BadLengthCrashesBeforeErasing) {
    // The threadsafe style runs the death test in a re-executed child rather than a plain fork of
    // this process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    board().flash().contents()[4 * 8192] = 0x00;
    int length = GetParam();
    // The crash report's hook tells how many operations the controller had been given by then.
    EXPECT_EXIT(on_board_then_exit([&] {
                    // The buffer is large enough for the longest length tried, so only the length
                    // check can fail.
                    static uint8_t data[8193];
                    tavo_hal_flash_program_page(4, data, uint16_t(length));
                }),
                testing::ExitedWithCode(2), "tavo_check failed(.|\\n)*flash operations: 0");
}

// 0 and 8193 sit just outside the accepted range of 1 to 8192; uint16_t holds both unchanged.
INSTANTIATE_TEST_SUITE_P(Lengths, FlashLengthDeathTest, testing::Values(0, 8193));

TEST_F(FlashTest, WordThatDoesNotProgramStaysErased) {
    // The model refuses to program the second quad word of page 5. Because program_page never
    // reads back, the call returns normally as long as no error flag is raised.
    board().flash().add_stuck_quad_word(0x08000000 + 5 * 8192 + 16);
    std::vector<uint8_t> data(32, 0x11);
    on_board([&] { tavo_hal_flash_program_page(5, data.data(), 32); });
    EXPECT_EQ(board().flash().contents()[5 * 8192], 0x11);
    EXPECT_EQ(board().flash().contents()[5 * 8192 + 16], 0xFF);
}

// Blocks are 0x80 bytes apart on this board's OTP area.
TEST_F(FlashTest, OtpBlockAddresses) {
    on_board([] {
        EXPECT_EQ(tavo_hal_flash_otp_get_block_address(TavoHalOtpBlockOtp1), 0x0BFA0000u);
        EXPECT_EQ(tavo_hal_flash_otp_get_block_address(TavoHalOtpBlockOtp2), 0x0BFA0080u);
        EXPECT_EQ(tavo_hal_flash_otp_get_block_address(TavoHalOtpBlockOtp3), 0x0BFA0100u);
        EXPECT_EQ(tavo_hal_flash_otp_get_block_address(TavoHalOtpBlockOtp4), 0x0BFA0180u);
    });
}

// The first run stops with a reset triggered by OBL_LAUNCH. The second run finds the option clear
// and returns from init without touching the option bytes.
TEST_F(FlashTest, OptionByteFixUpClearsThePullUpAndResets) {
    sim::BoardConfig config;
    config.option_pa15_pupen = true;
    rebuild(config);
    sim::RunResult result = on_board([] { tavo_hal_flash_init(); });
    EXPECT_EQ(result.reason, sim::StopReason::Reset);
    EXPECT_EQ(board().flash().optr() & (1u << 28), 0u);
    // With the bit clear, init leaves the option bytes alone.
    result = on_board([] { tavo_hal_flash_init(); });
    EXPECT_EQ(result.reason, sim::StopReason::Returned);
}

} // namespace
