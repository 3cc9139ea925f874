/*
 * Stateless encoders and decoders for the USB PD frames the sink handles: header bit fields,
 * little-endian message assembly, fixed and SPR PPS source objects with current capped at 3 A,
 * capability choice, request objects and the GoodCRC decision. The interrupt calls
 * pd_is_ack_required, pd_header_decode, pd_header_sink and pd_message_build, so these run in
 * interrupt context as well as on the service thread.
 */
#include "power_usb_pd_protocol.h"

#include <string.h>

namespace {

uint32_t le32(const uint8_t* data) {
    return (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
}

// Takes an inclusive bit range: bits(0x1234, 11, 9) is 1. The width must stay below 32.
uint32_t bits(uint32_t value, unsigned high, unsigned low) {
    return (value >> low) & ((1U << (high - low + 1)) - 1);
}

// Sources may advertise more than the 3 A a cable without an e-marker carries.
constexpr uint32_t CurrentCeilingMa = 3000;

// Supply type 0 is fixed, and type 3 with bits 29..28 zero is SPR PPS; anything else returns false
// and is skipped. For fixed objects, a voltage field of 180 gives 9000 mV, a current field of 300
// gives 3000 mA, and 500 gives the 3000 mA ceiling. For PPS objects the units are 100 mV and 50
// mA, so a current field of 60 gives 3000 mA.
bool parse_object(uint32_t object, PowerUsbPdCap* cap) {
    const uint32_t supply = bits(object, 31, 30);
    if(supply == 0) {
        const uint32_t current_field = bits(object, 9, 0);
        cap->is_fixed = true;
        cap->voltage_min = cap->voltage_max = bits(object, 19, 10) * 50;
        cap->current_max = current_field > 300 ? CurrentCeilingMa : current_field * 10;
        return true;
    }
    if(supply == 3 && bits(object, 29, 28) == 0) {
        const uint32_t current_field = bits(object, 6, 0);
        cap->is_fixed = false;
        cap->voltage_min = bits(object, 15, 8) * 100;
        cap->voltage_max = bits(object, 24, 17) * 100;
        cap->current_max = current_field > 60 ? CurrentCeilingMa : current_field * 50;
        return true;
    }
    return false;
}

} // namespace

PdHeader pd_header_decode(uint16_t header) {
    PdHeader h;
    h.type = (uint8_t)bits(header, 4, 0);
    h.data_role = (uint8_t)bits(header, 5, 5);
    h.revision = (uint8_t)bits(header, 7, 6);
    h.power_role = (uint8_t)bits(header, 8, 8);
    h.message_id = (uint8_t)bits(header, 11, 9);
    h.object_count = (uint8_t)bits(header, 14, 12);
    h.extended = bits(header, 15, 15) != 0;
    return h;
}

// Each field is masked to its width, so message_id 9 is sent as 1.
uint16_t pd_header_encode(const PdHeader* h) {
    return (uint16_t)((h->type & 0x1F) | ((h->data_role & 1) << 5) | ((h->revision & 3) << 6) |
                      ((h->power_role & 1) << 8) | ((h->message_id & 7) << 9) | ((h->object_count & 7) << 12) |
                      ((h->extended ? 1 : 0) << 15));
}

uint16_t pd_header_sink(uint8_t type, uint8_t message_id, uint8_t revision, uint8_t object_count) {
    const PdHeader h = {type, PdDataRoleUFP, revision, PdPowerRoleSnk, message_id, object_count, false};
    return pd_header_encode(&h);
}

// Objects stop before the frame passes 32 bytes: 2 + 7 × 4 = 30, so an eighth object is dropped.
// objects may be null only when object_count is 0.
uint8_t pd_message_build(uint8_t* buffer, uint16_t header, const uint32_t* objects, uint8_t object_count) {
    buffer[0] = (uint8_t)header;
    buffer[1] = (uint8_t)(header >> 8);
    uint8_t length = PD_HEADER_SIZE;
    for(uint8_t i = 0; i < object_count && length + PD_OBJECT_SIZE <= PD_MESSAGE_MAX; i++) {
        for(unsigned b = 0; b < PD_OBJECT_SIZE; b++) buffer[length++] = (uint8_t)(objects[i] >> (8 * b));
    }
    return length;
}

// Returns 1 or 2 only when exactly one line is not NC.
uint8_t pd_cc_line_select(uint8_t cc1, uint8_t cc2, uint8_t* level) {
    if(cc1 == PdCClineLevelNC && cc2 != PdCClineLevelNC) {
        *level = cc2;
        return 2;
    }
    if(cc1 != PdCClineLevelNC && cc2 == PdCClineLevelNC) {
        *level = cc1;
        return 1;
    }
    // Both lines pulled up is no orientation we can use; treat it as nothing attached.
    *level = PdCClineLevelNC;
    return 0;
}

uint32_t pd_cc_level_current(uint8_t level) {
    if(level == PdCClineLevel1500ma) return PdCClineCurrent1500ma;
    if(level == PdCClineLevel3000ma) return PdCClineCurrent3000ma;
    return PdCClineCurrentUsb500ma;
}

// Matching objects are packed from cap[0], and each keeps its 1-based position: fixed, unparsed,
// PPS gives pdo_id 1 and 3. At most 7 are stored, and objects must hold object_count × 4 bytes.
size_t pd_parse_source_caps(const uint8_t* objects, uint8_t object_count, PowerUsbPdCapability* caps) {
    size_t stored = 0;
    for(uint8_t i = 0; i < object_count && stored < POWER_USB_PD_CAP_MAX; i++) {
        PowerUsbPdCap cap;
        memset(&cap, 0, sizeof(cap));
        if(!parse_object(le32(&objects[i * PD_OBJECT_SIZE]), &cap)) continue;
        cap.pdo_id = (uint8_t)(i + 1);
        caps->cap[stored++] = cap;
    }
    caps->cap_number = stored;
    return stored;
}

// Later entries win ties, and current_ma 0 matches any current. A fixed match beats any PPS:
// asking for 9000 mV at 2000 mA takes a fixed 9 V 3 A entry over a PPS range that covers 9 V.
int pd_select_capability(const PowerUsbPdCapability* caps, uint32_t voltage_mv, uint32_t current_ma) {
    int chosen = -1;
    for(size_t i = 0; i < caps->cap_number && i < POWER_USB_PD_CAP_MAX; i++) {
        const PowerUsbPdCap* cap = &caps->cap[i];
        if(cap->is_fixed && cap->voltage_max == voltage_mv && cap->current_max >= current_ma) chosen = (int)i;
    }
    if(chosen >= 0) return chosen;
    for(size_t i = 0; i < caps->cap_number && i < POWER_USB_PD_CAP_MAX; i++) {
        const PowerUsbPdCap* cap = &caps->cap[i];
        if(!cap->is_fixed && cap->voltage_min <= voltage_mv && voltage_mv <= cap->voltage_max &&
           cap->current_max >= current_ma) {
            chosen = (int)i;
        }
    }
    return chosen;
}

namespace {
constexpr uint32_t RequestUsbCommCapable = 1U << 25;
constexpr uint32_t RequestNoUsbSuspend = 1U << 24;
} // namespace

// Current is in 10 mA units and is written as both the operating and the maximum value: 3000 mA
// puts 300 in bits 19..10 and 9..0.
uint32_t pd_request_object_fixed(uint8_t position, uint32_t current_ma) {
    const uint32_t current = (current_ma / 10) & 0x3FF;
    return ((uint32_t)(position & 0xF) << 28) | RequestUsbCommCapable | RequestNoUsbSuspend | (current << 10) | current;
}

// Voltage is in 20 mV units at bits 20..9 and current in 50 mA units at bits 6..0: 9000 mV at 2000
// mA gives 450 and 40.
uint32_t pd_request_object_pps(uint8_t position, uint32_t voltage_mv, uint32_t current_ma) {
    return ((uint32_t)(position & 0xF) << 28) | RequestUsbCommCapable | RequestNoUsbSuspend |
           (((voltage_mv / 20) & 0xFFF) << 9) | ((current_ma / 50) & 0x7F);
}

// Only SOP frames from a DFP source count. src_rev_id is stored before the type test, so frames
// that need no GoodCRC update it too. Control types 2..24 are acknowledged (GoodCRC itself is type
// 1), as are data types 1..12 and 15.
bool pd_is_ack_required(const uint8_t* data, uint8_t size, uint8_t ord_set, uint8_t* src_rev_id) {
    if(ord_set != PdOrdSetSOP0 || size < PD_HEADER_SIZE) return false;
    const PdHeader h = pd_header_decode((uint16_t)(data[0] | (data[1] << 8)));
    if(h.power_role != PdPowerRoleSrc || h.data_role != PdDataRoleDFP) return false;
    *src_rev_id = h.revision;
    if(h.object_count == 0 && !h.extended) return h.type >= PdMsgGotoMin && h.type <= PdMsgGetRevision;
    return (h.type >= PdMsgSourceCaps && h.type <= PdMsgRevision) || h.type == PdMsgVendor;
}
