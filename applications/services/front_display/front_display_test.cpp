// The front display service on the kernel and the virtual board: the LED chain model behind OCTOSPI1,
// the scan timers, SPI2 and their DMA channels; what the panel shows and how many frames reach it.
#include "front_display.h"
#include "front_display_i.h"
#include "front_display_scan.h"

#include "display_brightness_setting.h"
#include "power.h"

#include "board.h"
#include "front_panel_attach.h"
#include "image_vectors.h"
#include "kernel_fixture.h"
#include "led_chain_model.h"
#include "sim_core.h"

#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"
#include "tavo_hal.h"
#include "tavo_hal_test_support.h"
#include "tavo_hal_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" void EXTI12_IRQHandler(void);

namespace {

constexpr int kExti12Irq = 23;
int stored_brightness = 100;
std::vector<int> saved_brightness;
bool battery_ready = true;

} // namespace

// The stored setting and the battery, without storage or power services: the test decides.
extern "C" int display_brightness_setting_load(void) {
    return stored_brightness;
}
extern "C" void display_brightness_setting_save(int brightness) {
    saved_brightness.push_back(brightness);
}
extern "C" bool power_is_battery_ready(Power* power) {
    (void)power;
    return battery_ready;
}

namespace {

struct Pixel {
    unsigned x, y;
    uint8_t r, g, b;
};

// A black frame with a few full-intensity pixels (LVGL's blue, green, red memory order).
std::vector<uint8_t> frame(const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> f(FRONT_DISPLAY_FRAME_SIZE, 0);
    for(const Pixel& p : pixels) {
        uint8_t* px = &f[(p.y * FRONT_DISPLAY_WIDTH + p.x) * 3];
        px[0] = p.b;
        px[1] = p.g;
        px[2] = p.r;
    }
    return f;
}

// The same as a viewer sees it from the chain model (red, green, blue).
std::vector<uint8_t> seen(const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> image(FRONT_DISPLAY_FRAME_SIZE, 0);
    for(const Pixel& p : pixels) {
        uint8_t* px = &image[(p.y * FRONT_DISPLAY_WIDTH + p.x) * 3];
        px[0] = p.r;
        px[1] = p.g;
        px[2] = p.b;
    }
    return image;
}

// Every scenario runs in a process of its own: the hardware layer keeps DMA channels, interrupt slots
// and pin callbacks for the life of the process, as it does on the device for the life of the image.
class FrontDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        sim::reset();
        board_ = std::make_unique<sim::Board>();
    }
    void TearDown() override {
        sim::reset();
        panel_.reset();
        board_.reset();
    }

    // Boots the hardware layer, starts "FrontDisplaySrv" and runs `body` once "front_display" exists.
    CoreRun run(const std::function<void(FrontDisplaySrv*)>& body) {
        return core_run(
            [&] {
                tavo_hal_init_early();
                tavo_hal_clock_init();
                tavo_record_create(RECORD_POWER, this); // only asked whether a battery is present
                TavoThread* service = tavo_thread_alloc_service("FrontDisplaySrv", 4096, front_display_srv, nullptr);
                tavo_thread_start(service);
                body(static_cast<FrontDisplaySrv*>(tavo_record_open(RECORD_FRONT_DISPLAY)));
            },
            [this] {
                panel_ = std::make_unique<sim::FrontPanelAttachment>(*board_, chain_);
                sim::nvic_set_handler(sim::FrontPanelAttachment::kTim5Irq, TIM5_IRQHandler);
                sim::nvic_set_handler(kExti12Irq, EXTI12_IRQHandler);
                install_image_vectors();
            });
    }

    void in_fresh_process(const std::function<void()>& scenario) { in_fresh_image(scenario); }

    std::unique_ptr<sim::Board> board_;
    sim::LedChainModel chain_;
    std::unique_ptr<sim::FrontPanelAttachment> panel_;
};

// Corners and a pixel in each third, so that transmission order, colour order and scan order all show.
const std::vector<Pixel> kCorners = {
    {0, 0, 255, 0, 0}, {71, 15, 0, 255, 0}, {71, 0, 0, 0, 255}, {0, 15, 255, 255, 255}, {30, 7, 255, 0, 255},
};

