#pragma once
// The image's vector table and exception names on the virtual core, for tests that link the board (the
// registry and the fault handlers program and read it through the board's registers).
#include "board_fixture.h"

// Puts the image's vectors (the registry's device lines, the fault handlers) into the virtual core's
// vector table, as the start-up code does. The core's table is cleared with every run, so call it in
// the boot context of the run (core_run's `before`).
void install_image_vectors();

// Installs the hardware layer's board table as the image does, but for the stack guard: crash reports
// name their interrupt, delays follow SystemCoreClock, the idle task keeps the sleep permission, and
// context switches stay free of MPU writes (the guard has its own test).
void install_image_board();

// A virtual board with the hardware layer's board table installed (install_image_board).
class ImageBoardFixture : public sim::BoardFixture {
protected:
    void SetUp() override {
        sim::BoardFixture::SetUp();
        install_image_board();
    }
};
