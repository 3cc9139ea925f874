#pragma once
// USB Power Delivery sink on UCPD1. It runs on the power service's thread: the service's event loop
// dispatches the sink's queue to power_usb_pd_msg_handler; the UCPD interrupt and two timers only post.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_USB_PD_CAP_MAX 7

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;       // 1-based object position in the source's message
    bool is_fixed;
} PowerUsbPdCap;

typedef struct {
    uint32_t passive_mode_current; // mA the Type-C advertisement allows without a contract
    size_t cap_number;
    uint8_t cc_line;        // 0 detached, 1 CC1, 2 CC2
    uint8_t cap_id_current; // object position of the accepted capability, 0 none
    PowerUsbPdCap cap[POWER_USB_PD_CAP_MAX];
} PowerUsbPdCapability;

typedef struct PowerUsbPd PowerUsbPd;
typedef struct TavoMessageQueue TavoMessageQueue;

// Creates the sink and hands back its queue for the power service's event loop to dispatch.
PowerUsbPd* power_usb_pd_alloc(TavoMessageQueue** pd_queue);
// Event-loop callback on the sink's queue; `object` is the queue (an event-loop object).
void power_usb_pd_msg_handler(void* object, void* context);
void power_usb_pd_start(PowerUsbPd* pd);
// 0 mA asks for the chosen capability's maximum.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps);

#ifdef __cplusplus
}
#endif
