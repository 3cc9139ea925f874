#pragma once
// USB PD wire formats the sink reads and writes: headers, power data objects, requests.
#include "power_usb_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PdCClineLevelNC = 0,
    PdCClineLevelUsb500ma = 1,
    PdCClineLevel1500ma = 2,
    PdCClineLevel3000ma = 3,
} PdCClineLevel;

typedef enum {
    PdCClineCurrentUsb500ma = 500,
    PdCClineCurrent1500ma = 1500,
    PdCClineCurrent3000ma = 3000,
} PdCClineCurrent;

typedef enum {
    PdOrdSetSOP0 = 0,
    PdOrdSetSOP1 = 1,
    PdOrdSetSOP2 = 2,
    PdOrdSetSOP1Dbg = 3,
    PdOrdSetSOP2Dbg = 4,
    PdOrdSetCableRst = 5,
    PdOrdSetSOPext1 = 6,
    PdOrdSetSOPext2 = 7,
} PdOrdSet;

typedef enum { PdRevision10 = 0, PdRevision20 = 1, PdRevision30 = 2, PdRevisionReserved = 3 } PdRevision;
typedef enum { PdPowerRoleSnk = 0, PdPowerRoleSrc = 1 } PdPowerRole;
typedef enum { PdDataRoleUFP = 0, PdDataRoleDFP = 1 } PdDataRole;

typedef enum {
    PdMsgGoodCrc = 1,
    PdMsgGotoMin = 2,
    PdMsgAccept = 3,
    PdMsgReject = 4,
    PdMsgPing = 5,
    PdMsgPsRdy = 6,
    PdMsgGetSourceCap = 7,
    PdMsgGetSinkCap = 8,
    PdMsgDrSwap = 9,
    PdMsgPrSwap = 10,
    PdMsgVconnSwap = 11,
    PdMsgWait = 12,
    PdMsgSoftReset = 13,
    PdMsgDataReset = 14,
    PdMsgDataResetComplete = 15,
    PdMsgNotSupported = 16,
    PdMsgGetSourceCapExtended = 17,
    PdMsgGetStatus = 18,
    PdMsgFrSwap = 19,
    PdMsgGetPpsStatus = 20,
    PdMsgGetCountryCodes = 21,
    PdMsgGetSinkCapExtended = 22,
    PdMsgGetSourceInfo = 23,
    PdMsgGetRevision = 24,
} PdControlMsg;

typedef enum {
    PdMsgSourceCaps = 1,
    PdMsgRequest = 2,
    PdMsgBist = 3,
    PdMsgSinkCaps = 4,
    PdMsgBatteryStatus = 5,
    PdMsgAlert = 6,
    PdMsgGetCountryInfo = 7,
    PdMsgEnterUsb = 8,
    PdMsgEprRequest = 9,
    PdMsgEprMode = 10,
    PdMsgSourceInfo = 11,
    PdMsgRevision = 12,
    PdMsgVendor = 15,
} PdDataMsg;

// The 16-bit SOP message header, field by field.
typedef struct {
    uint8_t type;
    uint8_t data_role;
    uint8_t revision;
    uint8_t power_role;
    uint8_t message_id;
    uint8_t object_count;
    bool extended;
} PdHeader;

#define PD_HEADER_SIZE 2
#define PD_OBJECT_SIZE 4
#define PD_MESSAGE_MAX 32

#define PD_SINK_PDO_5V_3A 0x0401912CU
#define PD_SINK_PDO_9V_3A 0x0402D12CU

PdHeader pd_header_decode(uint16_t header);
uint16_t pd_header_encode(const PdHeader* header);
// Header of a message this sink sends (UFP, sink).
uint16_t pd_header_sink(uint8_t type, uint8_t message_id, uint8_t revision, uint8_t object_count);

// Writes header and objects little-endian into `buffer` (PD_MESSAGE_MAX bytes); returns the length.
uint8_t pd_message_build(uint8_t* buffer, uint16_t header, const uint32_t* objects, uint8_t object_count);

// Type-C voltage states of the two CC lines to the attached line (0 when none or both) and its level.
uint8_t pd_cc_line_select(uint8_t cc1, uint8_t cc2, uint8_t* level);
uint32_t pd_cc_level_current(uint8_t level);

// Stores the fixed and SPR PPS objects of a Source_Capabilities message; returns how many.
size_t pd_parse_source_caps(const uint8_t* objects, uint8_t object_count, PowerUsbPdCapability* caps);

// The last fixed capability at exactly `voltage_mv`, else the last PPS range covering it, each with at
// least `current_ma`; returns its index in `caps->cap` or -1.
int pd_select_capability(const PowerUsbPdCapability* caps, uint32_t voltage_mv, uint32_t current_ma);
uint32_t pd_request_object_fixed(uint8_t position, uint32_t current_ma);
uint32_t pd_request_object_pps(uint8_t position, uint32_t voltage_mv, uint32_t current_ma);

// Whether a received message needs a GoodCRC; stores the source's revision when it comes from a source.
bool pd_is_ack_required(const uint8_t* data, uint8_t size, uint8_t ord_set, uint8_t* src_rev_id);

#ifdef __cplusplus
}
#endif
