// Identity, persistent record, SiWx917 reset and RTC on the virtual board.
#include "tavo_hal_nvm.h"
#include "tavo_hal_power.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"
#include "tavo_hal_version.h"

#include "board_fixture.h"

#include <cstring>
#include <vector>

namespace {

class IdentityTest : public sim::BoardFixture {
protected:
    // Fills the first OTP block: the magic low byte first (0x3713 gives bytes 0x13, 0x37), the
    // block number at byte 2, an eight-character model code at bytes 14 to 21 and the hardware
    // target at byte 23. It then rebuilds the board so the firmware reads these bytes.
    void put_otp1(uint16_t magic, uint8_t block, uint8_t target) {
        sim::BoardConfig config;
        config.otp[0] = uint8_t(magic);
        config.otp[1] = uint8_t(magic >> 8);
        config.otp[2] = block;
        std::memcpy(&config.otp[14], "VLM-0042", 8);
        config.otp[23] = target;
        rebuild(config);
    }
};

struct OtpCase {
    uint16_t magic;
    uint8_t block;
    bool valid;
};

class OtpValidityTest : public IdentityTest, public testing::WithParamInterface<OtpCase> {};

// The model code reads back from OTP when the block is valid and as "Unknown" otherwise, so both
// checks follow the same validity.
TEST_P(OtpValidityTest, BlockIsValidOnlyWithMagicAndItsOwnNumber) {
    put_otp1(GetParam().magic, GetParam().block, 9);
    bool valid = false;
    std::string model;
    on_board([&] {
        tavo_hal_version_init();
        valid = tavo_hal_version_is_otp_valid(TavoHalOtpBlockOtp1);
        model = tavo_hal_version_get_model_code();
    });
    EXPECT_EQ(valid, GetParam().valid);
    EXPECT_EQ(model, GetParam().valid ? "VLM-0042" : "Unknown");
}

// Only magic 0x3713 together with block number 1 counts as valid. The right magic with block 2,
// the wrong magic with block 1, and an all-ones block each fail.
INSTANTIATE_TEST_SUITE_P(Cases, OtpValidityTest,
                         testing::Values(OtpCase{0x3713, 1, true}, OtpCase{0x3713, 2, false},
                                         OtpCase{0x3712, 1, false}, OtpCase{0xFFFF, 0xFF, false}));

// Target 42 comes from a valid OTP block. After rebuilding with a default config, the target falls
// back to the build's TAVO_HAL_DEVICE_HW_TARGET. The USB MAC starts with three fixed bytes, and
// its fourth byte is the first byte of the flash unique ID.
TEST_F(IdentityTest, HardwareTargetComesFromOtpOrTheBuild) {
    uint8_t from_otp = 0, fallback = 0;
    put_otp1(0x3713, 1, 42);
    on_board([&] {
        tavo_hal_version_init();
        from_otp = tavo_hal_version_get_hw_target();
    });
    rebuild(sim::BoardConfig());
    const uint8_t* mac = nullptr;
    std::vector<uint8_t> mac_bytes;
    on_board([&] {
        tavo_hal_version_init();
        fallback = tavo_hal_version_get_hw_target();
        mac = tavo_hal_version_get_usb_mac();
        mac_bytes.assign(mac, mac + 6);
        EXPECT_TRUE(tavo_hal_version_check_target_match());
    });
    EXPECT_EQ(from_otp, 42);
    EXPECT_EQ(fallback, TAVO_HAL_DEVICE_HW_TARGET);
    EXPECT_EQ(mac_bytes[0], 0x0C);
    EXPECT_EQ(mac_bytes[1], 0xFA);
    EXPECT_EQ(mac_bytes[2], 0x22);
    EXPECT_EQ(mac_bytes[3], board().flash().uid()[0]);
}

// The first boot reads Normal, and then Update and a flag are stored. A system reset keeps both,
// while a cold start restores Normal and clears the flag.
TEST_F(IdentityTest, ColdStartResetsThePersistentRecordAndResetKeepsIt) {
    TavoHalNvmBootMode mode = TavoHalNvmBootModeUpdate;
    on_board([&] {
        tavo_hal_nvm_init_early();
        mode = tavo_hal_nvm_get_boot_mode();
        tavo_hal_nvm_set_boot_mode(TavoHalNvmBootModeUpdate);
        tavo_hal_nvm_set_flag(TavoHalNvmFlagDetailedFilename);
    });
    EXPECT_EQ(mode, TavoHalNvmBootModeNormal);

    board().system_reset();
    bool flag = false;
    on_board([&] {
        tavo_hal_nvm_init_early();
        mode = tavo_hal_nvm_get_boot_mode();
        flag = tavo_hal_nvm_is_flag_set(TavoHalNvmFlagDetailedFilename);
    });
    EXPECT_EQ(mode, TavoHalNvmBootModeUpdate);
    EXPECT_TRUE(flag);

    board().cold_start();
    on_board([&] {
        tavo_hal_nvm_init_early();
        mode = tavo_hal_nvm_get_boot_mode();
        flag = tavo_hal_nvm_is_flag_set(TavoHalNvmFlagDetailedFilename);
    });
    EXPECT_EQ(mode, TavoHalNvmBootModeNormal);
    EXPECT_FALSE(flag);
}

class Reset917Test : public IdentityTest, public testing::WithParamInterface<bool> {};

TEST_P(Reset917Test, TimingAndBootSelect) {
    bool to_dfu = GetParam();
    std::vector<std::pair<uint64_t, sim::PinDrive>> boot_select, reset_line;
    board().gpio('C').watch(7, [&](sim::PinDrive d) { boot_select.push_back({sim::now_ns(), d}); });
    board().gpio('A').watch(4, [&](sim::PinDrive d) { reset_line.push_back({sim::now_ns(), d}); });
    uint64_t start = 0, end = 0;
    on_board([&] {
        tavo_hal_resources_init_early();
        start = sim::now_ns();
        tavo_hal_power_reset_917(to_dfu);
        end = sim::now_ns();
    });
    // The DFU path takes 170 ms and a plain reset 20 ms, and each must finish within 0.5 ms beyond
    // that.
    uint64_t expected_ms = to_dfu ? 170 : 20;
    EXPECT_GE(end - start, expected_ms * 1'000'000);
    EXPECT_LT(end - start, expected_ms * 1'000'000 + 500'000);
    bool went_low = false;
    for(auto& e : boot_select) went_low = went_low || e.second == sim::PinDrive::Low;
    EXPECT_EQ(went_low, to_dfu);
    // The reset pulse is low for 20 ms, and both lines end released.
    ASSERT_GE(reset_line.size(), 3u);
    EXPECT_EQ(reset_line[1].second, sim::PinDrive::Low);
    EXPECT_EQ(reset_line[2].second, sim::PinDrive::High);
    EXPECT_GE(reset_line[2].first - reset_line[1].first, 20'000'000u);
    EXPECT_EQ(reset_line.back().second, sim::PinDrive::HighZ);
    EXPECT_EQ(boot_select.back().second, sim::PinDrive::HighZ);
}

INSTANTIATE_TEST_SUITE_P(Modes, Reset917Test, testing::Bool());

// A cold start sets the clock to a fixed default, checked field by field with the weekday
// included. A value written afterwards must still read back after a system reset, which runs both
// init calls again.
TEST_F(IdentityTest, ColdStartSetsTheClockTo2025AndResetKeepsItRunning) {
    DateTime now = {};
    on_board([&] {
        tavo_hal_rtc_init_early();
        tavo_hal_rtc_init();
        tavo_hal_rtc_get_datetime(&now);
    });
    EXPECT_EQ(now.year, 2025);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.weekday, 3);

    // A later time set by the image survives a system reset.
    on_board([&] {
        // Only the hour, minute and year fields are checked after the reset.
        DateTime later = {10, 30, 0, 0, 5, 6, 2026, 5};
        tavo_hal_rtc_set_datetime(&later);
    });
    board().system_reset();
    on_board([&] {
        tavo_hal_rtc_init_early();
        tavo_hal_rtc_init();
        tavo_hal_rtc_get_datetime(&now);
    });
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.hour, 10);
    EXPECT_EQ(now.minute, 30);
}

} // namespace
