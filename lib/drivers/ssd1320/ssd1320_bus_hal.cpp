// The SSD1320's board side: the back display's SPI handle on SPI1, its supply and data/command pins.
#include "ssd1320_bus.h"

#include "tavo/core/kernel.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_spi.h"

namespace {
constexpr uint32_t kTxTimeoutMs = 100;
}

void ssd1320_bus_init_pins(void) {
    tavo_hal_gpio_init(&gpio_back_display_vcc_en, GpioModeOutputPushPull, GpioPullNo, GpioSpeedMedium);
    tavo_hal_gpio_write(&gpio_back_display_vcc_en, false);
    // Latch the level before the pin turns into an output, so D/C never glitches into command mode.
    tavo_hal_gpio_write(&gpio_back_display_dc, true);
    tavo_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
}

void ssd1320_bus_set_supply(bool on) {
    tavo_hal_gpio_write(&gpio_back_display_vcc_en, on);
}

void ssd1320_bus_set_data_mode(bool data) {
    tavo_hal_gpio_write(&gpio_back_display_dc, data);
}

void ssd1320_bus_acquire(void) {
    tavo_hal_spi_acquire(&tavo_hal_spi_bus_handle_back_display);
}

void ssd1320_bus_release(void) {
    tavo_hal_spi_release(&tavo_hal_spi_bus_handle_back_display);
}

void ssd1320_bus_tx(const uint8_t* data, size_t size) {
    // The panel cannot be read back, so a transfer that timed out has nothing to retry against.
    (void)tavo_hal_spi_bus_tx(&tavo_hal_spi_bus_handle_back_display, data, size, kTxTimeoutMs);
}

void ssd1320_bus_delay_ms(uint32_t ms) {
    tavo_delay_ms(ms);
}
