// The chip models on the virtual board as the image reaches them: through registers and pins only.
#include "devices.h"
#include "scenario.h"

#include "board_fixture.h"
#include "regs/stm32u5.h"
#include "rule_case.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Nanoseconds per millisecond of virtual time.
constexpr uint64_t kMs = 1'000'000;

class DevicesTest : public sim::BoardFixture {
protected:
    // The cases drive the registers as the drivers do, after the start-up switched the bus clocks on.
    void SetUp() override {
        // Later register accesses in the cases assume the bus clocks are on, as after start-up.
        sim::BoardFixture::SetUp();
        sim::enable_bus_clocks(board());
    }
    std::unique_ptr<velmora_sim::BoardDevices> attach(const std::string& scenario_text = "{}") {
        std::string error;
        // A failed load is reported, but creation is still attempted and its result returned.
        EXPECT_TRUE(scenario_.load_text(scenario_text, &error)) << error;
        auto devices = velmora_sim::BoardDevices::create(board(), scenario_, &error);
        EXPECT_TRUE(devices) << error;
        return devices;
    }

    // USART2 at `baud` on the reset clock (4 MHz), 8N1, FIFO on.
    static void open_usart2(uint32_t baud) {
        USART2->CR1 = 0;
        // Rounds to the nearest divisor. At 115200: (4,000,000 + 57,600) / 115200 = 35.
        USART2->BRR = (4'000'000 + baud / 2) / baud;
        USART2->CR1 = USART_CR1_FIFOEN | USART_CR1_TE | USART_CR1_RE | USART_CR1_UE;
    }

    // What the MCU sees on USART2 while `ns` of virtual time pass.
    static std::string read_usart2_for(uint64_t ns) {
        std::string text;
        // Polls the receive FIFO every 20 µs of virtual time until `ns` have passed.
        uint64_t end = sim::now_ns() + ns;
        while(sim::now_ns() < end) {
            while(USART2->ISR & USART_ISR_RXNE) text += char(USART2->RDR & 0xFF);
            sim::consume_ns(20'000);
        }
        return text;
    }

    static void send_usart2(const std::string& text) {
        for(char c : text) {
            while(!(USART2->ISR & USART_ISR_TXE)) sim::consume_ns(10'000);
            USART2->TDR = uint8_t(c);
        }
    }

    // The SiWx917 reset sequence with both lines as push-pull outputs: PA4 reset, PC7 boot-select.
    // Returns what USART2 received meanwhile.
    static std::string reset_co_processor(bool boot_loader) {
        // Both pins are set high in BSRR before becoming outputs, so switching to output mode does
        // not drive them low.
        GPIOA->BSRR = 1u << 4;
        GPIOC->BSRR = 1u << 7;
        // MODER holds two bits per pin: bits 8–9 for PA4 and bits 14–15 for PC7. The value 01
        // makes the pin an output.
        GPIOA->MODER = (GPIOA->MODER & ~(3u << 8)) | (1u << 8);
        GPIOC->MODER = (GPIOC->MODER & ~(3u << 14)) | (1u << 14);
        // The upper half of BSRR resets pins. Boot-select is pulled low before reset is released,
        // so the co-processor samples it low.
        if(boot_loader) GPIOC->BSRR = 1u << (7 + 16);
        GPIOA->BSRR = 1u << (4 + 16);
        // Reset is held low for 20 ms.
        sim::consume_ns(20 * kMs);
        GPIOA->BSRR = 1u << 4;
        // The banner is read only on the boot-loader path; the firmware path says nothing.
        std::string heard = boot_loader ? read_usart2_for(150 * kMs) : "";
        GPIOA->MODER |= 3u << 8; // analog: released, the pull-up holds the line high
        GPIOC->MODER |= 3u << 14;
        return heard;
    }

    velmora_sim::Scenario scenario_;
};

TEST_F(DevicesTest, SiWx917BootLoaderAnswersOnUsart2AfterAResetWithBootSelectLow) {
    auto devices = attach();
    std::string banner, menu;
    on_board([&] {
        open_usart2(115200);
        banner = reset_co_processor(true);
        // "U" asks the boot loader for its menu.
        send_usart2("U");
        menu = read_usart2_for(200 * kMs);
    });
    EXPECT_NE(banner.find("Enter 'U'"), std::string::npos) << banner;
    EXPECT_NE(menu.find("Change UART Baud Rate"), std::string::npos) << menu;
    EXPECT_EQ(devices->siwx917().boot_loader_sessions(), 1u);
}

TEST_F(DevicesTest, SiWx917RunsItsFirmwareWhenBootSelectStaysHigh) {
    auto devices = attach();
    std::string heard;
    on_board([&] {
        open_usart2(115200);
        heard = reset_co_processor(false);
        heard += read_usart2_for(200 * kMs);
    });
    EXPECT_EQ(heard, "");
    EXPECT_EQ(devices->siwx917().firmware_boots(), 1u);
    EXPECT_EQ(devices->siwx917().boot_loader_sessions(), 0u);
}

TEST_F(DevicesTest, ScenarioSectionSetsTheBootLoaderRateSoA115200ReceiverReadsNoBanner) {
    // Both sides are at 115200 on the first reset, and the model talks at 57600. Only the second
    // reset, at 57600, hears the banner.
    auto devices = attach(R"({"siwx917": {"boot_baud": 57600}})");
    std::string at_115200, at_57600;
    on_board([&] {
        open_usart2(115200);
        at_115200 = reset_co_processor(true);
        open_usart2(57600);
        at_57600 = reset_co_processor(true);
    });
    EXPECT_EQ(at_115200.find("Enter 'U'"), std::string::npos);
    EXPECT_NE(at_57600.find("Enter 'U'"), std::string::npos) << at_57600;
}

TEST_F(DevicesTest, ChargerAnswersOnI2c1AndItsInterruptLineIsPC6) {
    auto devices = attach(R"({"charger": {"battery_mv": 3700}})");
    EXPECT_TRUE(devices->power().charger().i2c_start(false)); // present at its address
    devices->power().charger().i2c_stop();
    // Released, PC6 is either high or still in analog mode (mode 3).
    EXPECT_TRUE(board().gpio('C').level(6) || board().gpio('C').mode(6) == 3);
    devices->power().charger().on_int(false);
    // Offset 0x00 is MODER; clearing bits 12–13 makes PC6 an input. With the interrupt asserted
    // (on_int(false)), the charger holds it low.
    board().gpio('C').write(0x00, board().gpio('C').read(0x00, 4) & ~(3u << 12), 4); // PC6 input
    EXPECT_FALSE(board().gpio('C').level(6));
    devices->power().charger().on_int(true);
    // Offset 0x0C is PUPDR; 01 in bits 12–13 selects a pull-up, so the released line reads high.
    board().gpio('C').write(0x0C, (1u << 12), 4); // pull-up
    EXPECT_TRUE(board().gpio('C').level(6));
}

// velmora-sim ends the run at a system reset request and restarts the image at any other reset; the
// board tells them apart.
TEST_F(DevicesTest, SystemResetRequestAndOptionByteReloadAreToldApart) {
    board().backup_sram().contents()[0] = 0xA5;
    sim::RunResult result = on_board([] {
        // The reset request takes effect only together with the vector key.
        SCB->AIRCR = SCB_AIRCR_VECTKEY | SCB_AIRCR_SYSRESETREQ;
        sim::consume_ns(1000);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Reset);
    EXPECT_EQ(board().reset_cause(), sim::Board::ResetCause::SystemResetRequest);
    // A write without the key is ignored, as on the core.
    board().clear_reset_cause();
    result = on_board([] { SCB->AIRCR = SCB_AIRCR_SYSRESETREQ; });
    EXPECT_EQ(result.reason, sim::StopReason::Returned);
    EXPECT_EQ(board().reset_cause(), sim::Board::ResetCause::None);

    // Both key pairs are written in order: NSKEYR unlocks the flash controller, then OPTKEYR
    // unlocks option bytes. Only then is OBL_LAUNCH set.
    result = on_board([] {
        FLASH->NSKEYR = FLASH_KEY1;
        FLASH->NSKEYR = FLASH_KEY2;
        FLASH->OPTKEYR = FLASH_OPTKEY1;
        FLASH->OPTKEYR = FLASH_OPTKEY2;
        FLASH->NSCR |= FLASH_NSCR_OBL_LAUNCH;
        sim::consume_ns(1000);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Reset);
    EXPECT_EQ(board().reset_cause(), sim::Board::ResetCause::OptionByteLaunch);
    // A system reset keeps the backup domain; only a cold start loses it.
    board().system_reset();
    EXPECT_EQ(board().backup_sram().contents()[0], 0xA5);
    board().cold_start();
    // A cold start clears the backup domain, so the marker written before the first run is gone.
    EXPECT_NE(board().backup_sram().contents()[0], 0xA5);
}

// A scenario text, and a piece of text the error message must contain.
struct BadScenario {
    const char* text;
    const char* error_part;
};

class BadScenarioTest : public testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarioTest, IsRefusedWithAReason) {
    velmora_sim::Scenario scenario;
    std::string error;
    // A scenario can be refused at any of three stages: parsing, the board section, or device
    // creation. The case passes if any stage fails and the error names the part.
    bool loaded = scenario.load_text(GetParam().text, &error);
    if(loaded) {
        sim::BoardConfig config;
        loaded = scenario.apply_board(&config, &error);
        if(loaded) {
            // The core is reset before a board is built for device creation.
            sim::reset();
            sim::Board board(config);
            loaded = velmora_sim::BoardDevices::create(board, scenario, &error) != nullptr;
        }
    }
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
}

// The cases cover: a misspelt section name; an unaligned flash word; an address beyond the default
// flash; bits given without an address; zero bits; a bad hex digit; a non-numeric baud rate; and
// invalid JSON.
INSTANTIATE_TEST_SUITE_P(Cases, BadScenarioTest,
                         testing::Values(BadScenario{"[1, 2]", "object"}, BadScenario{"{\"sivx917\": {}}", "sivx917"},
                                         BadScenario{"{\"board\": {\"pa15\": true}}", "board.pa15"},
                                         BadScenario{"{\"board\": {\"flash_size_kib\": 70000}}", "flash_size_kib"},
                                         BadScenario{"{\"board\": {\"flash_stuck_word\": {\"address\": \"0x08000002\"}}}",
                                                     "flash_stuck_word"},
                                         BadScenario{"{\"board\": {\"flash_stuck_word\": {\"address\": \"0x08200000\"}}}",
                                                     "outside the flash"},
                                         BadScenario{"{\"board\": {\"flash_stuck_word\": {\"bits\": 1}}}", "flash_stuck_word"},
                                         BadScenario{"{\"board\": {\"flash_stuck_word\": {\"address\": 134217728, \"bits\": 0}}}",
                                                     "flash_stuck_word"},
                                         BadScenario{"{\"board\": {\"flash_stuck_word\": {\"address\": \"0x8000000z\"}}}",
                                                     "flash_stuck_word"},
                                         BadScenario{"{\"siwx917\": {\"boot_baud\": \"fast\"}}", "siwx917"},
                                         BadScenario{"{not json", "JSON"}));

TEST_F(DevicesTest, BoardSectionSetsTheOptionByteAndFlashSize) {
    velmora_sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.load_text(R"({"board": {"pa15_pupen": true, "flash_size_kib": 1024}})", &error)) << error;
    sim::BoardConfig config;
    ASSERT_TRUE(scenario.apply_board(&config, &error)) << error;
    EXPECT_TRUE(config.option_pa15_pupen);
    // The size is stored as the KiB count given in the section.
    EXPECT_EQ(config.flash_size_word, 1024);
}

// The stuck word is checked against the flash size wherever the size stands in the section.
TEST_F(DevicesTest, BoardSectionNamesAFlashWordWithStuckBits) {
    velmora_sim::Scenario scenario;
    std::string error;
    // 0x08000000 + 4096 × 1024 − 4 = 0x083FFFFC, the last word of a 4 MiB flash. It is accepted
    // even though flash_size_kib comes later in the section.
    ASSERT_TRUE(scenario.load_text(R"({"board": {"flash_stuck_word": {"address": "0x083FFFFC", "bits": "0x100"},
                                                 "flash_size_kib": 4096}})",
                                   &error))
        << error;
    sim::BoardConfig config;
    ASSERT_TRUE(scenario.apply_board(&config, &error)) << error;
    ASSERT_EQ(config.flash_stuck_bits.size(), 1u);
    EXPECT_EQ(config.flash_stuck_bits[0].address, 0x083FFFFCu);
    EXPECT_EQ(config.flash_stuck_bits[0].mask, 0x100u);

    // A decimal address is accepted: 134250496 reads as 0x08008000. When bits are left out, the
    // whole word (mask 0xFFFFFFFF) is stuck.
    ASSERT_TRUE(scenario.load_text(R"({"board": {"flash_stuck_word": {"address": 134250496}}})", &error)) << error;
    sim::BoardConfig whole;
    ASSERT_TRUE(scenario.apply_board(&whole, &error)) << error;
    ASSERT_EQ(whole.flash_stuck_bits.size(), 1u);
    EXPECT_EQ(whole.flash_stuck_bits[0].address, 0x08008000u);
    EXPECT_EQ(whole.flash_stuck_bits[0].mask, 0xFFFFFFFFu);
}

TEST_F(DevicesTest, DumpWritesBackupSramAndOtpAndOnlyTheSlotsThatHoldAnImage) {
    sim::BoardConfig config;
    // Only the first two OTP bytes are set; the expectation below reads the third as 0xFF.
    config.otp[0] = 0x13;
    config.otp[1] = 0x37;
    rebuild(config);
    board().backup_sram().contents()[0] = 0x05;
    auto devices = attach();
    // The process id keeps concurrent runs out of each other's directories.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(devices->dump(dir.string(), &error)) << error;
    auto read = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string otp = read("otp.bin"), sram = read("backup_sram.bin");
    EXPECT_EQ(otp.size(), 512u);
    EXPECT_EQ(otp.substr(0, 3), std::string("\x13\x37\xFF"));
    EXPECT_EQ(sram.size(), board().backup_sram().contents().size());
    EXPECT_EQ(sram[0], 0x05);
    // A freshly attached SiWx917 holds no slot images, so neither file is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "siwx917_radio_stack.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "siwx917_application.bin"));
    std::filesystem::remove_all(dir);
}

} // namespace
