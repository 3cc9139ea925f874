#include "image_vectors.h"

#include "sim_core.h"
#include "tavo/core/interrupt.h"

void install_image_vectors() {
    for(uint32_t i = 0; i < tavo_hal_interrupt_vector_count; i++) {
        const TavoHalInterruptVectorEntry& v = tavo_hal_interrupt_vectors[i];
        if(!v.handler) continue; // a handler of a unit this program does not link
        if(v.irqn >= 0) sim::nvic_set_handler(v.irqn, v.handler);
        else sim::exception_set_handler(16 + v.irqn, v.handler);
    }
}
