// The charger's register access over the HAL's I2C layer: 8-bit address 0xD6, 50 ms per transfer.
#include "bq25798_bus.h"

#include "tavo_hal_i2c.h"

namespace {
constexpr uint8_t ChargerAddress = 0xD6;
constexpr uint32_t TransferTimeoutMs = 50;
} // namespace

bool bq25798_bus_read(TavoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    return tavo_hal_i2c_read_mem(handle, ChargerAddress, reg, data, size, TransferTimeoutMs);
}

bool bq25798_bus_write(TavoHalI2cBusHandle* handle, const uint8_t* data, size_t size) {
    return tavo_hal_i2c_tx(handle, ChargerAddress, data, size, TransferTimeoutMs);
}
