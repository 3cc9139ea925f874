#include "tavo_hal_mpu.h"

#include "tavo/core/cpu.h"
#include "regs/cortex.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"

#define TAG "MPU"

namespace {

constexpr uint32_t kApPrivilegedReadOnly = 2; // RO privileged, no unprivileged access

void program_region(TavoHalMpuRegion region, uint32_t address, uint32_t size, uint32_t access, bool execute_never) {
    tavo_check((address & 31U) == 0);
    tavo_check(size != 0 && (size & 31U) == 0);
    uint32_t irq = tavo_cpu_irq_save();
    tavo_hal_mpu_disable();
    MPU->RNR = region;
    MPU->RBAR = address | (access << MPU_RBAR_AP_Pos) | (execute_never ? MPU_RBAR_XN : 0U);
    MPU->RLAR = ((address + size - 1U) & ~31U) | (0U << MPU_RLAR_ATTRINDX_Pos) | MPU_RLAR_EN;
    tavo_hal_mpu_enable();
    tavo_cpu_irq_restore(irq);
}

} // namespace

void tavo_hal_mpu_enable(void) {
    MPU->CTRL = MPU_CTRL_PRIVDEFENA | MPU_CTRL_ENABLE;
    tavo_cpu_barrier();
}

void tavo_hal_mpu_disable(void) {
    tavo_cpu_barrier();
    MPU->CTRL = 0;
}

void tavo_hal_mpu_init(void) {
    MPU->MAIR0 = (MPU->MAIR0 & ~0xFFU) | 0x00U; // attribute 0: device memory, nGnRnE
    tavo_hal_mpu_protect_read_only(TavoHalMpuRegionNull, 0, 1024U * 1024U);
    TAVO_LOG_I(TAG, "Initialization successful");
}

void tavo_hal_mpu_protect_read_only(TavoHalMpuRegion region, uint32_t address, uint32_t size) {
    // Privileged read-only; never executable, so a jump through a null pointer faults too.
    program_region(region, address, size, kApPrivilegedReadOnly, true);
}

void tavo_hal_mpu_protect_no_access(TavoHalMpuRegion region, uint32_t address, uint32_t size) {
    // Armv8-M has no "no access" permission: read-only privileged over device memory, never executable.
    program_region(region, address, size, kApPrivilegedReadOnly, true);
}

void tavo_hal_mpu_set_stack_protection(uint32_t* stack) {
    uint32_t base = ((uint32_t)(uintptr_t)stack + 31U) & ~31U;
    tavo_hal_mpu_protect_read_only(TavoHalMpuRegionStack, base, 32);
}
