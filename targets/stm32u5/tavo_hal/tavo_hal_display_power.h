#pragma once
// The front display's power line (PB12): one open-drain wire that both switches the display supply
// and reports it. Releasing it lets it read high (supply on); driving it low turns the supply off, and
// anything else pulling it low is seen as the supply going off.
#include "tavo_hal_gpio.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Interrupts on both edges with pull-up, then an open-drain output.
void tavo_hal_display_power_pin_init(void);
void tavo_hal_display_power_enable(void);
void tavo_hal_display_power_disable(void);
bool tavo_hal_display_power_pin_read(void);
void tavo_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context);
void tavo_hal_display_power_pin_interrupt_enable(void);
void tavo_hal_display_power_pin_interrupt_disable(void);

#ifdef __cplusplus
}
#endif
