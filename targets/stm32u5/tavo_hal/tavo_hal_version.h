/*
 * Declares the packed OTP records that tavo_hal_version copies byte for byte, and the identity
 * state its getters return. Packing leaves no padding, so each field sits at the offset it has in
 * OTP. For example, OTP1 is 4 + 4 + 6 + 8 + 4 = 26 bytes, the size the static_assert checks.
 */
#pragma once
// Device identity: the OTP identity blocks, unique ID, model code, USB MAC and hardware target.
#include "tavo_hal_flash.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A block is valid only when this magic and the block byte both match.
#define TAVO_HAL_OTP_MAGIC 0x3713U

// The first 4 bytes of every record, read before any other field.
typedef struct __attribute__((packed)) {
    uint16_t magic;
    uint8_t block;
    uint8_t reserved;
} TavoHalFlashOtpHeader;

typedef struct __attribute__((packed)) {
    TavoHalFlashOtpHeader header;
    uint32_t hw_timestamp;
    uint8_t u5_usb_mac[6];
    char hw_model[8];
    uint8_t hw_version;
    uint8_t hw_target;
    uint8_t hw_body;
    uint8_t hw_connect;
} Otp1Data;

typedef struct __attribute__((packed)) {
    TavoHalFlashOtpHeader header;
    uint32_t hw_timestamp_qc;
    uint8_t hw_color;
    uint8_t hw_region;
} Otp2Data;

typedef enum {
    TavoHalVersionKeyCurveNone = 0,
    TavoHalVersionKeyCurveSecp224r1 = 1,
} TavoHalVersionKeyCurve;

typedef struct __attribute__((packed)) {
    TavoHalFlashOtpHeader header;
    uint8_t hw_otp3_curve;
    uint8_t hw_otp3_pkey[56];
} Otp3Data;

typedef struct __attribute__((packed)) {
    TavoHalFlashOtpHeader header;
    uint8_t hw_otp4_mcu_uid[12];
    uint8_t hw_otp1_signature[56];
    uint8_t hw_otp2_signature[56];
} Otp4Data;

// Not packed; model_code has room for 8 chars plus a terminator, and hw_uid holds the 12 unique-ID
// bytes in reverse order.
typedef struct {
    bool otp1_valid;
    bool otp2_valid;
    bool otp3_valid;
    bool otp4_valid;
    char model_code[9];
    uint8_t usb_mac[6];
    uint8_t hw_uid[12];
} TavoHalVersionState;

void tavo_hal_version_init(void);
bool tavo_hal_version_is_otp_valid(TavoHalFlashOtpBlock block);
const uint8_t* tavo_hal_version_uid(void);
size_t tavo_hal_version_uid_size(void);
const uint8_t* tavo_hal_version_get_usb_mac(void);
const char* tavo_hal_version_get_model_code(void);
const char* tavo_hal_version_get_model_name(void);
uint8_t tavo_hal_version_get_hw_target(void);
bool tavo_hal_version_check_target_match(void);
uint8_t tavo_hal_version_get_hw_version(void);
uint8_t tavo_hal_version_get_hw_color(void);
uint8_t tavo_hal_version_get_hw_region(void);
size_t tavo_hal_version_get_signature_size(void);

#ifdef __cplusplus
}
#endif
