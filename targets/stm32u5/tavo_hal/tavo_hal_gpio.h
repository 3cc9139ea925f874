/*
 * Declares the pin interface used by drivers such as the I2C one. A pin is named by its port's
 * register block and a one-bit mask. Set-up takes a mode plus an optional pull, speed and
 * alternate function, and the shorter init calls fill in defaults. External-interrupt callbacks
 * are kept per pin through add, enable, disable and remove calls, and each callback gets back the
 * context pointer registered with it.
 */
#pragma once
// GPIO pins with modes, pulls, speeds and alternate functions, and external-interrupt callbacks.
#include "regs/gpio.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    GPIO_TypeDef* port;
    uint16_t pin; // one-hot mask; the EXTI line is its bit index
} GpioPin;

typedef enum {
    GpioModeInput = 0,
    GpioModeOutputPushPull = 1,
    GpioModeOutputOpenDrain = 2,
    GpioModeAltFunctionPushPull = 3,
    GpioModeAltFunctionOpenDrain = 4,
    GpioModeAnalog = 5,
    GpioModeInterruptRise = 6,
    GpioModeInterruptFall = 7,
    GpioModeInterruptRiseFall = 8,
    GpioModeEventRise = 9,
    GpioModeEventFall = 10,
    GpioModeEventRiseFall = 11,
} GpioMode;

typedef enum {
    GpioPullNo = 0,
    GpioPullUp = 1,
    GpioPullDown = 2,
} GpioPull;

typedef enum {
    GpioSpeedLow = 0,
    GpioSpeedMedium = 1,
    GpioSpeedHigh = 2,
    GpioSpeedVeryHigh = 3,
} GpioSpeed;

// Several names share one number (7, 8 and 10). The number is what the pin is set to; the name
// only records which peripheral that number routes for a given pin. Unused is 16, outside the 0 to
// 15 range of the others.
typedef enum {
    GpioAltFn0SYS = 0,
    GpioAltFn1TIM = 1,
    GpioAltFn2TIM = 2,
    GpioAltFn3OCTOSPI = 3,
    GpioAltFn4I2C1 = 4,
    GpioAltFn5SPI1 = 5,
    GpioAltFn6SPI3 = 6,
    GpioAltFn7USART1 = 7,
    GpioAltFn7USART2 = 7,
    GpioAltFn7USART6 = 7,
    GpioAltFn8UART4 = 8,
    GpioAltFn8SDMMC1 = 8,
    GpioAltFn9FDCAN = 9,
    GpioAltFn10OCTOSPI1 = 10,
    GpioAltFn10USB = 10,
    GpioAltFn11UCPD = 11,
    GpioAltFn12SDMMC1 = 12,
    GpioAltFn13SAI1 = 13,
    GpioAltFn14TIM = 14,
    GpioAltFn15EVENTOUT = 15,
    GpioAltFnUnused = 16,
} GpioAltFn;

typedef void (*GpioExtiCallback)(void* context);

typedef struct {
    GpioExtiCallback callback;
    void* context;
} GpioInterrupt;

// The only set-up call that takes an alternate function; the I2C driver uses it with open-drain
// alternate mode for SDA and SCL.
void tavo_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn);
// Alternate-function modes are refused here.
void tavo_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed);
// No pull, low speed.
void tavo_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode);
void tavo_hal_gpio_write(const GpioPin* gpio, bool state);
bool tavo_hal_gpio_read(const GpioPin* gpio);
void tavo_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback callback, void* context);
void tavo_hal_gpio_enable_int_callback(const GpioPin* gpio);
void tavo_hal_gpio_disable_int_callback(const GpioPin* gpio);
void tavo_hal_gpio_remove_int_callback(const GpioPin* gpio);
// Sets priority 10 (pre-emption under the current grouping) and enables the line.
void tavo_hal_nvic_enable(int irq);

#ifdef __cplusplus
}
#endif
