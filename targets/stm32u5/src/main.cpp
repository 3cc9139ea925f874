/*
 * Starts the image: installs the board table, brings up the runtime and early hardware, then
 * starts the Init thread and hands over to the scheduler, which runs it.
 */
#include "velmora_main.h"

#include "tavo/core/check.h"
#include "tavo/core/thread.h"
#include "tavo/tavo.h"
#include "tavo_hal.h"
#include "tavo_hal_board.h"
#include "tavo_hal_serial_control.h"
#include "velmora.h"

int32_t init_task(void* context) {
    (void)context;
    tavo_hal_init();
    // Log output goes to USART6 at 230400 baud from here on.
    tavo_hal_serial_control_set_logging_config(TavoHalSerialIdUsart6, 230400);
    velmora_init();
    tavo_background();
    return 0;
}

int VELMORA_IMAGE_MAIN(void) {
    // Ahead of tavo_init, whose allocations set the heap up on the board's region.
    tavo_board_install(&tavo_hal_board);
    tavo_init();
    tavo_hal_init_early();
    TavoThread* init = tavo_thread_alloc_ex("Init", 4096, init_task, nullptr);
    tavo_thread_set_priority(init, TavoThreadPriorityInit);
    tavo_thread_start(init);
    tavo_run();
}
