// The back display service on the kernel and the virtual board: the SSD1320 model on SPI1 with its
// frame-sync line on PC5, what reaches the panel memory and when.
#include "back_display.h"
#include "back_display_i.h"
#include "display_brightness_setting.h"

#include "board.h"
#include "display_attach.h"
#include "kernel_fixture.h"
#include "sim_core.h"
#include "ssd1320_model.h"

#include "FreeRTOS.h"
#include "task.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"
#include "tavo_hal.h"
#include "tavo_hal_test_support.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_spi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" void EXTI5_IRQHandler(void);

namespace {

constexpr int kExti5Irq = 16;
int stored_brightness = DISPLAY_BRIGHTNESS_SETTING_AUTO;
std::vector<int> saved_brightness;

} // namespace

// The stored setting without a storage service: the test decides what the file holds.
extern "C" int display_brightness_setting_load(void) {
    return stored_brightness;
}
extern "C" void display_brightness_setting_save(int brightness) {
    saved_brightness.push_back(brightness);
}

namespace {

// An L8 frame of one grey value with a marker pixel that tells frames apart.
std::vector<uint8_t> frame(uint8_t grey, unsigned marker_x) {
    std::vector<uint8_t> f(BACK_DISPLAY_L8_SIZE, grey);
    f[marker_x] = 0xF0;
    return f;
}

// Every scenario runs in a process of its own: the hardware layer keeps pin callbacks and bus state
// for the life of the process, as it does on the device for the life of the image.
class BackDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        sim::reset();
        board_ = std::make_unique<sim::Board>();
        panel_ = std::make_unique<sim::Ssd1320Model>();
    }
    void TearDown() override {
        sim::reset();
        attachment_.reset();
        panel_.reset();
        board_.reset();
    }

    // Boots the hardware layer, starts "BackDisplaySrv" and runs `body` once "back_display" exists.
    CoreRun run(const std::function<void(BackDisplaySrv*)>& body) {
        return core_run(
            [&] {
                tavo_hal_init_early();
                tavo_hal_clock_init();
                tavo_hal_spi_init();
                TavoThread* service = tavo_thread_alloc_service("BackDisplaySrv", 4096, back_display_srv, nullptr);
                tavo_thread_start(service);
                body(static_cast<BackDisplaySrv*>(tavo_record_open(RECORD_BACK_DISPLAY)));
            },
            [this] {
                // Power-on: the panel's refresh clock starts with the run.
                attachment_ = std::make_unique<sim::Ssd1320Attachment>(*board_, *panel_);
                sim::nvic_set_handler(kExti5Irq, EXTI5_IRQHandler);
            });
    }

    void in_fresh_process(const std::function<void()>& scenario) { in_fresh_image(scenario); }

    // The panel memory as the glass shows it, back in L8's top four bits.
    std::vector<uint8_t> panel_levels() const { return panel_->levels(); }

    static std::vector<uint8_t> expected_levels(const std::vector<uint8_t>& l8) {
        std::vector<uint8_t> levels(l8.size());
        for(size_t i = 0; i < l8.size(); i++) levels[i] = l8[i] >> 4;
        return levels;
    }

    std::unique_ptr<sim::Board> board_;
    std::unique_ptr<sim::Ssd1320Model> panel_;
    std::unique_ptr<sim::Ssd1320Attachment> attachment_;
};

TEST_F(BackDisplayTest, TwoDrawsBeforeOneFrameSyncEdgeWriteOnlyTheSecondAndIdleEdgesWriteNothing) {
    in_fresh_process([&] {
        const std::vector<uint8_t> first = frame(0x30, 3), second = frame(0xA0, 7);
        uint64_t bytes_at_start = 0, bytes_after_draws = 0, bytes_after_idle = 0;
        uint64_t pulses_before = 0, pulses_at_write = 0;
        CoreRun r = run([&](BackDisplaySrv* srv) {
            // Right after an edge, so that a whole refresh period lies ahead of the two draws.
            const uint64_t pulses = attachment_->fr_pulses();
            while(attachment_->fr_pulses() == pulses) tavo_delay_ms(1);
            bytes_at_start = panel_->data_bytes();
            pulses_before = attachment_->fr_pulses();
            back_display_draw(srv, first.data());
            back_display_draw(srv, second.data());
            EXPECT_EQ(panel_->data_bytes(), bytes_at_start) << "written before the frame-sync edge";
            while(panel_->data_bytes() == bytes_at_start) tavo_delay_ms(1);
            pulses_at_write = attachment_->fr_pulses();
            bytes_after_draws = panel_->data_bytes();
            tavo_delay_ms(100); // about a dozen more edges without a new frame
            bytes_after_idle = panel_->data_bytes();
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(pulses_at_write, pulses_before + 1);
        EXPECT_EQ(bytes_after_draws - bytes_at_start, BACK_DISPLAY_PACKED_SIZE);
        EXPECT_EQ(bytes_after_idle, bytes_after_draws);
        EXPECT_EQ(panel_levels(), expected_levels(second));
    });
}

struct ContrastCase {
    int stored;
    uint8_t contrast;
};

class BackDisplayContrastTest : public BackDisplayTest, public ::testing::WithParamInterface<ContrastCase> {};

TEST_P(BackDisplayContrastTest, StoredBrightnessSetsThePanelContrastAtStart) {
    in_fresh_process([&] {
        stored_brightness = GetParam().stored;
        CoreRun r = run([](BackDisplaySrv*) {});
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(panel_->contrast(), GetParam().contrast);
        EXPECT_TRUE(panel_->display_on());
        EXPECT_TRUE(panel_->supply_on());
    });
}

INSTANTIATE_TEST_SUITE_P(Settings, BackDisplayContrastTest,
                         ::testing::Values(ContrastCase{DISPLAY_BRIGHTNESS_SETTING_AUTO, 7}, ContrastCase{0, 1},
                                           ContrastCase{50, 59}, ContrastCase{100, 118}));

TEST_F(BackDisplayTest, ServiceRunsAboveTheGuiOnceStarted) {
    in_fresh_process([&] {
        UBaseType_t priority = 0;
        CoreRun r = run([&](BackDisplaySrv*) {
            TaskHandle_t task = xTaskGetHandle("BackDisplaySrv");
            ASSERT_NE(task, nullptr);
            priority = uxTaskPriorityGet(task);
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(priority, (UBaseType_t)TavoThreadPriorityHigh);
    });
}

TEST_F(BackDisplayTest, BrightnessChangeAppliesContrastAndSavesTheSetting) {
    in_fresh_process([&] {
        uint8_t read_back = 0;
        CoreRun r = run([&](BackDisplaySrv* srv) {
            back_display_set_brightness(srv, 50);
            tavo_delay_ms(5);
            read_back = back_display_get_brightness(srv);
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(panel_->contrast(), 59);
        EXPECT_EQ(read_back, 50);
        EXPECT_EQ(saved_brightness, std::vector<int>{50});
    });
}

} // namespace
