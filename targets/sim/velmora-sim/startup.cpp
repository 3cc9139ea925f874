#include "startup.h"

#include "sim_core.h"
#include "tavo_hal_interrupt.h"
#include "tavo_hal_os.h"
#include "velmora_main.h"

#include <cstdint>

// The front display's scan-line timer: its vector is the driver's own, at the highest hardware priority.
extern "C" __attribute__((weak)) void TIM5_IRQHandler(void);
#define EXTI_VECTOR(n) extern "C" __attribute__((weak)) void EXTI##n##_IRQHandler(void);
EXTI_VECTOR(0)
EXTI_VECTOR(1)
EXTI_VECTOR(2)
EXTI_VECTOR(3)
EXTI_VECTOR(4)
EXTI_VECTOR(5)
EXTI_VECTOR(6)
EXTI_VECTOR(7)
EXTI_VECTOR(8)
EXTI_VECTOR(9)
EXTI_VECTOR(10)
EXTI_VECTOR(11)
EXTI_VECTOR(12)
EXTI_VECTOR(13)
EXTI_VECTOR(14)
EXTI_VECTOR(15)

namespace velmora_sim {

namespace {
constexpr int kExti0Irq = 11;
constexpr int kTim5Irq = 48;

} // namespace

void reset_handler() {
    // SysTick runs from the clock layer's early step on; the hardware layer's tick hands the kernel only
    // the ticks after it has started.
    sim::exception_set_handler(sim::kExceptionSysTick, tavo_hal_os_tick);
    sim::IrqHandler exti[16] = {EXTI0_IRQHandler,  EXTI1_IRQHandler,  EXTI2_IRQHandler,  EXTI3_IRQHandler,
                                EXTI4_IRQHandler,  EXTI5_IRQHandler,  EXTI6_IRQHandler,  EXTI7_IRQHandler,
                                EXTI8_IRQHandler,  EXTI9_IRQHandler,  EXTI10_IRQHandler, EXTI11_IRQHandler,
                                EXTI12_IRQHandler, EXTI13_IRQHandler, EXTI14_IRQHandler, EXTI15_IRQHandler};
    for(int line = 0; line < 16; line++) {
        if(exti[line]) sim::nvic_set_handler(kExti0Irq + line, exti[line]);
    }
    if(TIM5_IRQHandler) sim::nvic_set_handler(kTim5Irq, TIM5_IRQHandler);
    for(uint32_t i = 0; i < tavo_hal_interrupt_vector_count; i++) {
        const TavoHalInterruptVectorEntry& v = tavo_hal_interrupt_vectors[i];
        // Negative numbers are the processor's own exceptions (fault and debug-monitor handlers).
        if(v.irqn >= 0) sim::nvic_set_handler(v.irqn, v.handler);
        else sim::exception_set_handler(16 + v.irqn, v.handler);
    }
    velmora_image_main();
}

} // namespace velmora_sim
