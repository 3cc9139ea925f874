#pragma once
// QR code encoder (ISO/IEC 18004, model 2): byte-mode data, versions 1 to 40, the four error
// correction levels, Reed-Solomon codewords over GF(256), all eight masks scored with the
// penalty rules, format and version information with their BCH codes.
#include "../../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_QRCODE_ECC_LOW = 0, // about 7 % of the codewords can be restored
    LV_QRCODE_ECC_MEDIUM, // 15 %
    LV_QRCODE_ECC_QUARTILE, // 25 %
    LV_QRCODE_ECC_HIGH, // 30 %
} lv_qrcode_ecc_t;

#define LV_QRCODE_VERSION_MIN 1
#define LV_QRCODE_VERSION_MAX 40
#define LV_QRCODE_MASK_AUTO 0xFF
// The longest byte-mode payload of any symbol (version 40, low error correction).
#define LV_QRCODE_BYTES_MAX 2953

typedef struct {
    uint8_t version;
    uint8_t ecc; // lv_qrcode_ecc_t actually used
    uint8_t mask;
    uint8_t size; // modules per side: 17 + 4 * version
    uint8_t* modules; // one bit per module, rows top to bottom, most significant bit first; 1 = dark
} lv_qrcode_matrix_t;

// Encodes `len` bytes in the smallest version that holds them at level `ecc`; with `boost_ecc`
// the level is then raised as far as the same version still holds the data. `mask` 0..7 forces a
// mask, LV_QRCODE_MASK_AUTO picks the one with the lowest penalty. LV_RESULT_INVALID (and
// nothing to free) when the data fits no version or memory runs out.
lv_result_t lv_qrcode_encode(const uint8_t* data, size_t len, lv_qrcode_ecc_t ecc, bool boost_ecc, uint8_t mask,
                             lv_qrcode_matrix_t* out);
void lv_qrcode_matrix_free(lv_qrcode_matrix_t* matrix);
// True for a dark module; outside the symbol is light.
bool lv_qrcode_matrix_get(const lv_qrcode_matrix_t* matrix, int32_t x, int32_t y);

// The building blocks, for tests.
uint8_t lv_qrcode_gf_mul(uint8_t a, uint8_t b);
// Generator polynomial of `degree` error correction codewords (1..30): the coefficients after the
// leading 1, highest power first.
void lv_qrcode_rs_generator(uint8_t degree, uint8_t* coef);
// The `degree` error correction codewords of a block.
void lv_qrcode_rs_remainder(const uint8_t* data, size_t len, const uint8_t* generator, uint8_t degree,
                            uint8_t* ecc_out);
// The 15 format bits (masked) and the 18 version bits, most significant bit first.
uint16_t lv_qrcode_format_bits(lv_qrcode_ecc_t ecc, uint8_t mask);
uint32_t lv_qrcode_version_bits(uint8_t version);
// Number of data codewords of a symbol.
uint32_t lv_qrcode_data_codewords(uint8_t version, lv_qrcode_ecc_t ecc);

#ifdef __cplusplus
}
#endif
