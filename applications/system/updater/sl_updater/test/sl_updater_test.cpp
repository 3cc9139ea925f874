// SiWx917 boot-loader sessions on the kernel, against the SiWx917 model on the virtual board's USART2
// (or a scripted peer where the test needs to shape the boot loader's output itself).
#include "sl_updater_fixture.h"

#include "siwx917_model.h"
#include "sl_updater_i.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::siwx917::ImageType;
using sim::siwx917::kSecond;
using sim::siwx917::Mode;

constexpr uint64_t kMs = 1'000'000;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class SlUpdaterSession : public SlUpdaterFixture {
protected:
    // One run of the session; the log and the result are kept.
    bool run_once(const char* path, bool stack, uint8_t install_timeout = 15, uint8_t throttle = 0) {
        bool result = false;
        last_run_ = run([&](SlUpdater* updater) {
            result = sl_updater_run(updater, path, stack, install_timeout, throttle);
            end_ns_ = sim::now_ns();
        });
        EXPECT_EQ(last_run_.result.reason, sim::StopReason::Returned) << last_run_.log;
        return result;
    }
    bool logged(const std::string& text) const { return last_run_.log.find(text) != std::string::npos; }
    // The SiWx917 left running its firmware, with the boot-select line released.
    void expect_back_in_normal_operation() {
        EXPECT_EQ(model().mode(), Mode::Firmware);
        EXPECT_GE(model().firmware_boots(), 1u);
        EXPECT_EQ(board().gpio('A').drive(4), sim::PinDrive::HighZ);
        EXPECT_EQ(board().gpio('C').drive(7), sim::PinDrive::HighZ);
    }
    std::vector<SlProgress> of_phase(SlUpdaterProgressPhase phase) const {
        std::vector<SlProgress> out;
        for(const SlProgress& p : progress) {
            if(p.phase == phase) out.push_back(p);
        }
        return out;
    }

    CoreRun last_run_;
    uint64_t end_ns_ = 0; // when the last run returned
};

