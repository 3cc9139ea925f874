#include "tavo_hal.h"

#include "tavo_hal_board.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_flash.h"
#include "tavo_hal_i2c.h"
#include "tavo_hal_mpu.h"
#include "tavo_hal_nvm.h"
#include "tavo_hal_os.h"
#include "tavo_hal_random.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"
#include "tavo_hal_sai.h"
#include "tavo_hal_serial_control.h"
#include "tavo_hal_spi.h"
#include "tavo_hal_usb.h"
#include "tavo_hal_version.h"

#include "tavo_hal_interrupt.h"

// The SD/MMC host driver is built with the storage glue;
// a build without them skips the step.
extern "C" __attribute__((weak)) void tavo_hal_sdmmc_init(bool have_rtos);

void tavo_hal_init_early(void) {
    tavo_board_install(&tavo_hal_board);
    // Not a hardware step: the lines the steps below log are kept until the log port is up.
    tavo_hal_serial_control_init_early();
    tavo_hal_cortex_init_early();
    tavo_hal_clock_init_early();
    tavo_hal_bus_init_early();
    tavo_hal_dma_init_early();
    tavo_hal_resources_init_early();
    tavo_hal_os_init();
    tavo_hal_spi_init_early();
    tavo_hal_i2c_init_early();
    tavo_hal_rtc_init_early();
    tavo_hal_nvm_init_early();
    tavo_hal_version_init();
}

void tavo_hal_init(void) {
    tavo_hal_mpu_init();
    tavo_hal_clock_init();
    tavo_hal_nvm_init();
    if(tavo_hal_sdmmc_init) tavo_hal_sdmmc_init(false);
    tavo_hal_random_init();
    tavo_hal_serial_control_init();
    tavo_hal_rtc_init();
    tavo_hal_interrupt_init();
    tavo_hal_flash_init();
    tavo_hal_spi_init();
    tavo_hal_i2c_init();
    tavo_hal_usb_init();
    tavo_hal_sai_init();
}

void tavo_hal_deinit_early(void) {
    tavo_hal_rtc_deinit_early();
    tavo_hal_i2c_deinit_early();
    tavo_hal_resources_deinit_early();
    tavo_hal_dma_deinit_early();
    tavo_hal_bus_deinit_early();
    tavo_hal_clock_deinit_early();
}
