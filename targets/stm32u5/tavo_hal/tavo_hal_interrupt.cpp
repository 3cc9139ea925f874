// The interrupt registry, the device vectors that call into it, the fault decoders and the
// interrupt controller set-up.
#include "tavo_hal_interrupt.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"

#include "regs/cortex.h"
#include "regs/system.h"

#define TAG "TavoHalInterrupt"

// Indexed by TavoHalInterruptId, where a null isr marks a free slot. set_isr_ex writes it, and
// each device vector reads it through tavo_hal_interrupt_call.
TavoHalInterruptISRPair tavo_hal_interrupt_isr[TavoHalInterruptIdMax];

namespace {

// Line numbers shared by init and the vector table. kPendSvException is a processor exception
// number, not an NVIC line, so it goes through the system-handler path.
constexpr int kTampIrq = 4;
constexpr int kFpuIrq = 95;
constexpr uint32_t kPendSvException = 14;

// Each ISER, ICER and ICPR word covers 32 lines, and only 1 bits take effect, so a plain write
// touches one line: irq 95 is word 2, bit 31.
void nvic_enable(int irq) {
    NVIC->ISER[irq / 32] = 1U << (irq % 32);
}

void nvic_disable(int irq) {
    NVIC->ICER[irq / 32] = 1U << (irq % 32);
}

void nvic_clear_pending(int irq) {
    NVIC->ICPR[irq / 32] = 1U << (irq % 32);
}

// Each IPR word holds four 8-bit fields, so this rewrites one byte and keeps the other three
// lines' priorities. The value is shifted into the top bits because only TAVO_NVIC_PRIO_BITS of
// each byte are implemented. For example, irq 78 is word 19 with shift 16.
void nvic_set_priority(int irq, uint8_t priority) {
    uint32_t shift = (uint32_t)(irq % 4) * 8U;
    uint32_t word = NVIC->IPR[irq / 4];
    word = (word & ~(0xFFU << shift)) | ((uint32_t)(priority << (8U - TAVO_NVIC_PRIO_BITS)) << shift);
    NVIC->IPR[irq / 4] = word;
}

// SHPR starts at exception 4, so PendSV (14) is index 10: word 2, shift 16.
void system_handler_set_priority(uint32_t exception, uint8_t priority) {
    uint32_t index = exception - 4;
    uint32_t shift = (index % 4) * 8U;
    uint32_t word = SCB->SHPR[index / 4];
    word = (word & ~(0xFFU << shift)) | ((uint32_t)(priority << (8U - TAVO_NVIC_PRIO_BITS)) << shift);
    SCB->SHPR[index / 4] = word;
}

// Accepts the range from Lowest to Highest, and KamiSama as well.
bool valid_priority(TavoHalInterruptPriority priority) {
    return (priority >= TavoHalInterruptPriorityLowest && priority <= TavoHalInterruptPriorityHighest) ||
           priority == TavoHalInterruptPriorityKamiSama;
}

} // namespace

// Installing needs an empty slot, so a second handler for the same id stops at tavo_check; a null
// isr removes the handler. On removal the line is disabled and its pending bit cleared before the
// pair is emptied, because a vector firing afterwards would find no handler and fail the check in
// tavo_hal_interrupt_call. Ids whose irqn entry is negative change only the table.
void tavo_hal_interrupt_set_isr_ex(TavoHalInterruptId index, TavoHalInterruptPriority priority,
                                   TavoHalInterruptISR isr, void* context) {
    tavo_check((unsigned)index < TavoHalInterruptIdMax);
    tavo_check(valid_priority(priority));
    int irq = tavo_hal_interrupt_irqn[index];
    if(isr) {
        tavo_check(tavo_hal_interrupt_isr[index].isr == nullptr);
    } else if(irq >= 0) {
        nvic_disable(irq);
        nvic_clear_pending(irq);
    }
    tavo_hal_interrupt_isr[index].isr = isr;
    tavo_hal_interrupt_isr[index].context = context;
    __atomic_thread_fence(__ATOMIC_SEQ_CST); // the pair is in place before the line can fire
    // Pending is cleared first so that a request left over from earlier use does not fire the new
    // handler the moment the line is enabled. The priority is set before enabling for the same
    // reason.
    if(isr && irq >= 0) {
        nvic_clear_pending(irq);
        nvic_set_priority(irq, tavo_hal_interrupt_nvic_priority(priority));
        nvic_enable(irq);
    }
}

