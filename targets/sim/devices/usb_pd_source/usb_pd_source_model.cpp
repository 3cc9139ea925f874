/*
 * Message-level USB PD source: attach presents the Type-C level on the configured CC line and
 * starts the protocol, which sets 5 V and repeats Source_Capabilities until a GoodCRC arrives.
 * on_message() decodes headers, acknowledges, and routes Request and Sink_Capabilities objects;
 * handle_request() validates against the configured PDOs and, after a transition delay, sets VBUS
 * and sends PS_RDY. Every timer goes through later() so restart_protocol() and detach() can cancel
 * them all, and every message sent or received is appended to the trace.
 */
#include "usb_pd_source_model.h"

#include <memory>

namespace sim {

namespace {

enum : uint8_t {
    CtrlGoodCrc = 1,
    CtrlAccept = 3,
    CtrlReject = 4,
    CtrlPsRdy = 6,
    CtrlGetSourceCap = 7,
    CtrlGetSinkCap = 8,
    CtrlNotSupported = 16,
    DataSourceCaps = 1,
    DataRequest = 2,
    DataSinkCaps = 4,
};

// Extracts bits hi..lo inclusive; bits(h, 14, 12) yields the 3-bit object count.
uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
    return (v >> lo) & ((1U << (hi - lo + 1)) - 1);
}

std::string message_name(uint8_t type, unsigned count) {
    static const char* const control[] = {
        "Reserved", "GoodCRC", "GotoMin", "Accept", "Reject", "Ping", "PS_RDY", "Get_Source_Cap", "Get_Sink_Cap",
        "DR_Swap", "PR_Swap", "VCONN_Swap", "Wait", "Soft_Reset", "Data_Reset", "Data_Reset_Complete",
        "Not_Supported"};
    static const char* const data[] = {"Reserved", "Source_Capabilities", "Request", "BIST", "Sink_Capabilities"};
    // Count 0 selects the control table: type 6 gives "PS_RDY", while type 6 with one object gives
    // "Data_6".
    if(count == 0) return type < std::size(control) ? control[type] : "Control_" + std::to_string(type);
    return type < std::size(data) ? data[type] : "Data_" + std::to_string(type);
}

uint32_t typec_current(uint8_t level) {
    // Level 1 and any unknown level give 500 mA.
    return level == 3 ? 3000 : level == 2 ? 1500 : 500;
}

} // namespace

uint32_t pd_fixed_pdo(uint32_t mv, uint32_t ma) {
    // Voltage in 50 mV units from bit 10, max current in 10 mA units in bits 0-9: 5000 mV, 3000 mA
    // gives 100 << 10 | 300 = 0x1912C.
    return (mv / 50) << 10 | (ma / 10);
}

uint32_t pd_pps_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    // Type 3 in bits 31-30; voltages in 100 mV units, current in 50 mA: 3300-11000 mV at 3000 mA
    // gives min 33, max 110, current 60.
    return 3U << 30 | (max_mv / 100) << 17 | (min_mv / 100) << 8 | (ma / 50);
}

UsbPdSourceModel::UsbPdSourceModel(PdSourceEnv env, PdSourceConfig config)
    : env_(std::move(env)), config_(std::move(config)), hard_resets_to_send_(config_.hard_resets_on_request) {}

uint64_t UsbPdSourceModel::later(uint64_t delay, std::function<void()> fn) {
    // The id is known only after schedule_in returns, so the callback reads it through a shared
    // cell.
    auto id = std::make_shared<uint64_t>(0);
    *id = env_.schedule_in(delay, [this, id, fn = std::move(fn)] {
        // Removed before fn runs so fn may call cancel_all() without cancelling itself.
        std::erase(pending_, *id);
        fn();
    });
    pending_.push_back(*id);
    return *id;
}

void UsbPdSourceModel::cancel_all() {
    for(uint64_t id : pending_) env_.cancel(id);
    pending_.clear();
    // The PPS timer's id is among pending_, so it is cancelled above; only the handle is cleared
    // here.
    pps_timer_ = 0;
}

void UsbPdSourceModel::record(bool from_source, const std::string& what, const PdBytes& bytes) {
    trace_.push_back({env_.now_ns ? env_.now_ns() : 0, from_source, what, bytes});
}

