#pragma once
// Port `cortex-m33`: the kernel on the STM32U5's Cortex-M33 (ARMv8-M Mainline with the single-precision
// FPU).
// Types, sizes and the contract's macros are common to every port (portmacro_common.h), so image
// code sees the same kernel on both builds.
#include "portmacro_common.h"

/* The idle task keeps polling; vPortSuppressTicksAndSleep decides about WFI. */
#define portIDLE_WAIT() do { } while(0)
