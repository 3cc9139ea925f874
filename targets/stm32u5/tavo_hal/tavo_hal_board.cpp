/*
 * Fills the runtime's board table with the hardware layer's functions; the initializer is
 * positional, so its order must follow TavoBoard's fields.
 */
#include "tavo_hal_board.h"

#include "tavo_hal_cortex.h"
#include "tavo_hal_interrupt.h"
#include "tavo_hal_memory.h"
#include "tavo_hal_mpu.h"
#include "tavo_hal_power.h"

const TavoBoard tavo_hal_board = {
    tavo_hal_memory_get_region,      tavo_hal_memory_alloc,  tavo_hal_memory_get_heap_track_mode,
    tavo_hal_interrupt_get_name,     tavo_hal_cortex_delay_us, tavo_hal_power_sleep_available,
    tavo_hal_mpu_set_stack_protection,
};
