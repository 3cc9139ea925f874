/*
 * Prepares USB hardware without a stack. It selects the clock and turns on the USB supply monitor
 * and regulator, then sets the high-speed PHY reference and clocks the PHY and OTG_HS. Last, it
 * gives the DM and DP pins the USB alternate function.
 */
#include "tavo_hal_usb.h"

#include "regs/stm32u5.h"
#include "tavo/core/log.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_resources.h"

#define TAG "TavoHalUsb"

void tavo_hal_usb_init(void) {
    // 48 MHz internal oscillator as the USB clock, the high-speed PHY on its 16 MHz reference.
    RCC->CCIPR1 &= ~(3U << RCC_CCIPR1_ICLKSEL_Pos);
    // PWR is clocked before its SVMCR and VOSR registers are written.
    tavo_hal_bus_enable(TavoHalBusPWR);
    PWR->SVMCR |= PWR_SVMCR_USV;
    PWR->VOSR |= PWR_VOSR_USBPWREN | PWR_VOSR_USBBOOSTEN;
    tavo_hal_bus_enable(TavoHalBusSYSCFG);
    SYSCFG->OTGHSPHYCR = (3U << SYSCFG_OTGHSPHYCR_CLKSEL_Pos) | SYSCFG_OTGHSPHYCR_EN;
    tavo_hal_bus_enable(TavoHalBusUSBPHY);
    tavo_hal_bus_enable(TavoHalBusOTG_HS);
    tavo_hal_gpio_init_ex(&gpio_usb_dm, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, GpioAltFn10USB);
    tavo_hal_gpio_init_ex(&gpio_usb_dp, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, GpioAltFn10USB);
    TAVO_LOG_I(TAG, "Init OK");
}
