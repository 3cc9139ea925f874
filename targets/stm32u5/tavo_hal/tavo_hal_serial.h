/*
 * Declares the C interface to the six U(S)ART ports: a small handle naming a port, enums for frame
 * format, direction, flow control and auto-baud mode, and the calls that act on a handle. A caller
 * inits a handle at a baud rate and may then change the rate or frame settings. It sends with a
 * polled call that blocks up to a time-out, and it receives either by polling for bytes or by
 * registering callbacks and starting asynchronous reception. Reception reports a bit mask of
 * events to the callback. The serial control service owns one handle per port and hands them out,
 * but a caller may also build a handle itself, as the tests do.
 */
#pragma once
// U(S)ART ports: polled transmit, interrupt-driven receive, baud rate and frame settings, auto-baud.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Values run from 0 with no gaps, so an id indexes per-port arrays such as the control service's
// `handles`. TavoHalSerialIdMax is also the port count.
typedef enum {
    TavoHalSerialIdUsart1 = 0,
    TavoHalSerialIdUsart2 = 1,
    TavoHalSerialIdUsart3 = 2,
    TavoHalSerialIdUart4 = 3,
    TavoHalSerialIdUart5 = 4,
    TavoHalSerialIdUsart6 = 5,
    TavoHalSerialIdMax = 6, // as the log port: no port carries the log
} TavoHalSerialId;

// `in_use` is the control service's ownership mark: it is set on acquire and cleared on release.
// Handles built by hand set it themselves.
typedef struct {
    TavoHalSerialId id;
    bool in_use;
} TavoHalSerialHandle;

// Each event is its own bit, so a single callback can report several at once. For example, a byte
// with noise arrives as Data | NoiseError = 1 | 8 = 9.
typedef enum {
    TavoHalSerialRxEventData = 1,
    TavoHalSerialRxEventIdle = 2,
    TavoHalSerialRxEventFrameError = 4,
    TavoHalSerialRxEventNoiseError = 8,
    TavoHalSerialRxEventParityError = 16,
    TavoHalSerialRxEventOverrunError = 32,
} TavoHalSerialRxEvent;

typedef enum {
    TavoHalSerialTxEventComplete = 1,
} TavoHalSerialTxEvent;

// `context` is the pointer passed to tavo_hal_serial_set_callback, handed back unchanged on every
// call.
typedef void (*TavoHalSerialRxCallback)(TavoHalSerialHandle* handle, TavoHalSerialRxEvent events, void* context);
typedef void (*TavoHalSerialTxCallback)(TavoHalSerialHandle* handle, TavoHalSerialTxEvent event, void* context);

typedef enum {
    TavoHalSerialConfigDataBits7 = 0,
    TavoHalSerialConfigDataBits8 = 1,
    TavoHalSerialConfigDataBits9 = 2,
} TavoHalSerialConfigDataBits;

typedef enum {
    TavoHalSerialConfigParityNone = 0,
    TavoHalSerialConfigParityEven = 1,
    TavoHalSerialConfigParityOdd = 2,
} TavoHalSerialConfigParity;

// These are indexes, not bit counts: 0.5 stop bits is 0 and 2 stop bits is 3.
typedef enum {
    TavoHalSerialConfigStopBits_0_5 = 0,
    TavoHalSerialConfigStopBits_1 = 1,
    TavoHalSerialConfigStopBits_1_5 = 2,
    TavoHalSerialConfigStopBits_2 = 3,
} TavoHalSerialConfigStopBits;

typedef enum {
    TavoHalSerialDirectionNone = 0,
    TavoHalSerialDirectionTx = 1,
    TavoHalSerialDirectionRx = 2,
    TavoHalSerialDirectionTxRx = 3,
} TavoHalSerialDirection;

typedef enum {
    TavoHalSerialHwFlowControlNone = 0,
    TavoHalSerialHwFlowControlRts = 1,
    TavoHalSerialHwFlowControlCts = 2,
    TavoHalSerialHwFlowControlRtsCts = 3,
} TavoHalSerialHwFlowControl;

typedef enum {
    TavoHalSerialAutoBaudRateModeStartBit = 0,
    TavoHalSerialAutoBaudRateModeFallingEdge = 1,
    TavoHalSerialAutoBaudRateMode0x7FFrame = 2,
    TavoHalSerialAutoBaudRateMode0x55Frame = 3,
} TavoHalSerialAutoBaudRateMode;

void tavo_hal_serial_init(TavoHalSerialHandle* handle, uint32_t baud_rate);
void tavo_hal_serial_deinit(TavoHalSerialHandle* handle);
bool tavo_hal_serial_is_initialized(TavoHalSerialHandle* handle);
void tavo_hal_serial_set_baud_rate(TavoHalSerialHandle* handle, uint32_t baud_rate);
uint32_t tavo_hal_serial_get_baud_rate(TavoHalSerialHandle* handle);
// 10 to 20,000,000.
bool tavo_hal_serial_is_baud_rate_supported(TavoHalSerialHandle* handle, uint32_t baud_rate);
bool tavo_hal_serial_set_auto_baud_rate(TavoHalSerialHandle* handle, TavoHalSerialAutoBaudRateMode mode,
                                        uint32_t timeout_ms);
void tavo_hal_serial_set_config(TavoHalSerialHandle* handle, TavoHalSerialConfigDataBits data_bits,
                                TavoHalSerialConfigParity parity, TavoHalSerialConfigStopBits stop_bits);
void tavo_hal_serial_set_direction(TavoHalSerialHandle* handle, TavoHalSerialDirection direction);
void tavo_hal_serial_set_hw_flow_control(TavoHalSerialHandle* handle, TavoHalSerialHwFlowControl mode);
// Bytes sent; `timeout_ms` 0xFFFFFFFF waits for ever.
size_t tavo_hal_serial_tx(TavoHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms);
bool tavo_hal_serial_rx_available(TavoHalSerialHandle* handle);
uint8_t tavo_hal_serial_rx(TavoHalSerialHandle* handle);
void tavo_hal_serial_set_callback(TavoHalSerialHandle* handle, TavoHalSerialTxCallback tx_callback,
                                  TavoHalSerialRxCallback rx_callback, void* context);
// With `report_errors` true, line-error bits come ORed into the same Data event as the byte that
// carried them.
void tavo_hal_serial_async_rx_start(TavoHalSerialHandle* handle, bool report_errors);
void tavo_hal_serial_async_rx_stop(TavoHalSerialHandle* handle);
// `direction` chooses which side to clear, with the same encoding as
// tavo_hal_serial_set_direction.
void tavo_hal_serial_clear(TavoHalSerialHandle* handle, TavoHalSerialDirection direction);
void tavo_hal_serial_suspend(TavoHalSerialHandle* handle);
void tavo_hal_serial_resume(TavoHalSerialHandle* handle);

#ifdef __cplusplus
}
#endif