TEST_F(SlUpdaterSession, RadioStackAtFullSpeedArrivesByteIdentical) {
    in_fresh_image([&] {
        std::vector<uint8_t> image = sl_random_bytes(50'000, 7);
        put_file("nwp.rps", image);
        ASSERT_TRUE(run_once("/ext/nwp.rps", true)) << last_run_.log;

        std::vector<uint8_t> answers = menu_answers();
        ASSERT_GE(answers.size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(answers.begin(), answers.begin() + 5),
                  (std::vector<uint8_t>{0x00, 'U', 'b', '4', 'U'}));
        size_t i = 5;
        while(i < answers.size() && answers[i] == 'U') i++;
        EXPECT_GT(i, 5u) << "at least one new leader after the rate change";
        EXPECT_EQ(std::vector<uint8_t>(answers.begin() + long(i), answers.end()), (std::vector<uint8_t>{'B', '0'}));

        ASSERT_NE(model().slot_image(ImageType::RadioStack, 0), nullptr);
        EXPECT_TRUE(*model().slot_image(ImageType::RadioStack, 0) == image);
        EXPECT_EQ(model().application_image(), nullptr);
        EXPECT_TRUE(logged("Reference baud set 9")) << last_run_.log; // 921600 as the divider allows
        EXPECT_TRUE(logged("Baud rate auto set"));
        EXPECT_TRUE(logged("BL baud rate set to 921600"));
        EXPECT_TRUE(logged("Kermit upload complete"));
        EXPECT_TRUE(logged("Install success"));
        expect_back_in_normal_operation();

        // Upload progress climbs to the end of the file, then the install phase starts at 0.
        std::vector<SlProgress> upload = of_phase(SL_UPDATER_PROGRESS_PHASE_UPLOADING);
        ASSERT_FALSE(upload.empty());
        for(size_t k = 1; k < upload.size(); k++) EXPECT_GE(upload[k].percent, upload[k - 1].percent);
        EXPECT_EQ(upload.back().percent, 99); // position × 100 / (size + 1)
        std::vector<SlProgress> install = of_phase(SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL);
        ASSERT_FALSE(install.empty());
        EXPECT_EQ(install.front().percent, 0);
    });
}

// The type and slot answers, and the prompts that ask for them, per image kind and throttle row.
struct ImageCase {
    bool stack;
    uint8_t throttle;
    char type, slot, rate;
    uint32_t baud;
};

class SlUpdaterImages : public SlUpdaterSession, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(SlUpdaterImages, AnswersAndStoredImage) {
    in_fresh_image([&] {
        const ImageCase& c = GetParam();
        std::vector<uint8_t> image = sl_random_bytes(9'100, c.throttle + 11);
        put_file("image.rps", image);
        ASSERT_TRUE(run_once("/ext/image.rps", c.stack, 15, c.throttle)) << last_run_.log;
        std::vector<uint8_t> answers = menu_answers();
        ASSERT_GE(answers.size(), 4u);
        EXPECT_EQ(answers[3], uint8_t(c.rate));
        EXPECT_EQ(answers[answers.size() - 2], uint8_t(c.type));
        EXPECT_EQ(answers.back(), uint8_t(c.slot));
        const sim::siwx917::Bytes* stored =
            model().slot_image(c.stack ? ImageType::RadioStack : ImageType::Application, uint8_t(c.slot - '0'));
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(*stored == image);
        EXPECT_EQ(model().baud_rate(), 115200u) << "rebooted into its firmware";
        EXPECT_TRUE(logged("BL baud rate set to " + std::to_string(c.baud)));
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, SlUpdaterImages,
                         ::testing::Values(ImageCase{true, 0, 'B', '0', '4', 921600},
                                           ImageCase{false, 0, '4', '1', '4', 921600},
                                           ImageCase{false, 1, '4', '1', '3', 460800},
                                           ImageCase{true, 2, 'B', '0', '2', 230400},
                                           ImageCase{false, 3, '4', '1', '5', 115200}));

TEST_F(SlUpdaterSession, MissingImageFailsWithoutTouchingTheCoProcessor) {
    in_fresh_image([&] {
        EXPECT_FALSE(run_once("/ext/none.rps", true));
        EXPECT_TRUE(logged("Failed to open firmware file"));
        EXPECT_TRUE(mcu_tx.empty());
        EXPECT_EQ(model().boot_loader_sessions(), 0u);
    });
}

// The storage fails from the third chunk of the image on: the transfer must fail rather than end
// early as if the file were complete, and the co-processor must not install what it got.
TEST_F(SlUpdaterSession, AReadErrorInTheMiddleOfTheImageFailsTheTransfer) {
    in_fresh_image([&] {
        put_file("nwp.rps", sl_random_bytes(50'000, 9));
        // The open, then a read, a position and a size request per chunk for two chunks.
        storage_host_fail_after(storage_, 7);
        EXPECT_FALSE(run_once("/ext/nwp.rps", true));
        storage_host_fail_after(storage_, -1);
        EXPECT_TRUE(logged("Image read failed")) << last_run_.log;
        EXPECT_FALSE(logged("Kermit upload complete"));
        EXPECT_EQ(model().slot_image(ImageType::RadioStack, 0), nullptr);
        expect_back_in_normal_operation();
    });
}

TEST_F(SlUpdaterSession, ThreeSecondsOfSilenceFailWithWatchdogExpired) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        config.faults.silent_after_bytes = 2; // hears 0x00 and the leader, then says nothing more
        attach_model(config);
        put_file("fw.rps", bytes("firmware"));
        EXPECT_FALSE(run_once("/ext/fw.rps", false));
        EXPECT_TRUE(logged("Watchdog expired"));
        EXPECT_TRUE(logged("Stopping event loop, state: 1"));
        ASSERT_EQ(menu_answers(), (std::vector<uint8_t>{0x00, 'U'}));
        // The watchdog counts from the last chunk handled, which the leader answered; the 20 ms reset
        // into normal operation follows.
        uint64_t silence = end_ns_ - mcu_tx.back().at_ns;
        EXPECT_GE(silence, 3 * kSecond + 19 * kMs);
        EXPECT_LT(silence, 3 * kSecond + 40 * kMs);
        expect_back_in_normal_operation();
    });
}

TEST_F(SlUpdaterSession, InstallProgressRisesOverTheTimeoutAfterThreeSilentSeconds) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        config.faults.slow_install_ns = 60 * kSecond;
        attach_model(config);
        put_file("fw.rps", sl_random_bytes(3000, 3));
        EXPECT_FALSE(run_once("/ext/fw.rps", false, 15));
        EXPECT_TRUE(logged("Setting install timeout to 15 seconds")) << last_run_.log;
        EXPECT_TRUE(logged("Watchdog expired"));
        EXPECT_TRUE(logged("Stopping event loop, state: 9"));

        std::vector<SlProgress> install = of_phase(SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL);
        ASSERT_GT(install.size(), 100u);
        uint64_t upload_done = install.front().at_ns;
        EXPECT_EQ(install.front().percent, 0);
        for(size_t k = 1; k < install.size(); k++) {
            EXPECT_GE(install[k].percent, install[k - 1].percent) << k;
            EXPECT_GE(install[k].at_ns, upload_done + 3 * kSecond);
        }
        // Tick reports start right after the first 3 silent seconds and end just before 15 more.
        EXPECT_LE(install[1].at_ns, upload_done + 3 * kSecond + 100 * kMs);
        EXPECT_LE(install[1].percent, 1);
        EXPECT_GE(install.back().percent, 99);
        EXPECT_GE(install.back().at_ns, upload_done + 18 * kSecond - 100 * kMs);
        EXPECT_LE(install.back().at_ns, upload_done + 18 * kSecond);
        expect_back_in_normal_operation();
    });
}

