#pragma once
// Memory protection: a null-pointer guard over the first 1 MiB and a 32-byte stack guard.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoHalMpuRegionNull = 0,
    TavoHalMpuRegionStack = 1,
} TavoHalMpuRegion;

void tavo_hal_mpu_init(void);
void tavo_hal_mpu_enable(void);
void tavo_hal_mpu_disable(void);
// `address` 32-byte aligned, `size` a non-zero multiple of 32.
void tavo_hal_mpu_protect_read_only(TavoHalMpuRegion region, uint32_t address, uint32_t size);
void tavo_hal_mpu_protect_no_access(TavoHalMpuRegion region, uint32_t address, uint32_t size);
// Read-only guard over the 32 bytes at the stack base rounded up to 32 bytes.
void tavo_hal_mpu_set_stack_protection(uint32_t* stack);

#ifdef __cplusplus
}
#endif
