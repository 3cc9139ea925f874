#pragma once
// Log internals shared with the crash routine.
#include "tavo/core/log.h"

#ifdef __cplusplus
extern "C" {
#endif

// A sink that sees every raw output besides the handlers, without allocation or locking. The
// simulator build points it at standard error while a crash report is written, so that death tests
// and people running the simulator see the report even when no handler is registered.
void tavo_log_set_tap(TavoLogHandlerCallback tap);

#ifdef __cplusplus
}
#endif
