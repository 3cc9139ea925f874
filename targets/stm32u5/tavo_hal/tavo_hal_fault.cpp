// The processor's fault handlers and their decoders: the fault status register bits as text lines for
// the crash report. A unit of its own, so that a program on another Cortex-M33 board takes the handlers
// without the STM32U5's interrupt registry.
#include "tavo_hal_interrupt.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include "regs/cortex.h"

namespace {

// The three stacking flags shared by MemManage and BusFault; any non-zero argument means its line
// is printed, in this order.
void put_stacking_lines(uint32_t lazy, uint32_t stacking, uint32_t unstacking) {
    if(lazy) tavo_log_puts(" - lazy stacking for exception entry\r\n");
    if(stacking) tavo_log_puts(" - stacking for exception entry\r\n");
    if(unstacking) tavo_log_puts(" - unstacking for exception return\r\n");
}

// Also used for the fault address lines of both decoders.
void put_address(uint32_t address) {
    tavo_log_puts(" -- at 0x");
    tavo_log_puthex32(address);
    tavo_log_puts("\r\n");
}

} // namespace

void tavo_hal_fault_print_memmanage(uint32_t cfsr, uint32_t mmfar) {
    tavo_log_puts("\r\n\x1b[0;31mMem fault:\r\n");
    put_stacking_lines(cfsr & SCB_CFSR_MLSPERR, cfsr & SCB_CFSR_MSTKERR, cfsr & SCB_CFSR_MUNSTKERR);
    if(cfsr & SCB_CFSR_DACCVIOL) tavo_log_puts(" - data access violation\r\n");
    if(cfsr & SCB_CFSR_IACCVIOL) tavo_log_puts(" - instruction access violation\r\n");
    // MMFAR holds a meaningful address only while MMARVALID is set.
    if(cfsr & SCB_CFSR_MMARVALID) {
        put_address(mmfar);
        // Any address under 1 MiB counts as null: a read of a field at offset 0x10 through a null
        // pointer faults at 0x10. These two lines end without a line break; the closing colour
        // reset supplies it.
        tavo_log_puts(mmfar < 0x100000U ? " -- NULL pointer dereference" : " -- MPU fault, possibly stack overflow");
    }
    tavo_log_puts("\x1b[0m\r\n");
}

void tavo_hal_fault_print_busfault(uint32_t cfsr, uint32_t bfar) {
    tavo_log_puts("\r\n\x1b[0;31mBus fault:\r\n");
    put_stacking_lines(cfsr & SCB_CFSR_LSPERR, cfsr & SCB_CFSR_STKERR, cfsr & SCB_CFSR_UNSTKERR);
    if(cfsr & SCB_CFSR_IMPRECISERR) tavo_log_puts(" - imprecise data access\r\n");
    if(cfsr & SCB_CFSR_PRECISERR) tavo_log_puts(" - precise data access\r\n");
    if(cfsr & SCB_CFSR_IBUSERR) tavo_log_puts(" - instruction\r\n");
    if(cfsr & SCB_CFSR_BFARVALID) {
        put_address(bfar);
        // Only an exact 0 is reported as null here, unlike the MemManage window.
        if(bfar == 0) tavo_log_puts(" -- NULL pointer dereference");
    }
    tavo_log_puts("\x1b[0m\r\n");
}

// The usage fault has no address register, so only the status bits are decoded.
void tavo_hal_fault_print_usagefault(uint32_t cfsr) {
    tavo_log_puts("\r\n\x1b[0;31mUsage fault\r\n");
    if(cfsr & SCB_CFSR_DIVBYZERO) tavo_log_puts(" - division by zero\r\n");
    if(cfsr & SCB_CFSR_UNALIGNED) tavo_log_puts(" - unaligned access\r\n");
    if(cfsr & SCB_CFSR_STKOF) tavo_log_puts(" - stack overflow\r\n");
    if(cfsr & SCB_CFSR_NOCP) tavo_log_puts(" - no coprocessor\r\n");
    if(cfsr & SCB_CFSR_INVPC) tavo_log_puts(" - invalid PC\r\n");
    if(cfsr & SCB_CFSR_INVSTATE) tavo_log_puts(" - invalid state\r\n");
    if(cfsr & SCB_CFSR_UNDEFINSTR) tavo_log_puts(" - undefined instruction\r\n");
    // Unlike the other decoders, this ends with the colour reset and no line break.
    tavo_log_puts("\x1b[0m");
}

// No status is decoded here; the disabled faults forced into HardFault also end here.
extern "C" void HardFault_Handler(void) {
    tavo_crash("HardFault");
}

extern "C" void MemManage_Handler(void) {
    // The status and address are read here and passed in, so the decoded lines come before the
    // crash report.
    tavo_hal_fault_print_memmanage(SCB->CFSR, SCB->MMFAR);
    tavo_crash("MemManage");
}

extern "C" void BusFault_Handler(void) {
    tavo_hal_fault_print_busfault(SCB->CFSR, SCB->BFAR);
    tavo_crash("BusFault");
}

extern "C" void UsageFault_Handler(void) {
    tavo_hal_fault_print_usagefault(SCB->CFSR);
    tavo_crash("UsageFault");
}
