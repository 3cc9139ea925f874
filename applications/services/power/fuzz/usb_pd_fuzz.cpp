// Fuzz target fuzz_usb_pd: the sink's protocol engine driven by a source that says anything. The
// input is a list of events: 'C' cc1 cc2 (line states); 'M' ordered-set size bytes... (a received
// message of at most the 32 bytes the receiver takes); 'H' (hard reset received); 'R' voltage
// current (a power request, in steps of 100 mV and 100 mA); 'K' (PPS keep-alive); any other byte is
// skipped. Beyond not crashing: every message the sink sends is whole (header, objects and length
// agree, within 32 bytes), the capability table never holds more than it has room for, and a
// newly accepted capability is one of the table's.
#include "power_usb_pd_sink.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void transmit(void*, const uint8_t* data, uint8_t size) {
    if(size < PD_HEADER_SIZE || size > PD_MESSAGE_MAX) abort();
    const PdHeader h = pd_header_decode((uint16_t)(data[0] | data[1] << 8));
    if(h.extended || PD_HEADER_SIZE + h.object_count * PD_OBJECT_SIZE != size) abort();
    if(h.power_role != PdPowerRoleSnk || h.data_role != PdDataRoleUFP) abort();
}
void transmit_hard_reset(void*) {}
void phy_attach(void*, uint8_t cc_line) {
    if(cc_line != 1 && cc_line != 2) abort();
}
void phy_detach(void*) {}
void receiver_enable(void*) {}
void caps_lock(void*) {}
void caps_unlock(void*) {}
void report(void*, uint32_t, uint32_t) {}
void keep_alive(void*) {}

const PdSinkOps kOps = {transmit, transmit_hard_reset, phy_attach, phy_detach, receiver_enable,
                        caps_lock, caps_unlock, report, keep_alive, keep_alive};

// A contract newly recorded must name an object of the table the sink holds.
void check_caps(PdSink* sink, uint8_t* accepted) {
    PowerUsbPdCapability caps;
    pd_sink_get_capabilities(sink, &caps);
    if(caps.cap_number > POWER_USB_PD_CAP_MAX) abort();
    const uint8_t was = *accepted;
    *accepted = caps.cap_id_current;
    if(caps.cap_id_current == 0 || caps.cap_id_current == was) return;
    for(size_t i = 0; i < caps.cap_number; i++) {
        if(caps.cap[i].pdo_id == caps.cap_id_current) return;
    }
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdSink sink;
    pd_sink_init(&sink, &kOps, nullptr);
    size_t at = 0;
    auto next = [&](uint8_t* out) {
        if(at >= size) return false;
        *out = data[at++];
        return true;
    };
    uint8_t op;
    uint8_t accepted = 0;
    while(next(&op)) {
        uint8_t a = 0, b = 0;
        switch(op) {
        case 'C':
            if(!next(&a) || !next(&b)) return 0;
            pd_sink_cc_state(&sink, a % 4, b % 4);
            break;
        case 'M': {
            if(!next(&a) || !next(&b)) return 0;
            const size_t length = b % (PD_MESSAGE_MAX + 1);
            if(size - at < length) return 0;
            // A buffer of exactly the received length, so a read past it is caught.
            std::vector<uint8_t> message(data + at, data + at + length);
            at += length;
            pd_sink_rx(&sink, a % 8, message.data(), (uint8_t)length);
            break;
        }
        case 'H': pd_sink_hard_reset_received(&sink); break;
        case 'R':
            if(!next(&a) || !next(&b)) return 0;
            pd_sink_request(&sink, a * 100U, b * 100U);
            break;
        case 'K': pd_sink_keep_alive(&sink); break;
        default: break;
        }
        check_caps(&sink, &accepted);
    }
    return 0;
}
