#pragma once
// DfuSe firmware files: CRC and header checks, and the walk over targets and elements that hands the
// firmware to a page-sized callback.
#include "storage.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DFU_FILE_SUFFIX_SIZE 16U
#define DFU_FILE_PREFIX_SIZE 11U
#define DFU_FILE_TARGET_PREFIX_SIZE 274U
#define DFU_FILE_ELEMENT_HEADER_SIZE 8U
#define DFU_FILE_BCD_DFU 0x011AU
// The flash page size: elements start on page boundaries and are cut into page-sized blocks.
#define DFU_FILE_PAGE_SIZE 8192U

typedef struct __attribute__((packed)) {
    char szSignature[5];
    uint8_t bVersion;
    uint32_t DFUImageSize;
    uint8_t bTargets;
} DfuPrefix;

typedef struct __attribute__((packed)) {
    char szSignature[6];
    uint8_t bAlternateSetting;
    uint8_t bTargetNamed;
    uint8_t _pad[3];
    char szTargetName[255];
    uint32_t dwTargetSize;
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct __attribute__((packed)) {
    uint32_t dwElementAddress;
    uint32_t dwElementSize;
} ImageElementHeader;

typedef struct __attribute__((packed)) {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU;
    uint8_t ucDfuSignature_U;
    uint8_t ucDfuSignature_F;
    uint8_t ucDfuSignature_D;
    uint8_t bLength;
    uint32_t dwCRC;
} DfuSuffix;

typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

typedef void (*DfuProgressCallback)(uint8_t percent, void* context);
typedef bool (*DfuPageTaskCallback)(uint8_t page, const uint8_t* data, uint16_t length);
typedef bool (*DfuAddressCallback)(uint32_t address);

typedef struct {
    DfuPageTaskCallback task_cb;
    DfuProgressCallback progress_cb;
    DfuAddressCallback address_cb; // may be null
    void* context;
} DfuUpdateTask;

typedef enum {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

// The parameters the updater requires: vendor 0x0483, product 0xDF11, device 0xFFFF.
extern const DfuValidationParams oxa_dfu_params;

// True when the CRC-32 of the whole file is 0xFFFFFFFF.
bool dfu_file_validate_crc(File* file, DfuProgressCallback progress_cb, void* context);
// Number of targets, 0 when a header rule fails.
uint8_t dfu_file_validate_headers(File* file, const DfuValidationParams* reference_params);
bool dfu_file_process_targets(const DfuUpdateTask* task, File* file, uint8_t n_targets);
// Walks every target and element without handing anything to `task_cb` (which may be null): true
// when processing could not fail for the file's layout, that is every element is page-aligned,
// lies wholly inside or wholly outside the addresses `address_cb` accepts, reaches no page beyond
// the ones a page number names, and has all its bytes in the file. Reads the headers only.
bool dfu_file_check_targets(const DfuUpdateTask* task, File* file, uint8_t n_targets);

#ifdef __cplusplus
}
#endif