TEST_F(FrontDisplayTest, StartsLitWithABatteryAndShowsAFrameAsDrawn) {
    in_fresh_process([&] {
        const std::vector<uint8_t> picture = frame(kCorners);
        CoreRun r = run([&](FrontDisplaySrv* srv) {
            front_display_draw(srv, picture.data());
            tavo_delay_ms(20);
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_NE(r.log.find("Front Display Service started"), std::string::npos);
        EXPECT_TRUE(chain_.outputs_enabled());
        EXPECT_EQ(chain_.vsyncs(), 10u);
        EXPECT_EQ(chain_.config(0, 1), 0x1730);
        EXPECT_EQ(chain_.rgb_image(), seen(kCorners));
    });
}

TEST_F(FrontDisplayTest, DrawsDuringOneUploadSendOnlyTheLastOnce) {
    in_fresh_process([&] {
        const std::vector<Pixel> a = {{1, 1, 255, 0, 0}}, b = {{2, 2, 0, 255, 0}}, c = {{3, 3, 0, 0, 255}};
        const std::vector<uint8_t> fa = frame(a), fb = frame(b), fc = frame(c);
        uint32_t frames_before = 0, frames_after = 0;
        CoreRun r = run([&](FrontDisplaySrv* srv) {
            tavo_delay_ms(5);
            frames_before = chain_.frames();
            front_display_draw(srv, fa.data()); // starts an upload of about 3 ms
            front_display_draw(srv, fb.data());
            front_display_draw(srv, fc.data());
            tavo_delay_ms(30);
            frames_after = chain_.frames();
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(frames_after - frames_before, 2u) << "the first frame, then only the last one";
        EXPECT_EQ(chain_.rgb_image(), seen(c));
    });
}

TEST_F(FrontDisplayTest, WithoutBatteryStaysDarkAndShowsTheLastFrameAfterThePowerLineComesBack) {
    in_fresh_process([&] {
        battery_ready = false;
        const std::vector<uint8_t> picture = frame(kCorners);
        uint32_t frames_while_stopped = 1;
        std::vector<uint8_t> image_while_stopped;
        CoreRun r = run([&](FrontDisplaySrv* srv) {
            front_display_draw(srv, picture.data());
            tavo_delay_ms(20);
            frames_while_stopped = chain_.frames();
            image_while_stopped = chain_.rgb_image();
            // Someone pulls the line low (Off while stopped), then lets go (On).
            board_->gpio('B').set_external(12, sim::PinDrive::Low);
            tavo_delay_ms(10);
            board_->gpio('B').set_external(12, sim::PinDrive::HighZ);
            tavo_delay_ms(300);
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(frames_while_stopped, 0u);
        EXPECT_EQ(image_while_stopped, std::vector<uint8_t>(FRONT_DISPLAY_FRAME_SIZE, 0));
        EXPECT_EQ(chain_.rgb_image(), seen(kCorners));
    });
}

TEST_F(FrontDisplayTest, BrightnessMessageSavesTheSettingAndResendsTheLastFrame) {
    in_fresh_process([&] {
        const std::vector<Pixel> lit = {{5, 5, 255, 255, 255}};
        const std::vector<uint8_t> picture = frame(lit);
        uint32_t frames_before = 0, frames_after = 0;
        uint16_t grey_before = 0, grey_after = 0;
        // Pixel (5, 5): slot of x 5 in the left third, row 5 on channel 13, scan line 5.
        auto red_level = [&] { return chain_.grey(0, 5, 13); };
        CoreRun r = run([&](FrontDisplaySrv* srv) {
            front_display_draw(srv, picture.data());
            tavo_delay_ms(20);
            grey_before = red_level();
            frames_before = chain_.frames();
            front_display_set_brightness(srv, 40);
            tavo_delay_ms(20);
            frames_after = chain_.frames();
            grey_after = red_level();
        });
        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(saved_brightness, std::vector<int>{40});
        EXPECT_EQ(frames_after - frames_before, 1u);
        EXPECT_EQ(grey_before, 65535);
        EXPECT_EQ(grey_after, 40 * 65535 / 100);
    });
}

} // namespace
