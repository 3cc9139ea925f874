#pragma once
// The sink's protocol engine: what it answers, requests and reports, apart from the controller, the
// queue and the timers, which it reaches through PdSinkOps.
#include "power_usb_pd_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    // Sends one SOP message once the transmitter is free.
    void (*transmit)(void* context, const uint8_t* data, uint8_t size);
    void (*transmit_hard_reset)(void* context);
    // Attached: select `cc_line` for the PHY, arm the receive DMA, enable the message interrupts.
    void (*phy_attach)(void* context, uint8_t cc_line);
    // Detached or fallen back: receiver off, receive DMA reset, message interrupts off.
    void (*phy_detach)(void* context);
    void (*receiver_enable)(void* context);
    void (*caps_lock)(void* context);
    void (*caps_unlock)(void* context);
    // A new contract (or passive Type-C current) for the power service.
    void (*report)(void* context, uint32_t voltage_mv, uint32_t current_ma);
    void (*keep_alive_start)(void* context);
    void (*keep_alive_stop)(void* context);
} PdSinkOps;

typedef struct {
    const PdSinkOps* ops;
    void* context;
    PowerUsbPdCapability caps;
    uint8_t req_cap_id;
    uint32_t req_voltage;
    uint32_t req_current;
    uint8_t cc_line;
    uint8_t cc_line_level;
    uint8_t tx_msg_id;
    uint8_t src_rev_id;
    uint8_t hrst_count;
    bool pps_keep_alive;
} PdSink;

void pd_sink_init(PdSink* sink, const PdSinkOps* ops, void* context);
// After controller set-up: take the line as it is and make an attached source start over.
void pd_sink_reset_source(PdSink* sink, uint8_t cc1, uint8_t cc2);
void pd_sink_cc_state(PdSink* sink, uint8_t cc1, uint8_t cc2);
// A received message: `size` bytes of header and objects.
void pd_sink_rx(PdSink* sink, uint8_t ord_set, const uint8_t* data, uint8_t size);
void pd_sink_hard_reset_received(PdSink* sink);
bool pd_sink_request(PdSink* sink, uint32_t voltage_mv, uint32_t current_ma);
void pd_sink_keep_alive(PdSink* sink);
void pd_sink_get_capabilities(PdSink* sink, PowerUsbPdCapability* caps);

#ifdef __cplusplus
}
#endif
