/*
 * Defines the board's pin assignments as constant port and mask pairs and the early start-up that
 * clocks every GPIO port and enables the sixteen EXTI interrupt lines. Drivers elsewhere use these
 * pin constants. For example, the power code resets the co-processor through gpio_917_rst and
 * gpio_917_swo. tavo_hal_resources_deinit_early turns off the same range of port clocks.
 */
#include "tavo_hal_resources.h"

#include "regs/exti.h"
#include "tavo_hal_bus.h"

// Pairs a port with a one-bit pin mask. PIN(GPIOA, 10) gives mask 0x0400.
#define PIN(port, n) {port, (uint16_t)(1U << (n))}

const GpioPin gpio_audio_en = PIN(GPIOH, 3);
const GpioPin gpio_i2s_sd = PIN(GPIOA, 10);
const GpioPin gpio_i2s_sck = PIN(GPIOA, 8);
const GpioPin gpio_i2s_fs = PIN(GPIOA, 9);
const GpioPin gpio_front_display_dclk_ospi_clk = PIN(GPIOB, 10);
const GpioPin gpio_front_display_le_ospi_d1 = PIN(GPIOB, 0);
const GpioPin gpio_front_display_sdi_ospi_d0 = PIN(GPIOB, 1);
const GpioPin gpio_front_display_gclk = PIN(GPIOB, 2);
const GpioPin gpio_front_display_scan_latch = PIN(GPIOA, 1);
const GpioPin gpio_front_display_scan_clk = PIN(GPIOB, 13);
const GpioPin gpio_front_display_scan_sdi = PIN(GPIOC, 1);
const GpioPin gpio_front_display_power_en = PIN(GPIOB, 12);
const GpioPin gpio_i2c_sda = PIN(GPIOB, 9);
const GpioPin gpio_i2c_scl = PIN(GPIOB, 8);
const GpioPin gpio_back_display_vcc_en = PIN(GPIOC, 0);
const GpioPin gpio_back_display_fr = PIN(GPIOC, 5);
const GpioPin gpio_back_display_dc = PIN(GPIOC, 4);
const GpioPin gpio_back_display_cs = PIN(GPIOA, 6);
const GpioPin gpio_back_display_spi_sclk = PIN(GPIOA, 5);
const GpioPin gpio_back_display_spi_sdin = PIN(GPIOA, 7);
const GpioPin gpio_ucpd_cc1 = PIN(GPIOA, 15);
const GpioPin gpio_ucpd_cc2 = PIN(GPIOB, 15);
const GpioPin gpio_usb_dm = PIN(GPIOA, 11);
const GpioPin gpio_usb_dp = PIN(GPIOA, 12);
const GpioPin gpio_sd_card_cmd = PIN(GPIOD, 2);
const GpioPin gpio_sd_card_ck = PIN(GPIOC, 12);
const GpioPin gpio_sd_card_d0 = PIN(GPIOC, 8);
const GpioPin gpio_sd_card_d1 = PIN(GPIOC, 9);
const GpioPin gpio_sd_card_d2 = PIN(GPIOC, 10);
const GpioPin gpio_sd_card_d3 = PIN(GPIOC, 11);
const GpioPin gpio_bq25798_irq = PIN(GPIOC, 6);
// The co-processor's reset line, driven low to reset it.
const GpioPin gpio_917_rst = PIN(GPIOA, 4);
// Held low while the co-processor's reset is released, to select its boot loader.
const GpioPin gpio_917_swo = PIN(GPIOC, 7);
const GpioPin gpio_usart1_tx = PIN(GPIOB, 6);
const GpioPin gpio_usart1_rx = PIN(GPIOB, 7);
const GpioPin gpio_usart1_rts = PIN(GPIOB, 3);
const GpioPin gpio_usart1_cts = PIN(GPIOB, 4);
const GpioPin gpio_usart2_tx = PIN(GPIOA, 2);
const GpioPin gpio_usart2_rx = PIN(GPIOA, 3);
const GpioPin gpio_log_usart_tx = PIN(GPIOC, 3);
const GpioPin gpio_log_usart_rx = PIN(GPIOC, 2);

void tavo_hal_resources_init_early(void) {
    // Relies on TavoHalBusGPIOA to TavoHalBusGPIOJ being consecutive in the bus enum. Every value
    // between them is enabled.
    for(int bus = TavoHalBusGPIOA; bus <= TavoHalBusGPIOJ; bus++) tavo_hal_bus_enable((TavoHalBus)bus);
    for(int line = 0; line < 16; line++) tavo_hal_nvic_enable(EXTI0_IRQn + line);
}

void tavo_hal_resources_deinit_early(void) {
    // Turns off only the port clocks. The NVIC lines enabled by the early init are not disabled
    // here.
    for(int bus = TavoHalBusGPIOA; bus <= TavoHalBusGPIOJ; bus++) tavo_hal_bus_disable((TavoHalBus)bus);
}
