#pragma once
// The kernel's tick source: logs its start-up line; SysTick itself is programmed by the clock layer.
#ifdef __cplusplus
extern "C" {
#endif

void tavo_hal_os_init(void);

#ifdef __cplusplus
}
#endif