TEST_F(SlUpdaterSession, InstallWithinTheTimeoutSucceeds) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        config.install_ns = 10 * kSecond; // longer than the 3 s watchdog, shorter than 3 + 15 s
        attach_model(config);
        std::vector<uint8_t> image = sl_random_bytes(5000, 5);
        put_file("fw.rps", image);
        EXPECT_TRUE(run_once("/ext/fw.rps", false, 15)) << last_run_.log;
        ASSERT_NE(model().application_image(), nullptr);
        EXPECT_TRUE(*model().application_image() == image);
        std::vector<SlProgress> install = of_phase(SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL);
        ASSERT_FALSE(install.empty());
        EXPECT_NEAR(install.back().percent, 46, 2); // 7 of the 15 seconds
    });
}

// Injected faults: each ends the session with the failure it names, and the SiWx917 runs its firmware.
struct FaultCase {
    const char* name;
    std::function<void(sim::siwx917::Faults&)> set;
    std::vector<const char*> logs;
    int stop_state;
};

class SlUpdaterFaults : public SlUpdaterSession, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SlUpdaterFaults, EndsTheSessionWithTheNamedFailure) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        GetParam().set(config.faults);
        attach_model(config);
        put_file("fw.rps", sl_random_bytes(20'000, 9));
        EXPECT_FALSE(run_once("/ext/fw.rps", true));
        for(const char* text : GetParam().logs) EXPECT_TRUE(logged(text)) << text << "\n" << last_run_.log;
        EXPECT_TRUE(logged("Stopping event loop, state: " + std::to_string(GetParam().stop_state))) << last_run_.log;
        EXPECT_EQ(model().installs_succeeded(), 0u);
        expect_back_in_normal_operation();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SlUpdaterFaults,
    ::testing::Values(
        FaultCase{"NakAtData", [](sim::siwx917::Faults& f) { f.nak_at_packet = 3; },
                  {"NAK received", "Kermit error"}, 8},
        FaultCase{"NakAtSendInit", [](sim::siwx917::Faults& f) { f.nak_at_packet = 0; },
                  {"NAK received", "Kermit error"}, 8},
        FaultCase{"WrongSequence", [](sim::siwx917::Faults& f) { f.wrong_seq_at_packet = 2; },
                  {"Broken sequencing", "Kermit error"}, 8},
        FaultCase{"SilentDuringTransfer", [](sim::siwx917::Faults& f) { f.silent_after_bytes = 6000; },
                  {"Watchdog expired"}, 8},
        FaultCase{"InstallFails", [](sim::siwx917::Faults& f) { f.install_fails = true; }, {"Install failed"}, 11},
        FaultCase{"InstallSlowerThanTimeout", [](sim::siwx917::Faults& f) { f.slow_install_ns = 40 * kSecond; },
                  {"Setting install timeout to 15 seconds", "Watchdog expired"}, 9}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Noise between packets is outside any packet: the sender skips it and the transfer completes.
TEST_F(SlUpdaterSession, GarbageBetweenPacketsIsSkipped) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        config.faults.garbage_before_packet = 2;
        attach_model(config);
        std::vector<uint8_t> image = sl_random_bytes(20'000, 10);
        put_file("fw.rps", image);
        EXPECT_TRUE(run_once("/ext/fw.rps", true)) << last_run_.log;
        ASSERT_NE(model().radio_stack_image(), nullptr);
        EXPECT_TRUE(*model().radio_stack_image() == image);
    });
}

// The stage worker's retry loop: the same object, three runs at throttle 0, 1, 2.
TEST_F(SlUpdaterSession, FailsTwiceThenSucceedsFromTheCaller) {
    in_fresh_image([&] {
        sim::siwx917::Config config;
        config.faults.nak_at_packet = 2;
        config.faults.faulty_sessions = 2;
        attach_model(config);
        std::vector<uint8_t> image = sl_random_bytes(12'345, 12);
        put_file("fw.rps", image);
        std::vector<bool> results;
        last_run_ = run([&](SlUpdater* updater) {
            for(uint8_t throttle = 0; throttle < 3; throttle++) {
                bool ok = sl_updater_run(updater, "/ext/fw.rps", false, 15, throttle);
                results.push_back(ok);
                if(ok) break;
            }
        });
        ASSERT_EQ(last_run_.result.reason, sim::StopReason::Returned) << last_run_.log;
        EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
        EXPECT_EQ(model().boot_loader_sessions(), 3u);
        ASSERT_NE(model().application_image(), nullptr);
        EXPECT_TRUE(*model().application_image() == image);
        EXPECT_TRUE(logged("BL baud rate set to 230400"));
        expect_back_in_normal_operation();
    });
}

// A scripted boot loader, for output the model does not produce: prompts in pieces and several
// prompts in one chunk.
class SlUpdaterScripted : public SlUpdaterSession {
protected:
    void SetUp() override {
        SlUpdaterSession::SetUp();
        detach_model();
        put_file("fw.rps", bytes("x"));
        on_mcu_byte = [this](uint8_t byte, uint32_t) {
            if(byte == 0x00) on_start();
            if(byte == 'U') on_leader();
        };
        // Released from reset with boot-select low: the MCU is still in its settling delay, so what the
        // boot loader prints now reaches the session as one chunk.
        board().gpio('A').watch(4, [this](sim::PinDrive drive) {
            bool released = drive != sim::PinDrive::Low;
            if(released && reset_low_ && board().gpio('C').drive(7) == sim::PinDrive::Low) on_boot();
            reset_low_ = !released;
        });
    }
    bool reset_low_ = false;
    std::function<void()> on_boot = [] {};
    std::function<void()> on_start = [] {};
    std::function<void()> on_leader = [] {};
    size_t count_sent(uint8_t byte) const {
        size_t n = 0;
        for(const SlLineByte& b : mcu_tx) n += b.byte == byte;
        return n;
    }
};

TEST_F(SlUpdaterScripted, PromptSplitAcrossChunksStillMatches) {
    in_fresh_image([&] {
        uint64_t second_piece_ns = 0;
        on_start = [&] {
            peer_send("\r\nEnt");
            sim::schedule_in(1 * kSecond, [&] { peer_send("er '"); });
            sim::schedule_in(2 * kSecond, [&] {
                second_piece_ns = sim::now_ns();
                peer_send("U'\r\n");
            });
        };
        on_leader = [&] {
            peer_send("\r\nB Burn NWP Firmware\r\nb Change UART Ba");
            sim::schedule_in(500 * kMs, [&] { peer_send("ud Rate\r\n"); });
        };
        EXPECT_FALSE(run_once("/ext/fw.rps", true));
        std::vector<uint8_t> answers = menu_answers();
        EXPECT_EQ(answers, (std::vector<uint8_t>{0x00, 'U', 'b'}));
        ASSERT_GE(mcu_tx.size(), 2u);
        EXPECT_GT(mcu_tx[1].at_ns, second_piece_ns);
        EXPECT_TRUE(logged("Stopping event loop, state: 2")); // then silence while waiting for the rate list
    });
}

TEST_F(SlUpdaterScripted, TextAfterAMatchedPromptInTheSameChunkIsDropped) {
    in_fresh_image([&] {
        on_boot = [&] { peer_send("\r\nEnter 'U'\r\nb Change UART Baud Rate\r\n"); };
        EXPECT_FALSE(run_once("/ext/fw.rps", true));
        EXPECT_EQ(count_sent('b'), 0u);
        EXPECT_TRUE(logged("Watchdog expired"));
        EXPECT_TRUE(logged("Stopping event loop, state: 1"));
    });
}

TEST_F(SlUpdaterScripted, NulBytesDoNotHidePrompts) {
    in_fresh_image([&] {
        on_start = [&] { peer_send(std::string("\r\n\0\0Enter 'U'\r\n", 15)); };
        EXPECT_FALSE(run_once("/ext/fw.rps", true));
        EXPECT_EQ(count_sent('U'), 1u);
    });
}

} // namespace