void UsbPdSourceModel::set_vbus(uint32_t mv, uint32_t ma) {
    vbus_mv_ = mv;
    contract_ma_ = ma;
    if(on_vbus) on_vbus(mv, ma);
}

void UsbPdSourceModel::attach() {
    if(attached_) return;
    attached_ = true;
    const uint8_t level = config_.typec_level;
    // Only the configured line gets the level; any cc_line other than 1 or 2 leaves both open.
    if(line_) line_->pd_set_cc(config_.cc_line == 1 ? level : 0, config_.cc_line == 2 ? level : 0);
    restart_protocol();
}

void UsbPdSourceModel::detach() {
    if(!attached_) return;
    attached_ = false;
    cancel_all();
    contract_position_ = 0;
    if(line_) line_->pd_set_cc(0, 0);
    set_vbus(0, 0);
}

// Attach and every hard reset start over at 5 V with the Type-C current, then advertise again.
void UsbPdSourceModel::restart_protocol() {
    cancel_all();
    msg_id_ = 0;
    caps_acked_ = false;
    caps_sent_ = 0;
    contract_position_ = 0;
    contract_pps_ = false;
    set_vbus(5000, typec_current(config_.typec_level));
    if(config_.pd_capable) later(kSendCapsDelayNs, [this] { send_caps(); });
}

void UsbPdSourceModel::send(uint8_t type, const std::vector<uint32_t>& objects, const std::string& what) {
    // Type in bits 0-4, bits 5 and 8 set, revision in 6-7, MessageID in 9-11, count in 12-14; two
    // PDOs at revision 2 with id 0 give 0x21A1, sent as A1 21 followed by 8 object bytes.
    const uint16_t header = (uint16_t)(type | 1U << 5 | (config_.revision & 3U) << 6 | 1U << 8 |
                                       (msg_id_ & 7U) << 9 | (objects.size() & 7U) << 12);
    PdBytes bytes = {(uint8_t)header, (uint8_t)(header >> 8)};
    for(uint32_t o : objects) {
        // Objects go out least significant byte first.
        for(int b = 0; b < 4; b++) bytes.push_back((uint8_t)(o >> (8 * b)));
    }
    // MessageID wraps modulo 8 and advances on every repeated advertisement too.
    msg_id_ = (uint8_t)((msg_id_ + 1) & 7);
    record(true, what, bytes);
    if(line_) line_->pd_deliver(bytes);
}

void UsbPdSourceModel::send_caps() {
    if(!attached_ || caps_acked_) return;
    send(DataSourceCaps, config_.pdos, "Source_Capabilities");
    // Until the sink acknowledges, the advertisement repeats.
    if(++caps_sent_ < kCapsCount) later(kSendCapsDelayNs, [this] { send_caps(); });
}

void UsbPdSourceModel::on_hard_reset() {
    hard_resets_received_++;
    record(false, "Hard_Reset", {});
    // A hard reset while detached is counted and traced but changes nothing.
    if(attached_) restart_protocol();
}

void UsbPdSourceModel::on_message(const PdBytes& message) {
    if(!attached_ || message.size() < 2) return;
    const uint16_t header = (uint16_t)(message[0] | message[1] << 8);
    const uint8_t type = (uint8_t)bits(header, 4, 0);
    const unsigned count = bits(header, 14, 12);
    record(false, message_name(type, count), message);
    // A message shorter than its count claims is traced but neither acknowledged nor acted on.
    if(message.size() < 2 + 4 * count) return;
    // Any GoodCRC counts as the capabilities acknowledgement, whatever its MessageID.
    if(count == 0 && type == CtrlGoodCrc) {
        caps_acked_ = true;
        return;
    }
    // Every other message is acknowledged at once, with the sink's MessageID.
    const uint8_t id = (uint8_t)bits(header, 11, 9);
    // The acknowledgement carries no objects and does not advance the source's own MessageID.
    const uint16_t ack = (uint16_t)(CtrlGoodCrc | 1U << 5 | (config_.revision & 3U) << 6 | 1U << 8 | id << 9);
    const PdBytes ack_bytes = {(uint8_t)ack, (uint8_t)(ack >> 8)};
    record(true, "GoodCRC", ack_bytes);
    if(line_) line_->pd_deliver(ack_bytes);

    auto object = [&](unsigned i) {
        const size_t at = 2 + 4 * i;
        // Byte 3 is widened to uint32_t first so shifting it by 24 stays unsigned.
        return (uint32_t)message[at] | message[at + 1] << 8 | message[at + 2] << 16 | (uint32_t)message[at + 3] << 24;
    };
    if(count == 0) {
        // Answered once, without the repetition send_caps() adds; every other control message is
        // only acknowledged.
        if(type == CtrlGetSourceCap) send(DataSourceCaps, config_.pdos, "Source_Capabilities");
        return;
    }
    if(type == DataRequest) {
        handle_request(object(0));
    } else if(type == DataSinkCaps) {
        sink_caps_.clear();
        for(unsigned i = 0; i < count; i++) sink_caps_.push_back(object(i));
    }
}

