#pragma once
// Start-up of the core runtime.
#ifdef __cplusplus
extern "C" {
#endif

// Before the scheduler, from main: the thread layer, the log, the record registry.
void tavo_init(void);
// Starts the scheduler; never returns.
__attribute__((noreturn)) void tavo_run(void);
// The rest of the Init thread's life: the thread scrubber. Never returns.
__attribute__((noreturn)) void tavo_background(void);

#ifdef __cplusplus
}
#endif
