/*
 * Reads the device identity once, in tavo_hal_version_init, into module state; every getter then
 * only reads that state. An OTP block counts as valid when its record is not all 0xFF and its
 * header carries the magic and its own block number. OTP1 and OTP2 are copied for later getters,
 * while OTP3 and OTP4 are only checked. Without OTP1 the model is "Unknown" and the USB MAC is
 * built from the unique ID.
 */
#include "tavo_hal_version.h"

#include "regs/memory_map.h"
#include "regs/reg32.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"
#include "version.h"

#include <string.h>

#define TAG "TavoHalVersion"

// The read sizes come from these sizeof values, and block_valid's buffer is sized by the largest
// of them.
static_assert(sizeof(Otp1Data) == 26, "OTP1 record layout");
static_assert(sizeof(Otp2Data) == 10, "OTP2 record layout");
static_assert(sizeof(Otp3Data) == 61, "OTP3 record layout");
static_assert(sizeof(Otp4Data) == 128, "OTP4 record layout");

namespace {

TavoHalVersionState state;
Otp1Data otp1;
Otp2Data otp2;

// Indexed by block value; a size of 0 leaves erased true, so that block reads as invalid.
const size_t kRecordSize[5] = {0, sizeof(Otp1Data), sizeof(Otp2Data), sizeof(Otp3Data), sizeof(Otp4Data)};

void read_block(TavoHalFlashOtpBlock block, uint8_t* out, size_t size) {
    size_t address = tavo_hal_flash_otp_get_block_address(block);
    for(size_t i = 0; i < size; i++) out[i] = mmio_read8(address + i);
}

bool block_valid(TavoHalFlashOtpBlock block) {
    uint8_t bytes[sizeof(Otp4Data)];
    size_t size = kRecordSize[block];
    read_block(block, bytes, size);
    bool erased = true;
    for(size_t i = 0; i < size; i++) erased = erased && bytes[i] == 0xFF;
    if(erased) return false;
    TavoHalFlashOtpHeader header;
    // The header is copied out, so it is not read through an unaligned pointer.
    memcpy(&header, bytes, sizeof(header));
    return header.magic == TAVO_HAL_OTP_MAGIC && header.block == (uint8_t)block;
}

} // namespace

void tavo_hal_version_init(void) {
    memset(&state, 0, sizeof(state));
    for(size_t i = 0; i < sizeof(state.hw_uid); i++) {
        // Copied in reverse: hw_uid[0] is the byte at TAVO_UID_BASE + 11.
        state.hw_uid[i] = mmio_read8(TAVO_UID_BASE + sizeof(state.hw_uid) - 1 - i);
    }
    state.otp1_valid = block_valid(TavoHalOtpBlockOtp1);
    state.otp2_valid = block_valid(TavoHalOtpBlockOtp2);
    state.otp3_valid = block_valid(TavoHalOtpBlockOtp3);
    state.otp4_valid = block_valid(TavoHalOtpBlockOtp4);
    if(state.otp1_valid) read_block(TavoHalOtpBlockOtp1, (uint8_t*)&otp1, sizeof(otp1));
    if(state.otp2_valid) read_block(TavoHalOtpBlockOtp2, (uint8_t*)&otp2, sizeof(otp2));

    if(state.otp1_valid) {
        memcpy(state.model_code, otp1.hw_model, sizeof(otp1.hw_model));
        // hw_model holds 8 chars with no terminator, so the ninth byte of model_code ends the
        // string.
        state.model_code[8] = '\0';
        memcpy(state.usb_mac, otp1.u5_usb_mac, sizeof(state.usb_mac));
    } else {
        strcpy(state.model_code, "Unknown");
        // Locally administered fallback from the device ID.
        state.usb_mac[0] = 0x0C;
        state.usb_mac[1] = 0xFA;
        state.usb_mac[2] = 0x22;
        // Unlike hw_uid, the MAC takes UID bytes 0 to 2 in forward order.
        state.usb_mac[3] = mmio_read8(TAVO_UID_BASE + 0);
        state.usb_mac[4] = mmio_read8(TAVO_UID_BASE + 1);
        state.usb_mac[5] = mmio_read8(TAVO_UID_BASE + 2);
    }
    TAVO_LOG_I(TAG, "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s", state.otp1_valid ? "valid" : "empty",
               state.otp2_valid ? "valid" : "empty", state.otp3_valid ? "valid" : "empty",
               state.otp4_valid ? "valid" : "empty");
}

bool tavo_hal_version_is_otp_valid(TavoHalFlashOtpBlock block) {
    switch(block) {
    case TavoHalOtpBlockOtp1: return state.otp1_valid;
    case TavoHalOtpBlockOtp2: return state.otp2_valid;
    case TavoHalOtpBlockOtp3: return state.otp3_valid;
    case TavoHalOtpBlockOtp4: return state.otp4_valid;
    // Any other block value stops the system.
    default: tavo_crash(TAVO_CRASH_CODE_NONE);
    }
}

const uint8_t* tavo_hal_version_uid(void) {
    return state.hw_uid;
}

size_t tavo_hal_version_uid_size(void) {
    return sizeof(state.hw_uid);
}

const uint8_t* tavo_hal_version_get_usb_mac(void) {
    return state.usb_mac;
}

const char* tavo_hal_version_get_model_code(void) {
    return state.model_code;
}

const char* tavo_hal_version_get_model_name(void) {
    return state.otp1_valid ? "Velmora" : "Unknown";
}

uint8_t tavo_hal_version_get_hw_target(void) {
    // Without OTP1 the target comes from version_get_target instead.
    return state.otp1_valid ? otp1.hw_target : version_get_target(NULL);
}

bool tavo_hal_version_check_target_match(void) {
    return tavo_hal_version_get_hw_target() == TAVO_HAL_DEVICE_HW_TARGET;
}

uint8_t tavo_hal_version_get_hw_version(void) {
    return state.otp1_valid ? otp1.hw_version : 0;
}

uint8_t tavo_hal_version_get_hw_color(void) {
    return state.otp2_valid ? otp2.hw_color : 0;
}

uint8_t tavo_hal_version_get_hw_region(void) {
    return state.otp2_valid ? otp2.hw_region : 0;
}

size_t tavo_hal_version_get_signature_size(void) {
    // The sizeof operand is not evaluated, so the null pointer is never dereferenced; the result
    // is 56.
    return sizeof(((Otp4Data*)0)->hw_otp1_signature);
}
