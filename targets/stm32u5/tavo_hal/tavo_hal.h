#pragma once
// The hardware layer's start-up order: each function only calls the per-peripheral steps in order.
#ifdef __cplusplus
extern "C" {
#endif

// Before the scheduler: the runtime's board table, cortex, clock, bus, DMA, board resources, OS tick,
// SPI bus, I2C, RTC, NVM, version.
void tavo_hal_init_early(void);
// In the Init thread: MPU, clock (full speed), NVM, SD/MMC host, random, serial control, RTC,
// interrupts, flash, SPI bus, I2C, USB, SAI.
void tavo_hal_init(void);
// Just before a reset: RTC, I2C, board resources, DMA, bus, clock.
void tavo_hal_deinit_early(void);

#ifdef __cplusplus
}
#endif
