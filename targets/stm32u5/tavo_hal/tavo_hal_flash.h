#pragma once
// Internal flash: geometry, page erase, page programming in 128-byte bursts with a quad-word tail,
// the start-up option-byte fix-up and the OTP identity block addresses. Failures crash.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoHalOtpBlockOtp1 = 1,
    TavoHalOtpBlockOtp2 = 2,
    TavoHalOtpBlockOtp3 = 3,
    TavoHalOtpBlockOtp4 = 4,
} TavoHalFlashOtpBlock;

void tavo_hal_flash_init(void);
size_t tavo_hal_flash_get_base(void);
size_t tavo_hal_flash_get_page_size(void);
size_t tavo_hal_flash_get_free_end_address(void);
// Page index counted from the base across both banks, or -1 outside the flash.
int16_t tavo_hal_flash_get_page_number(size_t address);
void tavo_hal_flash_erase(uint8_t page);
// Erases the page, then writes `length` (1..8192) bytes at its start.
void tavo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length);
size_t tavo_hal_flash_otp_get_block_address(TavoHalFlashOtpBlock block);

#ifdef __cplusplus
}
#endif
