#include "sdmmc_test_support.h"

#include "tavo_hal_clock.h"
#include "tavo_hal_rtc.h"
#include "tavo_hal_sdmmc.h"

#include "image_vectors.h"
#include "tavo_hal_interrupt.h"

#include "../../../sim/core/sim_core.h"

#include <cjson/cJSON.h>

SdmmcBench sdmmc_bench(const sim::CardConfig& config, uint64_t blocks, const std::string& image) {
    sim::reset();
    SdmmcBench bench;
    bench.board = std::make_unique<sim::Board>();
    std::unique_ptr<sim::CardModel> card;
    if(image.empty()) {
        card = std::make_unique<sim::CardModel>(config, blocks);
    } else {
        std::string error;
        card = std::make_unique<sim::CardModel>(config, image, &error);
    }
    bench.attachment = std::make_unique<sim::SdcardAttachment>(*bench.board, std::move(card));
    return bench;
}

CoreRun sdmmc_run(const std::function<void()>& body) {
    return core_run([&] {
        // The clock tree as start-up leaves it (system clock from PLL1 at 160 MHz), set up on the board
        // so that the board's clock, the cycle counter behind delays and time-outs, and SystemCoreClock
        // agree. The clock set-up waits for the 32 kHz crystal that the RTC's early step starts.
        tavo_hal_clock_init_early();
        tavo_hal_rtc_init_early();
        tavo_hal_clock_init();
        tavo_hal_sdmmc_init(true);
        body();
    }, [] {
        install_image_board();
        install_image_vectors();
        // The registry outlives a run and a run may end with the driver still open: each run starts
        // with the card's line free.
        tavo_hal_interrupt_isr[TavoHalInterruptIdSdMmc1] = {};
    });
}
