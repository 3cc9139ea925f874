#pragma once
// What the SSD1320 driver needs of the board. ssd1320_bus_hal.cpp maps it onto the HAL's SPI handle
// and pins; tests link a fake of their own.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Supply-enable as a push-pull output driven low; data/command as a push-pull output driven high.
void ssd1320_bus_init_pins(void);
void ssd1320_bus_set_supply(bool on);
// Low selects commands, high selects display data.
void ssd1320_bus_set_data_mode(bool data);
void ssd1320_bus_acquire(void);
void ssd1320_bus_release(void);
// Transmits on the acquired bus with a 100 ms timeout; the panel has no read-back, so the outcome is
// not reported.
void ssd1320_bus_tx(const uint8_t* data, size_t size);
void ssd1320_bus_delay_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
