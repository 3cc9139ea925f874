/*
 * Sets up the simulated core from the hardware layer's tables: its vector list and a copy of its
 * board table.
 */
#include "image_vectors.h"

#include "sim_core.h"
#include "tavo_hal_board.h"
#include "tavo_hal_interrupt.h"

void install_image_vectors() {
    for(uint32_t i = 0; i < tavo_hal_interrupt_vector_count; i++) {
        const TavoHalInterruptVectorEntry& v = tavo_hal_interrupt_vectors[i];
        // Negative numbers are core exceptions, numbered 16 + irqn, so -1 becomes exception 15.
        if(v.irqn >= 0) sim::nvic_set_handler(v.irqn, v.handler);
        else sim::exception_set_handler(16 + v.irqn, v.handler);
    }
}

void install_image_board() {
    static TavoBoard board;
    board = tavo_hal_board;
    board.stack_guard = nullptr;
    tavo_board_install(&board);
}
