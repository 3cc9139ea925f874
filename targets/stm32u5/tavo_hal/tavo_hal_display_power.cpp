#include "tavo_hal_display_power.h"

#include "tavo_hal_resources.h"

#include "regs/exti.h"

void tavo_hal_display_power_pin_init(void) {
    tavo_hal_gpio_init(&gpio_front_display_power_en, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
    // Released before it becomes an output, so the supply does not blink off on the way.
    tavo_hal_gpio_write(&gpio_front_display_power_en, true);
    tavo_hal_gpio_init(&gpio_front_display_power_en, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
}

void tavo_hal_display_power_enable(void) {
    tavo_hal_gpio_write(&gpio_front_display_power_en, true);
}

void tavo_hal_display_power_disable(void) {
    tavo_hal_gpio_write(&gpio_front_display_power_en, false);
}

bool tavo_hal_display_power_pin_read(void) {
    return tavo_hal_gpio_read(&gpio_front_display_power_en);
}

void tavo_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context) {
    tavo_hal_gpio_add_int_callback(&gpio_front_display_power_en, callback, context);
}

void tavo_hal_display_power_pin_interrupt_enable(void) {
    // Edges of our own power reset, taken while masked, must not arrive late as an Off.
    const uint32_t line = 1U << __builtin_ctz(gpio_front_display_power_en.pin);
    EXTI->RPR1 = line;
    EXTI->FPR1 = line;
    tavo_hal_gpio_enable_int_callback(&gpio_front_display_power_en);
}

void tavo_hal_display_power_pin_interrupt_disable(void) {
    tavo_hal_gpio_disable_int_callback(&gpio_front_display_power_en);
}
