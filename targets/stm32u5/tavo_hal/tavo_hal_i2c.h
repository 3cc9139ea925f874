/*
 * Declares the bus and handle records that the driver moves through a fixed sequence. init_early
 * creates the bus lock, acquire and release bracket every transfer, and each transfer checks that
 * its handle is the bus's current holder. A bus answers six events through its callback and a
 * handle answers two, so locking and clocking stay apart from per-device pin and register set-up.
 * The begin and end kinds let one transaction span several calls.
 */
#pragma once
// The I2C layer: one bus (I2C1) with a mutex, one handle for the charger, timed transactions in chunks
// of at most 255 bytes. Addresses are in 8-bit form (7-bit address shifted left).
#include "regs/i2c.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoHalI2cBus TavoHalI2cBus;
typedef struct TavoHalI2cBusHandle TavoHalI2cBusHandle;

typedef enum {
    TavoHalI2cBusEventInit = 0,
    TavoHalI2cBusEventDeinit = 1,
    TavoHalI2cBusEventLock = 2,
    TavoHalI2cBusEventUnlock = 3,
    TavoHalI2cBusEventActivate = 4,
    TavoHalI2cBusEventDeactivate = 5,
} TavoHalI2cBusEvent;

typedef enum {
    TavoHalI2cBusHandleEventActivate = 0,
    TavoHalI2cBusHandleEventDeactivate = 1,
} TavoHalI2cBusHandleEvent;

typedef void (*TavoHalI2cBusEventCallback)(TavoHalI2cBus* bus, TavoHalI2cBusEvent event);
typedef void (*TavoHalI2cBusHandleEventCallback)(TavoHalI2cBusHandle* handle, TavoHalI2cBusHandleEvent event);

struct TavoHalI2cBus {
    I2C_TypeDef* i2c;
    // Null while the bus is free. acquire sets it after taking the lock, and release clears it
    // before unlocking.
    TavoHalI2cBusHandle* current_handle;
    TavoHalI2cBusEventCallback callback;
};

struct TavoHalI2cBusHandle {
    TavoHalI2cBus* bus;
    TavoHalI2cBusHandleEventCallback callback;
};

// Start waits for BUSY to clear and then sends a start. Restart sends a start without that wait
// and, for a 10-bit read, sets HEAD10R. Resume sends no start and continues a transfer left
// paused.
typedef enum {
    TavoHalI2cBeginStart = 0,
    TavoHalI2cBeginRestart = 1,
    TavoHalI2cBeginResume = 2,
} TavoHalI2cBegin;

// Stop ends with an automatic stop condition. AwaitRestart holds the bus once the count is done so
// a Restart can follow. Pause sets RELOAD so a later Resume call can add bytes to the same
// transfer.
typedef enum {
    TavoHalI2cEndStop = 0,
    TavoHalI2cEndAwaitRestart = 1,
    TavoHalI2cEndPause = 2,
} TavoHalI2cEnd;

extern TavoHalI2cBus tavo_hal_i2c_bus_1;
extern TavoHalI2cBusHandle tavo_hal_i2c_handle_1;

void tavo_hal_i2c_init_early(void);
void tavo_hal_i2c_deinit_early(void);
void tavo_hal_i2c_init(void);
void tavo_hal_i2c_acquire(TavoHalI2cBusHandle* handle);
void tavo_hal_i2c_release(TavoHalI2cBusHandle* handle);
// The address is uint16_t so that a 10-bit address fits; with ten_bit false, the 8-bit form
// applies.
bool tavo_hal_i2c_tx_ext(TavoHalI2cBusHandle* handle, uint16_t address, bool ten_bit, const uint8_t* data, size_t size,
                         TavoHalI2cBegin begin, TavoHalI2cEnd end, uint32_t timeout_ms);
bool tavo_hal_i2c_rx_ext(TavoHalI2cBusHandle* handle, uint16_t address, bool ten_bit, uint8_t* data, size_t size,
                         TavoHalI2cBegin begin, TavoHalI2cEnd end, uint32_t timeout_ms);
bool tavo_hal_i2c_tx(TavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout_ms);
bool tavo_hal_i2c_rx(TavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size, uint32_t timeout_ms);
bool tavo_hal_i2c_trx(TavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data, size_t tx_size,
                      uint8_t* rx_data, size_t rx_size, uint32_t timeout_ms);
bool tavo_hal_i2c_read_reg_8(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint8_t* data,
                             uint32_t timeout);
bool tavo_hal_i2c_read_reg_16(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint16_t* data,
                              uint32_t timeout);
bool tavo_hal_i2c_read_mem(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t mem_addr, uint8_t* data, size_t len,
                           uint32_t timeout);
bool tavo_hal_i2c_write_reg_8(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint8_t data,
                              uint32_t timeout);
bool tavo_hal_i2c_write_reg_16(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint16_t data,
                               uint32_t timeout);
bool tavo_hal_i2c_write_mem(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t mem_addr, const uint8_t* data,
                            size_t len, uint32_t timeout);
bool tavo_hal_i2c_is_device_ready(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint32_t timeout);

#ifdef __cplusplus
}
#endif