void UsbPdSourceModel::handle_request(uint32_t request) {
    requests_++;
    // Fault injection: the first hard_resets_on_request requests get a hard reset instead of an
    // answer, still counted in requests_.
    if(hard_resets_to_send_ > 0) {
        hard_resets_to_send_--;
        hard_resets_sent_++;
        record(true, "Hard_Reset", {});
        restart_protocol();
        if(line_) line_->pd_deliver_hard_reset();
        return;
    }
    // Object position is bits 31-28, 1-based; 0 or beyond the PDO list is rejected.
    const unsigned position = bits(request, 31, 28);
    bool ok = position >= 1 && position <= config_.pdos.size();
    uint32_t mv = 0, ma = 0;
    bool pps = false;
    if(ok) {
        const uint32_t pdo = config_.pdos[position - 1];
        if(bits(pdo, 31, 30) == 0) {
            mv = bits(pdo, 19, 10) * 50;
            // Operating current in 10 mA units: 150 in bits 19-10 asks 1500 mA, allowed against a
            // 3000 mA PDO.
            ma = bits(request, 19, 10) * 10;
            ok = ma <= bits(pdo, 9, 0) * 10;
        } else if(bits(pdo, 31, 30) == 3 && bits(pdo, 29, 28) == 0) {
            pps = true;
            // Output voltage in 20 mV units, current in 50 mA units; both must fit the PDO's
            // range.
            mv = bits(request, 20, 9) * 20;
            ma = bits(request, 6, 0) * 50;
            ok = mv >= bits(pdo, 15, 8) * 100 && mv <= bits(pdo, 24, 17) * 100 && ma <= bits(pdo, 6, 0) * 50;
        } else {
            ok = false;
        }
    }
    if(!ok) {
        send(CtrlReject, {}, "Reject");
        return;
    }
    send(CtrlAccept, {}, "Accept");
    later(kTransitionNs, [this, mv, ma, position, pps] {
        // Read before the update: restart_protocol() sets position 0, so the first contract after
        // attach or hard reset is recognised.
        const bool first_contract = contract_position_ == 0;
        contract_position_ = (uint8_t)position;
        contract_pps_ = pps;
        set_vbus(mv, ma);
        send(CtrlPsRdy, {}, "PS_RDY");
        // A new accepted request replaces the PPS timer, which is how the sink refreshes it.
        if(pps_timer_) env_.cancel(pps_timer_);
        pps_timer_ = 0;
        // A PPS source falls back to a hard reset when the sink stops refreshing its request.
        if(pps) {
            pps_timer_ = later(kPpsTimeoutNs, [this] {
                pps_timer_ = 0;
                hard_resets_sent_++;
                record(true, "Hard_Reset", {});
                restart_protocol();
                if(line_) line_->pd_deliver_hard_reset();
            });
        }
        // Get_Sink_Cap is sent at most once per model object, since asked_sink_caps_ is never
        // cleared.
        if(first_contract && config_.ask_sink_caps && !asked_sink_caps_) {
            asked_sink_caps_ = true;
            send(CtrlGetSinkCap, {}, "Get_Sink_Cap");
        }
    });
}

} // namespace sim