// Before the kernel runs, handlers get KamiSama; once the kernel runs, they get Normal.
void tavo_hal_interrupt_set_isr(TavoHalInterruptId index, TavoHalInterruptISR isr, void* context) {
    tavo_hal_interrupt_set_isr_ex(index,
                                  tavo_kernel_is_running() ? TavoHalInterruptPriorityNormal
                                                           : TavoHalInterruptPriorityKamiSama,
                                  isr, context);
}

// Copies the pair and then calls it; an id with no handler stops at tavo_check. The index is not
// range-checked, and every caller below passes a constant id.
void tavo_hal_interrupt_call(TavoHalInterruptId index) {
    TavoHalInterruptISRPair pair = tavo_hal_interrupt_isr[index];
    tavo_check(pair.isr);
    pair.isr(pair.context);
}

// TAMP gets numeric priority 0, while PendSV and the FPU line get 15. Setting the three SHCSR
// enables gives memory-management, bus and usage faults their own handlers instead of escalating
// to HardFault.
void tavo_hal_interrupt_init(void) {
    nvic_set_priority(kTampIrq, 0);
    nvic_enable(kTampIrq);
    system_handler_set_priority(kPendSvException, 15);
    nvic_set_priority(kFpuIrq, 15);
    nvic_enable(kFpuIrq);
    // All six FP exception sources masked: an inexact result (nearly every float operation) would
    // otherwise raise the FPU interrupt, which crashes.
    SYSCFG->FPUIMR &= ~SYSCFG_FPUIMR_ALL;
    SCB->SHCSR |= SCB_SHCSR_USGFAULTENA | SCB_SHCSR_BUSFAULTENA | SCB_SHCSR_MEMFAULTENA;
    TAVO_LOG_I(TAG, "Init OK");
}

// The processor's fault handlers live with their decoders (tavo_hal_fault.cpp).
extern "C" void HardFault_Handler(void);
extern "C" void MemManage_Handler(void);
extern "C" void BusFault_Handler(void);
extern "C" void UsageFault_Handler(void);

// Any FPU interrupt that gets through is treated as fatal.
extern "C" void FPU_IRQHandler(void) {
    tavo_crash("FpuFault");
}

// Gives the table a DebugMonitor entry; it does nothing.
extern "C" void DebugMon_Handler(void) {
}

// Each device vector only forwards to the registry under its id. The handler's priority and enable
// state were set when it was registered.
extern "C" void SDMMC1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdSdMmc1);
}
extern "C" void GPDMA1_Channel0_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel0);
}
extern "C" void GPDMA1_Channel1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel1);
}
extern "C" void GPDMA1_Channel2_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel2);
}
extern "C" void GPDMA1_Channel3_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel3);
}
extern "C" void GPDMA1_Channel4_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel4);
}
extern "C" void GPDMA1_Channel5_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel5);
}
extern "C" void GPDMA1_Channel6_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel6);
}
extern "C" void GPDMA1_Channel7_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel7);
}
extern "C" void GPDMA1_Channel8_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel8);
}
extern "C" void GPDMA1_Channel9_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel9);
}
extern "C" void GPDMA1_Channel10_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel10);
}
extern "C" void GPDMA1_Channel11_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel11);
}
extern "C" void GPDMA1_Channel12_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel12);
}
extern "C" void GPDMA1_Channel13_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel13);
}
extern "C" void GPDMA1_Channel14_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel14);
}
extern "C" void GPDMA1_Channel15_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdGPDMA1Channel15);
}
extern "C" void LPDMA1_Channel0_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPDMA1Channel0);
}
extern "C" void LPDMA1_Channel1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPDMA1Channel1);
}
extern "C" void LPDMA1_Channel2_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPDMA1Channel2);
}
extern "C" void LPDMA1_Channel3_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPDMA1Channel3);
}
extern "C" void DMA2D_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdDMA2D);
}
extern "C" void USART1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUsart1);
}
extern "C" void USART2_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUsart2);
}
extern "C" void USART3_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUsart3);
}
extern "C" void USART6_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUsart6);
}
extern "C" void UART4_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUart4);
}
extern "C" void UART5_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUart5);
}
extern "C" void RCC_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdRcc);
}
extern "C" void LPUART1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPUART1);
}
extern "C" void LPTIM1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPTIM1);
}
extern "C" void LPTIM2_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPTIM2);
}
extern "C" void LPTIM3_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPTIM3);
}
extern "C" void LPTIM4_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdLPTIM4);
}
extern "C" void UCPD1_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUCPD1);
}
extern "C" void OTG_HS_IRQHandler(void) {
    tavo_hal_interrupt_call(TavoHalInterruptIdUSBHS);
}

