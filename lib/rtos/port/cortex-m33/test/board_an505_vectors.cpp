// The vector table of the kernel tests on mps2-an505. With BOARD_AN505_CORE_FAULTS the faults go to
// the hardware layer's handlers (their decoders and the crash report), otherwise to the board's.
#include "board_an505.h"

extern "C" {
extern uint32_t _estack[];
void Reset_Handler(void);
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);
#if defined(BOARD_AN505_CORE_FAULTS)
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
#endif
}

#if defined(BOARD_AN505_CORE_FAULTS)
#define BOARD_FAULTS HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler
#else
#define BOARD_FAULTS board_hard_fault, board_hard_fault, board_hard_fault, board_usage_fault
#endif

using Vector = void (*)(void);
static_assert(kBoardIrqLines == 64, "one entry per line below");
extern "C" __attribute__((section(".isr_vector"), used)) const Vector board_vectors[16 + kBoardIrqLines] = {
    reinterpret_cast<Vector>(_estack), Reset_Handler, board_hard_fault, BOARD_FAULTS, board_hard_fault, nullptr,
    nullptr, nullptr, vPortSVCHandler, nullptr, nullptr, xPortPendSVHandler, xPortSysTickHandler,
#define BOARD_IRQ8 board_device_irq, board_device_irq, board_device_irq, board_device_irq, \
                   board_device_irq, board_device_irq, board_device_irq, board_device_irq
    BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8, BOARD_IRQ8};
