#pragma once
// The kernel's tick source: logs its start-up line; SysTick itself is programmed by the clock layer.
#ifdef __cplusplus
extern "C" {
#endif

void tavo_hal_os_init(void);
// The SysTick vector: feeds the kernel once it has started, ignores earlier ticks.
void tavo_hal_os_tick(void);

#ifdef __cplusplus
}
#endif