// The clock-security handlers live with the clock unit.
extern "C" void NMI_Handler(void);
extern "C" void TAMP_IRQHandler(void);

// Pairs an IRQ number with its handler. Entries are grouped by peripheral, not sorted by number.
// Processor exceptions use negative numbers; for example, HardFault, exception 3, is -13.
const TavoHalInterruptVectorEntry tavo_hal_interrupt_vectors[] = {
    {78, SDMMC1_IRQHandler},
    {29, GPDMA1_Channel0_IRQHandler},
    {30, GPDMA1_Channel1_IRQHandler},
    {31, GPDMA1_Channel2_IRQHandler},
    {32, GPDMA1_Channel3_IRQHandler},
    {33, GPDMA1_Channel4_IRQHandler},
    {34, GPDMA1_Channel5_IRQHandler},
    {35, GPDMA1_Channel6_IRQHandler},
    {36, GPDMA1_Channel7_IRQHandler},
    {80, GPDMA1_Channel8_IRQHandler},
    {81, GPDMA1_Channel9_IRQHandler},
    {82, GPDMA1_Channel10_IRQHandler},
    {83, GPDMA1_Channel11_IRQHandler},
    {84, GPDMA1_Channel12_IRQHandler},
    {85, GPDMA1_Channel13_IRQHandler},
    {86, GPDMA1_Channel14_IRQHandler},
    {87, GPDMA1_Channel15_IRQHandler},
    {114, LPDMA1_Channel0_IRQHandler},
    {115, LPDMA1_Channel1_IRQHandler},
    {116, LPDMA1_Channel2_IRQHandler},
    {117, LPDMA1_Channel3_IRQHandler},
    {118, DMA2D_IRQHandler},
    {61, USART1_IRQHandler},
    {62, USART2_IRQHandler},
    {63, USART3_IRQHandler},
    {126, USART6_IRQHandler},
    {64, UART4_IRQHandler},
    {65, UART5_IRQHandler},
    {9, RCC_IRQHandler},
    {66, LPUART1_IRQHandler},
    {67, LPTIM1_IRQHandler},
    {68, LPTIM2_IRQHandler},
    {98, LPTIM3_IRQHandler},
    {110, LPTIM4_IRQHandler},
    {106, UCPD1_IRQHandler},
    {73, OTG_HS_IRQHandler},
    {kFpuIrq, FPU_IRQHandler},
    {kTampIrq, TAMP_IRQHandler},
    // The processor's own exceptions, numbered as CMSIS does (exception number - 16).
    {2 - 16, NMI_Handler},
    {3 - 16, HardFault_Handler},
    {4 - 16, MemManage_Handler},
    {5 - 16, BusFault_Handler},
    {6 - 16, UsageFault_Handler},
    {12 - 16, DebugMon_Handler},
};

// The count is taken from the array itself, so adding a row keeps it correct.
const uint32_t tavo_hal_interrupt_vector_count = sizeof(tavo_hal_interrupt_vectors) / sizeof(tavo_hal_interrupt_vectors[0]);
