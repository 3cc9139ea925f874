#pragma once
// The register access the charger driver needs. bq25798_bus_hal.cpp maps it onto the HAL's I2C handle;
// tests link a register file of their own instead.
#include "bq25798.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the register address `reg`, then reads `size` consecutive registers.
bool bq25798_bus_read(TavoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size);
// Writes `size` bytes in one transaction: the register address first, then the register values.
bool bq25798_bus_write(TavoHalI2cBusHandle* handle, const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif
