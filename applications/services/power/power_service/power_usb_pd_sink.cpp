/*
 * Runs the sink's protocol on the service thread, keeping its state in PdSink and reaching the
 * hardware only through the ops callbacks. A CC change goes through line_change, which attaches or
 * detaches the PHY and reports the Type-C current at 5 V. Source_Capabilities replace the table
 * and trigger a 5 V request; Accept records the contract, and PS_RDY reports it. Hard resets count
 * toward a fallback, and PPS contracts are refreshed by keep-alive re-requests. caps is touched
 * only between caps_lock and caps_unlock because other threads read it.
 */
#include "power_usb_pd_sink.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <string.h>

#define TAG "UsbPD"

namespace {

constexpr uint32_t DefaultVoltageMv = 5000;
constexpr uint8_t RevisionAfterAttach = PdRevision30;

// tx_msg_id advances only when a GoodCRC comes back, so after an unacknowledged message the next
// send reuses the same ID. The transmit op copies the stack buffer.
void send(PdSink* sink, uint8_t type, const uint32_t* objects, uint8_t object_count) {
    uint8_t buffer[PD_MESSAGE_MAX];
    const uint16_t header = pd_header_sink(type, sink->tx_msg_id, sink->src_rev_id, object_count);
    const uint8_t size = pd_message_build(buffer, header, objects, object_count);
    sink->ops->transmit(sink->context, buffer, size);
}

// Revision 2.0 sources do not know Not_Supported; Reject is their closest answer.
void send_not_supported(PdSink* sink) {
    send(sink, sink->src_rev_id == PdRevision30 ? PdMsgNotSupported : PdMsgReject, nullptr, 0);
}

// Empties the table and reports 5 V at the Type-C current, as when there is no contract.
void clear_caps_and_report(PdSink* sink, uint32_t passive_current) {
    // A request made of the old table is void: an Accept arriving now accepts nothing.
    sink->req_cap_id = 0;
    sink->ops->caps_lock(sink->context);
    sink->caps.cc_line = sink->cc_line;
    sink->caps.passive_mode_current = passive_current;
    sink->caps.cap_number = 0;
    sink->caps.cap_id_current = 0;
    sink->ops->caps_unlock(sink->context);
    sink->ops->report(sink->context, DefaultVoltageMv, passive_current);
}

// On attach, the message ID restarts at 0 and revision 3.0 is assumed until the source's headers
// say otherwise; PdCClineLevel3000ma reports 5000 mV at 3000 mA. Detach reports 500 mA.
void line_change(PdSink* sink) {
    uint32_t passive_current = PdCClineCurrentUsb500ma;
    if(sink->cc_line != 0) {
        sink->tx_msg_id = 0;
        sink->src_rev_id = RevisionAfterAttach;
        sink->ops->phy_attach(sink->context, sink->cc_line);
        passive_current = pd_cc_level_current(sink->cc_line_level);
    } else {
        sink->ops->phy_detach(sink->context);
    }
    clear_caps_and_report(sink, passive_current);
}

// cc_line is kept, so pd_sink_cc_state ignores the same line and PD stays off until the line
// changes.
void fallback(PdSink* sink) {
    sink->ops->phy_detach(sink->context);
    clear_caps_and_report(sink, sink->cc_line != 0 ? pd_cc_level_current(sink->cc_line_level)
                                                   : (uint32_t)PdCClineCurrentUsb500ma);
}

// Current 0 asks for the 5 V capability's maximum; if no capability covers 5 V, nothing is sent.
void handle_data(PdSink* sink, const PdHeader* h, const uint8_t* objects) {
    if(h->type != PdMsgSourceCaps) {
        send_not_supported(sink);
        TAVO_LOG_W(TAG, "Unsupported data msg %u", (unsigned)h->type);
        return;
    }
    sink->ops->caps_lock(sink->context);
    // Positions name objects of this message from now on; only a request made of it can be accepted.
    sink->req_cap_id = 0;
    pd_parse_source_caps(objects, h->object_count, &sink->caps);
    sink->ops->caps_unlock(sink->context);
    pd_sink_request(sink, DefaultVoltageMv, 0);
}

void handle_control(PdSink* sink, const PdHeader* h) {
    switch(h->type) {
    case PdMsgGoodCrc:
        // Modulo 8 matches the 3-bit header field: 7 wraps to 0.
        sink->tx_msg_id = (uint8_t)((sink->tx_msg_id + 1) % 8);
        break;
    case PdMsgAccept:
        sink->ops->caps_lock(sink->context);
        // req_cap_id is 0 if the table was replaced or cleared since the request, so the contract
        // then reads as none.
        sink->caps.cap_id_current = sink->req_cap_id;
        sink->ops->caps_unlock(sink->context);
        break;
    case PdMsgPsRdy:
        // A refreshed PPS contract is the same contract: nothing new to report.
        if(sink->pps_keep_alive) {
            sink->pps_keep_alive = false;
        } else {
            sink->ops->report(sink->context, sink->req_voltage, sink->req_current);
        }
        break;
    case PdMsgGetSinkCap: {
        const uint32_t objects[] = {PD_SINK_PDO_5V_3A, PD_SINK_PDO_9V_3A};
        send(sink, PdMsgSinkCaps, objects, 2);
        break;
    }
    default:
        send_not_supported(sink);
        TAVO_LOG_W(TAG, "Unsupported control msg %u", (unsigned)h->type);
        break;
    }
}

} // namespace

// cc_line 0 and cap_number 0 come from the memset: the sink starts detached, and requests fail
// until capabilities arrive.
void pd_sink_init(PdSink* sink, const PdSinkOps* ops, void* context) {
    tavo_check(sink);
    tavo_check(ops);
    memset(sink, 0, sizeof(*sink));
    sink->ops = ops;
    sink->context = context;
    sink->req_voltage = DefaultVoltageMv;
    sink->src_rev_id = RevisionAfterAttach;
    sink->caps.passive_mode_current = PdCClineCurrentUsb500ma;
}

// Used at start: on an attached line, a hard reset makes the source restart negotiation, and the
// receiver is enabled after it.
void pd_sink_reset_source(PdSink* sink, uint8_t cc1, uint8_t cc2) {
    sink->cc_line = pd_cc_line_select(cc1, cc2, &sink->cc_line_level);
    line_change(sink);
    if(sink->cc_line != 0) {
        sink->ops->transmit_hard_reset(sink->context);
        sink->ops->receiver_enable(sink->context);
    }
}

// Only a change of line counts; a new level on the same line, such as 1500 to 3000 mA on CC1,
// changes nothing. A change sets the hard-reset count, the keep-alive flag and the request back to
// defaults before line_change.
void pd_sink_cc_state(PdSink* sink, uint8_t cc1, uint8_t cc2) {
    uint8_t level = 0;
    const uint8_t line = pd_cc_line_select(cc1, cc2, &level);
    if(line == sink->cc_line) return;
    sink->cc_line = line;
    sink->cc_line_level = level;
    TAVO_LOG_D(TAG, "CC change line:%u level:%u", (unsigned)line, (unsigned)level);
    sink->pps_keep_alive = false;
    sink->hrst_count = 0;
    sink->req_voltage = DefaultVoltageMv;
    sink->req_current = 0;
    line_change(sink);
    if(line != 0) sink->ops->receiver_enable(sink->context);
}

// A message is dropped silently when the sink is detached, when it is not SOP, shorter than a
// header, not from a DFP source, or shorter than its object count says. Extended messages get
// Not_Supported. A message with objects is handled as data.
void pd_sink_rx(PdSink* sink, uint8_t ord_set, const uint8_t* data, uint8_t size) {
    if(sink->cc_line == 0) return;
    if(ord_set != PdOrdSetSOP0) {
        TAVO_LOG_W(TAG, "Unknown Ordered Set type %u", (unsigned)ord_set);
        return;
    }
    if(size < PD_HEADER_SIZE) return;
    const PdHeader h = pd_header_decode((uint16_t)(data[0] | (data[1] << 8)));
    if(h.power_role != PdPowerRoleSrc || h.data_role != PdDataRoleDFP) return;
    if(h.extended) {
        send_not_supported(sink);
        TAVO_LOG_W(TAG, "Unsupported ext msg %u", (unsigned)h.type);
        return;
    }
    // A message cut short on the wire is not trusted beyond what arrived.
    if(size < PD_HEADER_SIZE + h.object_count * PD_OBJECT_SIZE) return;
    if(h.object_count > 0) {
        handle_data(sink, &h, data + PD_HEADER_SIZE);
    } else {
        handle_control(sink, &h);
    }
}

// Counts hard resets since the last CC change or fallback. The third one makes the count 3, which
// detaches the PHY and reports the passive current.
void pd_sink_hard_reset_received(PdSink* sink) {
    sink->req_voltage = DefaultVoltageMv;
    sink->req_current = 0;
    sink->pps_keep_alive = false;
    sink->ops->keep_alive_stop(sink->context);
    sink->req_cap_id = 0;
    sink->ops->caps_lock(sink->context);
    sink->caps.cap_id_current = 0;
    sink->ops->caps_unlock(sink->context);
    TAVO_LOG_W(TAG, "HRST");
    sink->hrst_count++;
    if(sink->hrst_count > 2) {
        sink->hrst_count = 0;
        fallback(sink);
        TAVO_LOG_W(TAG, "Fallback to passive mode");
    }
}

// The capability is copied under the lock, so the table may change afterwards. Returns false and
// changes nothing when no capability matches. A fixed capability stops the keep-alive timer; PPS
// restarts it on every request, keep-alives included.
bool pd_sink_request(PdSink* sink, uint32_t voltage_mv, uint32_t current_ma) {
    sink->ops->caps_lock(sink->context);
    const int index = pd_select_capability(&sink->caps, voltage_mv, current_ma);
    PowerUsbPdCap cap;
    if(index >= 0) cap = sink->caps.cap[index];
    sink->ops->caps_unlock(sink->context);
    if(index < 0) return false;

    if(current_ma == 0) current_ma = cap.current_max;
    sink->req_voltage = voltage_mv;
    sink->req_current = current_ma;
    sink->req_cap_id = cap.pdo_id;
    if(cap.is_fixed) {
        TAVO_LOG_D(TAG, "Request fixed cap %u", (unsigned)cap.pdo_id);
        sink->ops->keep_alive_stop(sink->context);
        sink->pps_keep_alive = false;
        const uint32_t object = pd_request_object_fixed(cap.pdo_id, current_ma);
        send(sink, PdMsgRequest, &object, 1);
    } else {
        TAVO_LOG_D(TAG, "Request PPS cap %u", (unsigned)cap.pdo_id);
        const uint32_t object = pd_request_object_pps(cap.pdo_id, voltage_mv, current_ma);
        send(sink, PdMsgRequest, &object, 1);
        sink->ops->keep_alive_start(sink->context);
    }
    return true;
}

// req_current holds the resolved current rather than 0, so the refresh asks for the same amount;
// the flag suppresses the report at the next PS_RDY.
void pd_sink_keep_alive(PdSink* sink) {
    sink->pps_keep_alive = true;
    pd_sink_request(sink, sink->req_voltage, sink->req_current);
}

void pd_sink_get_capabilities(PdSink* sink, PowerUsbPdCapability* caps) {
    tavo_check(caps);
    sink->ops->caps_lock(sink->context);
    *caps = sink->caps;
    sink->ops->caps_unlock(sink->context);
}
