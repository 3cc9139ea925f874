// The kernel's tick source.
#include "tavo_hal_os.h"

#include "tavo/core/kernel.h"
#include "tavo/core/log.h"

#include <FreeRTOS.h>

extern "C" void xPortSysTickHandler(void);

void tavo_hal_os_init(void) {
    TAVO_LOG_I("TavoHalOs", "Init OK");
}

// Ticks arriving before the scheduler starts (the clock layer starts SysTick early) are ignored.
void tavo_hal_os_tick(void) {
    if(tavo_kernel_is_started()) xPortSysTickHandler();
}
