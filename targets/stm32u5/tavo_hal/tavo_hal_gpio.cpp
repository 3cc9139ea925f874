/*
 * Configures STM32 GPIO pins through their port registers and routes EXTI edge interrupts to
 * per-line callbacks. A GpioPin holds a port pointer and a pin bit mask, and the bit's position
 * serves both as the pin number and as the EXTI line. As a result, the same pin number on two
 * ports shares one line and one callback slot, with EXTICR choosing which port drives it. Register
 * read-modify-writes run between tavo_cpu_irq_save and tavo_cpu_irq_restore. A line needs init in
 * an interrupt or event mode, then add_int_callback to unmask it; the vector handlers at the end
 * clear the pending edges and call the stored callback.
 */
#include "tavo_hal_gpio.h"

#include "tavo/core/cpu.h"
#include "regs/cortex.h"
#include "regs/exti.h"
#include "tavo/core/check.h"

namespace {

// Indexed by EXTI line (the pin number). A slot holds at most one callback, and a null callback
// means the line has no handler.
GpioInterrupt gpio_interrupt[16];

unsigned pin_index(const GpioPin* gpio) {
    // The lowest set bit of the mask gives the pin, so mask 0x20 gives pin 5; pin must be nonzero,
    // which every caller checks first.
    return (unsigned)__builtin_ctz(gpio->pin);
}

unsigned port_index(const GpioPin* gpio) {
    // Ports are laid out TAVO_GPIO_PORT_STRIDE bytes apart from GPIOA, so GPIOA gives 0 and the
    // next port gives 1.
    return (unsigned)(((uintptr_t)gpio->port - (uintptr_t)GPIOA) / TAVO_GPIO_PORT_STRIDE);
}

void set_field(Reg32& reg, unsigned shift, uint32_t width_mask, uint32_t value) {
    // Replaces one field of reg; for example, pin 5 in PUPDR uses shift 10 and width mask 3,
    // leaving the other pins' bits unchanged.
    reg = (reg & ~(width_mask << shift)) | ((value & width_mask) << shift);
}

void configure_exti(const GpioPin* gpio, GpioMode mode) {
    unsigned line = pin_index(gpio);
    uint32_t bit = 1U << line;
    bool rise = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall || mode == GpioModeEventRise ||
                mode == GpioModeEventRiseFall;
    bool fall = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall || mode == GpioModeEventFall ||
                mode == GpioModeEventRiseFall;
    // This relies on the event modes coming after all the interrupt modes in GpioMode.
    bool event = mode >= GpioModeEventRise;
    set_field(EXTI->EXTICR[line / 4], 8 * (line % 4), 0xFF, port_index(gpio));
    if(rise) EXTI->RTSR1 |= bit;
    else EXTI->RTSR1 &= ~bit;
    if(fall) EXTI->FTSR1 |= bit;
    else EXTI->FTSR1 &= ~bit;
    if(event) EXTI->EMR1 |= bit;
    else EXTI->EMR1 &= ~bit;
}

void exti_dispatch(unsigned line) {
    uint32_t bit = 1U << line;
    // Both the rising and falling pending bits are cleared before the callback, so an edge
    // arriving during the callback pends again rather than being lost.
    EXTI->RPR1 = bit;
    EXTI->FPR1 = bit;
    // The null check means that an edge still pending after remove_int_callback calls nothing.
    if(gpio_interrupt[line].callback) gpio_interrupt[line].callback(gpio_interrupt[line].context);
}

} // namespace

void tavo_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    tavo_check(gpio && gpio->port && gpio->pin);
    tavo_check(mode <= GpioModeEventRiseFall && pull <= GpioPullDown && speed <= GpioSpeedVeryHigh);
    unsigned pin = pin_index(gpio);
    GPIO_TypeDef* port = gpio->port;

    uint32_t irq = tavo_cpu_irq_save();
    // The alternate-function number is written only in the alternate modes, and there it must be
    // below GpioAltFnUnused.
    bool alternate = mode == GpioModeAltFunctionPushPull || mode == GpioModeAltFunctionOpenDrain;
    if(alternate) {
        tavo_check(alt_fn < GpioAltFnUnused);
        set_field(port->AFR[pin / 8], 4 * (pin % 8), 0xF, alt_fn);
    }
    set_field(port->OSPEEDR, 2 * pin, 3, speed);
    set_field(port->PUPDR, 2 * pin, 3, pull);
    bool open_drain = mode == GpioModeOutputOpenDrain || mode == GpioModeAltFunctionOpenDrain;
    set_field(port->OTYPER, pin, 1, open_drain ? 1 : 0);

    uint32_t moder;
    switch(mode) {
    case GpioModeOutputPushPull:
    case GpioModeOutputOpenDrain: moder = GPIO_MODER_OUTPUT; break;
    case GpioModeAltFunctionPushPull:
    case GpioModeAltFunctionOpenDrain: moder = GPIO_MODER_ALTERNATE; break;
    case GpioModeAnalog: moder = GPIO_MODER_ANALOG; break;
    // Interrupt and event modes leave the pin as an input and add the EXTI setup below.
    default: moder = GPIO_MODER_INPUT; break;
    }
    if(mode >= GpioModeInterruptRise) configure_exti(gpio, mode);
    // MODER comes last, so the pin takes its new mode only once function, speed, pull, type and
    // EXTI are in place.
    set_field(port->MODER, 2 * pin, 3, moder);
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    tavo_check(mode != GpioModeAltFunctionPushPull && mode != GpioModeAltFunctionOpenDrain);
    tavo_hal_gpio_init_ex(gpio, mode, pull, speed, GpioAltFnUnused);
}

