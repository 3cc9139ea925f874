#pragma once
// The storage stack on a fresh kernel and board: a card model (memory- or image-backed) on SDMMC1 and
// the test body in a kernel thread.
#include "kernel_fixture.h"
#include "board.h"
#include "sdcard_attach.h"

#include <functional>
#include <memory>
#include <string>

struct SdmmcBench {
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<sim::SdcardAttachment> attachment;
    sim::CardModel* card() { return attachment->card(); }
};

// A board with a memory card of `blocks` blocks (or with `image` when not empty).
SdmmcBench sdmmc_bench(const sim::CardConfig& config, uint64_t blocks, const std::string& image = "");
// Runs `body` in a kernel thread after the clock tree is at 160 MHz and the host driver is set up.
CoreRun sdmmc_run(const std::function<void()>& body);
