#pragma once
// Port `sim`: the kernel on the single-core virtual machine of targets/sim/core.
// Types, sizes and the contract's macros are common to every port (portmacro_common.h), so image
// code sees the same kernel on both builds.
#include "portmacro_common.h"

/* What the idle task does when nothing is ready: the core sleeps until the next interrupt. */
#define portIDLE_WAIT() vPortWaitForInterrupt()
