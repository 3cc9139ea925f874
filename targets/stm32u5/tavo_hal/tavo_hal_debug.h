#pragma once
// The debug port: kept alive in stop and standby modes, or not.
#ifdef __cplusplus
extern "C" {
#endif

void tavo_hal_debug_enable(void);
void tavo_hal_debug_disable(void);

#ifdef __cplusplus
}
#endif
