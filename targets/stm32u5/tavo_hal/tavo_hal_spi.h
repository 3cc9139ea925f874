#pragma once
// The SPI bus of the back display (SPI1): one bus with a mutex, handles that apply their preset to the
// controller while they hold the bus, and polled transmission.
#include "regs/spi.h"
#include "tavo_hal_gpio.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoHalSpiBus TavoHalSpiBus;
typedef struct TavoHalSpiBusHandle TavoHalSpiBusHandle;

typedef enum {
    TavoHalSpiBusEventInit = 0,
    TavoHalSpiBusEventDeinit = 1,
    TavoHalSpiBusEventLock = 2,
    TavoHalSpiBusEventUnlock = 3,
    TavoHalSpiBusEventActivate = 4,
    TavoHalSpiBusEventDeactivate = 5,
} TavoHalSpiBusEvent;

typedef enum {
    TavoHalSpiBusHandleEventInit = 0,
    TavoHalSpiBusHandleEventDeinit = 1,
    TavoHalSpiBusHandleEventActivate = 2,
    TavoHalSpiBusHandleEventDeactivate = 3,
} TavoHalSpiBusHandleEvent;

typedef void (*TavoHalSpiBusEventCallback)(TavoHalSpiBus* bus, TavoHalSpiBusEvent event);
typedef void (*TavoHalSpiBusHandleEventCallback)(TavoHalSpiBusHandle* handle, TavoHalSpiBusHandleEvent event);

// Controller settings as register field values.
typedef struct {
    uint32_t mode;            // CFG2 MASTER
    uint32_t transfer_dir;    // CFG2 COMM
    uint32_t data_width;      // CFG1 DSIZE (bits - 1)
    uint32_t clk_polarity;    // CFG2 CPOL
    uint32_t clk_phase;       // CFG2 CPHA
    uint32_t nss_mode;        // CFG2 SSM
    uint32_t baud_prescaller; // CFG1 MBR
    uint32_t bit_order;       // CFG2 LSBFRST
    uint32_t crc_mode;        // CFG1 CRCEN
    uint32_t crc_poly;        // CRCPOLY
} TavoHalSpiBusCfg;

struct TavoHalSpiBus {
    SPI_TypeDef* spi;
    TavoHalSpiBusEventCallback callback;
    TavoHalSpiBusHandle* current_handle;
};

struct TavoHalSpiBusHandle {
    TavoHalSpiBus* bus;
    TavoHalSpiBusHandleEventCallback callback;
    const GpioPin* miso;
    const GpioPin* mosi;
    const GpioPin* sck;
    const GpioPin* cs;
};

extern TavoHalSpiBus tavo_hal_spi_bus_1;
extern TavoHalSpiBusHandle tavo_hal_spi_bus_handle_back_display;
extern const TavoHalSpiBusCfg tavo_hal_spi_preset_back_display;

// Start-up steps: the bus and its handles; "Init OK".
void tavo_hal_spi_init_early(void);
void tavo_hal_spi_init(void);

void tavo_hal_spi_bus_init(TavoHalSpiBus* bus);
void tavo_hal_spi_bus_handle_init(TavoHalSpiBusHandle* handle);
// Takes the bus (waiting for it) and makes `handle` its current user with chip select low.
void tavo_hal_spi_acquire(TavoHalSpiBusHandle* handle);
void tavo_hal_spi_release(TavoHalSpiBusHandle* handle);
// Sends `size` bytes; false when the transfer did not end within `timeout` ms.
bool tavo_hal_spi_bus_tx(TavoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout);

#ifdef __cplusplus
}
#endif
