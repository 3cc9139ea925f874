#pragma once
// SD/MMC host driver on SDMMC1: identifies the medium (eMMC first, then SD card), switches it to a
// 4-bit bus and its fast clock, and moves 512-byte blocks through the internal DMA.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    TavoHalSdVersion1 = 0,
    TavoHalSdVersion2 = 1,
} TavoHalSdVersion;

typedef enum : uint8_t {
    TavoHalSdTypeSC = 0,   // standard-capacity SD card (byte addresses)
    TavoHalSdTypeHCXC = 1, // SDHC/SDXC (block addresses)
    TavoHalSdTypeMMCLowCapacity = 2,
    TavoHalSdTypeMMCHighCapacity = 3,
} TavoHalSdType;

typedef enum : uint8_t {
    TavoHalSdSpeedNormal = 0,
    TavoHalSdSpeedHigh = 1,
    TavoHalSdSpeedUltraHigh = 2,
} TavoHalSdSpeed;

typedef struct {
    uint32_t logical_block_count; // blocks of 512 bytes
    uint32_t logical_block_size;  // always 512
    TavoHalSdVersion version;
    TavoHalSdType type;
    TavoHalSdSpeed speed;
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} TavoHalSdInfo;

// Error bits of the command layer; 1 is a command CRC failure, 4 a command response time-out.
typedef enum : uint32_t {
    TavoHalSdErrorNone = 0,
    TavoHalSdErrorDataCrcFail = 0x2,
    TavoHalSdErrorDataTimeout = 0x8,
    TavoHalSdErrorTxUnderrun = 0x10,
    TavoHalSdErrorRxOverrun = 0x20,
    TavoHalSdErrorAddrMisaligned = 0x40,
    TavoHalSdErrorBlockLenErr = 0x80,
    TavoHalSdErrorEraseSeqErr = 0x100,
    TavoHalSdErrorBadEraseParam = 0x200,
    TavoHalSdErrorWriteProtViolation = 0x400,
    TavoHalSdErrorLockUnlockFailed = 0x800,
    TavoHalSdErrorComCrcFailed = 0x1000,
    TavoHalSdErrorIllegalCmd = 0x2000,
    TavoHalSdErrorCardEccFailed = 0x4000,
    TavoHalSdErrorCcErr = 0x8000,
    TavoHalSdErrorGeneralUnknownErr = 0x10000,
    TavoHalSdErrorStreamReadUnderrun = 0x20000,
    TavoHalSdErrorStreamWriteOverrun = 0x40000,
    TavoHalSdErrorCidCsdOverwrite = 0x80000,
    TavoHalSdErrorWpEraseSkip = 0x100000,
    TavoHalSdErrorCardEccDisabled = 0x200000,
    TavoHalSdErrorEraseReset = 0x400000,
    TavoHalSdErrorAkeSeqErr = 0x800000,
    TavoHalSdErrorInvalidVoltRange = 0x1000000,
    TavoHalSdErrorAddrOutOfRange = 0x2000000,
    TavoHalSdErrorRequestNotApplicable = 0x4000000,
    TavoHalSdErrorParam = 0x8000000,
    TavoHalSdErrorUnsupportedFeature = 0x10000000,
    TavoHalSdErrorBusy = 0x20000000,
    TavoHalSdErrorDma = 0x40000000,
    TavoHalSdErrorTimeout = 0x80000000,
} TavoHalSdError;

// With `have_rtos` an event flag carries transfer events, otherwise a polled variable does.
void tavo_hal_sdmmc_init(bool have_rtos);
// Identifies and initialises the medium; true when it is ready for block transfers.
bool tavo_hal_sdmmc_init_card(void);
// `address` and `count` in 512-byte blocks; any buffer alignment; `timeout_ms` bounds the DMA wait.
bool tavo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
bool tavo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
// What the last initialisation found (zeros before any); always true.
bool tavo_hal_sdmmc_get_card_info(TavoHalSdInfo* info);
// False until a successful initialisation and again after a failed transfer.
bool tavo_hal_sd_alive(void);

#ifdef __cplusplus
}
#endif