void tavo_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode) {
    tavo_hal_gpio_init(gpio, mode, GpioPullNo, GpioSpeedLow);
}

void tavo_hal_gpio_write(const GpioPin* gpio, bool state) {
    tavo_check(gpio && gpio->port);
    // BSRR's low half sets and its high half resets, so pin mask 0x20 writes 0x20 to set or
    // 0x200000 to reset; this single store needs no interrupt lock.
    gpio->port->BSRR = state ? gpio->pin : (uint32_t)gpio->pin << 16;
}

bool tavo_hal_gpio_read(const GpioPin* gpio) {
    tavo_check(gpio && gpio->port);
    return (gpio->port->IDR & gpio->pin) != 0;
}

void tavo_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback callback, void* context) {
    tavo_check(gpio && gpio->pin);
    tavo_check(callback);
    uint32_t irq = tavo_cpu_irq_save();
    unsigned line = pin_index(gpio);
    // A second registration on a line crashes, even when it comes from a pin with the same number
    // on another port.
    tavo_check(gpio_interrupt[line].callback == nullptr);
    gpio_interrupt[line].callback = callback;
    gpio_interrupt[line].context = context;
    // Configuring the pin (a pull-up on an input, say) may itself have latched an edge: it is no event
    // of the outside world, so it goes before the line is first unmasked.
    EXTI->RPR1 = 1U << line;
    EXTI->FPR1 = 1U << line;
    EXTI->IMR1 |= 1U << line;
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_gpio_enable_int_callback(const GpioPin* gpio) {
    tavo_check(gpio && gpio->pin);
    uint32_t irq = tavo_cpu_irq_save();
    EXTI->IMR1 |= 1U << pin_index(gpio);
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_gpio_disable_int_callback(const GpioPin* gpio) {
    tavo_check(gpio && gpio->pin);
    uint32_t irq = tavo_cpu_irq_save();
    // The callback stays registered, so enable_int_callback can unmask the line again.
    EXTI->IMR1 &= ~(1U << pin_index(gpio));
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_gpio_remove_int_callback(const GpioPin* gpio) {
    tavo_check(gpio && gpio->pin);
    uint32_t irq = tavo_cpu_irq_save();
    unsigned line = pin_index(gpio);
    // The line is masked before the slot is cleared.
    EXTI->IMR1 &= ~(1U << line);
    gpio_interrupt[line].callback = nullptr;
    gpio_interrupt[line].context = nullptr;
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_nvic_enable(int irq) {
    tavo_check(irq >= 0);
    uint32_t shift = 8U * ((unsigned)irq % 4U);
    // Sets priority 10 in the top TAVO_NVIC_PRIO_BITS bits of the IRQ's priority byte; for
    // example, irq 37 uses IPR[9] at shift 8 and enables bit 5 of ISER[1].
    NVIC->IPR[irq / 4] = (NVIC->IPR[irq / 4] & ~(0xFFU << shift)) | ((10U << (8U - TAVO_NVIC_PRIO_BITS)) << shift);
    NVIC->ISER[irq / 32] = 1U << ((unsigned)irq % 32U);
}

// The vectors of EXTI lines 0-15.
#define EXTI_HANDLER(n) \
    extern "C" void EXTI##n##_IRQHandler(void) { exti_dispatch(n); }
// Each of the 16 vectors dispatches only its own line.
EXTI_HANDLER(0)
EXTI_HANDLER(1)
EXTI_HANDLER(2)
EXTI_HANDLER(3)
EXTI_HANDLER(4)
EXTI_HANDLER(5)
EXTI_HANDLER(6)
EXTI_HANDLER(7)
EXTI_HANDLER(8)
EXTI_HANDLER(9)
EXTI_HANDLER(10)
EXTI_HANDLER(11)
EXTI_HANDLER(12)
EXTI_HANDLER(13)
EXTI_HANDLER(14)
EXTI_HANDLER(15)
