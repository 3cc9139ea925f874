/*
 * Provides a whole-system reset, a reset of the SiWx917 over two GPIO lines and a sleep-permission
 * counter. The co-processor reset drives the reset line low for a pulse, with the boot-select line
 * low for boot-loader entry, then releases both pins to analog. The insomnia counter is changed
 * only with interrupts masked, and sleep is allowed only while it is zero.
 */
#include "tavo_hal_power.h"

#include "tavo/core/cpu.h"
#include "tavo/core/check.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_resources.h"

namespace {

// Holds the sleep-permission count that the functions below share.
TavoHalPower power;

// Holds the reset line low for 20 ms.
constexpr uint32_t kResetPulseUs = 20000;
// In boot-loader mode, waits 150 ms after release before freeing the boot-select line.
constexpr uint32_t kBootLoaderStartUs = 150000;

} // namespace

void tavo_hal_power_reset(void) {
    tavo_hal_cortex_system_reset();
}

void tavo_hal_power_reset_917(bool to_dfu) {
    // Latches high before the pins become outputs, so neither line glitches low.
    tavo_hal_gpio_write(&gpio_917_rst, true);
    tavo_hal_gpio_write(&gpio_917_swo, true);
    tavo_hal_gpio_init_simple(&gpio_917_rst, GpioModeOutputPushPull);
    tavo_hal_gpio_init_simple(&gpio_917_swo, GpioModeOutputPushPull);
    // The boot-select line is sampled while the reset is released: low selects the boot loader.
    if(to_dfu) tavo_hal_gpio_write(&gpio_917_swo, false);
    tavo_hal_gpio_write(&gpio_917_rst, false);
    tavo_hal_cortex_delay_us(kResetPulseUs);
    tavo_hal_gpio_write(&gpio_917_rst, true);
    if(to_dfu) tavo_hal_cortex_delay_us(kBootLoaderStartUs);
    // Returns both pins to analog, so they stop driving the co-processor's lines after the
    // sequence.
    tavo_hal_gpio_init_simple(&gpio_917_rst, GpioModeAnalog);
    tavo_hal_gpio_init_simple(&gpio_917_swo, GpioModeAnalog);
}

void tavo_hal_power_insomnia_enter(void) {
    uint32_t irq = tavo_cpu_irq_save();
    // The check comes before the increment, so a 256th nested enter fails the check instead of
    // wrapping the count to 0.
    tavo_check(power.insomnia < UINT8_MAX);
    power.insomnia = (uint8_t)(power.insomnia + 1);
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_power_insomnia_exit(void) {
    uint32_t irq = tavo_cpu_irq_save();
    // An exit without a matching enter fails here instead of underflowing to 255.
    tavo_check(power.insomnia > 0);
    power.insomnia = (uint8_t)(power.insomnia - 1);
    tavo_cpu_irq_restore(irq);
}

uint8_t tavo_hal_power_insomnia_level(void) {
    return power.insomnia;
}

bool tavo_hal_power_sleep_available(void) {
    // Reads a single byte without masking interrupts, so the result can be stale by the time the
    // caller acts on it.
    return power.insomnia == 0;
}
