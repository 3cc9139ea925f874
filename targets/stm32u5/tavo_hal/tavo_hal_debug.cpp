/*
 * Sets or clears DBG_STOP and DBG_STANDBY together, leaving the other DBGMCU bits as they are.
 */
#include "tavo_hal_debug.h"

#include "regs/system.h"

void tavo_hal_debug_enable(void) {
    DBGMCU->CR |= DBGMCU_CR_DBG_STOP | DBGMCU_CR_DBG_STANDBY;
}

void tavo_hal_debug_disable(void) {
    DBGMCU->CR &= ~(DBGMCU_CR_DBG_STOP | DBGMCU_CR_DBG_STANDBY);
}
