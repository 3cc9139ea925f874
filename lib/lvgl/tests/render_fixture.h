#pragma once
// A display with a full-frame buffer, a test-controlled clock, and comparison of the frame with a
// reviewed reference PNG under testdata/ (a missing reference is written there and the test fails
// so that someone looks at it; a scaled copy lands in the working directory for viewing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lvgl.h"
#include "png_io.h"

class LvglTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Advances the clock in steps of 1 ms, running the timers (animations, refresh) at each step.
    void advance(uint32_t ms);
    static uint32_t now;
};

class RenderTest : public LvglTest {
  protected:
    lv_display_t* make_display(int32_t w, int32_t h, lv_color_format_t cf);
    // Lays out and redraws everything changed now.
    void render();
    // Compares the display's frame with testdata/<name>.png.
    void expect_frame(const std::string& name);
    // The display's current frame as a PNG image (grey or RGB).
    PngImage frame() const;
    lv_display_t* disp = nullptr;
    std::vector<uint8_t> buffer;
    int flushes = 0;
};
