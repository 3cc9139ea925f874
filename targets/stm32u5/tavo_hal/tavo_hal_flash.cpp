/*
 * Drives the internal flash controller through its non-secure registers: it derives the geometry
 * from the flash size word, erases one page at a time, and programs a page as whole 128-byte
 * bursts followed by 16-byte quad words. Every erase or program unlocks the controller with the
 * key sequence and locks it again at the end. Because unlock() requires the controller to start
 * locked, these calls must stay paired. Each register step runs under its own CriticalSection and
 * polls status bits against a microsecond timer; a timeout or a reported error crashes. At
 * start-up, tavo_hal_flash_init clears one option bit and reloads the option bytes.
 */
#include "tavo_hal_flash.h"

#include "tavo/core/cpu.h"
#include "regs/flash_pages.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo_hal_cortex.h"

#include <string.h>

namespace {

constexpr uint32_t kPageSize = TAVO_FLASH_PAGE_SIZE;
// A burst is 16 double words, so a page of 8192 bytes takes 64 bursts.
constexpr uint32_t kBurstSize = 128;
// This is the unit for whatever is left after the bursts; each quad word is written as two double
// words.
constexpr uint32_t kQuadWordSize = 16;
constexpr uint32_t kWaitUs = 1000000;
// An erase gets 3 s, while every other wait gets 1 s.
constexpr uint32_t kEraseWaitUs = 3000000;
constexpr uint32_t kEraseErrors = FLASH_NSSR_OPERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGSERR; // 0x92

// Each step of the controller (unlock, an erase start, a burst or quad-word write, the lock) runs in the
// core runtime's critical section: no other thread reaches the controller in between, while the
// interrupts above the kernel (the displays) and the tick keep running. A whole page at once would hold
// them off for tens of milliseconds. The image runs from RAM, so nothing stalls on the busy bank.
struct CriticalSection {
    __TavoCriticalInfo info;
    // Copying is deleted so that each enter is matched by exactly one exit.
    CriticalSection() : info(__tavo_critical_enter()) {}
    ~CriticalSection() { __tavo_critical_exit(info); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
};

// The helpers below treat 0 and 0xFFFF as unknown and fall back to 4 MiB and 256 pages per bank.
uint16_t size_word() {
    return mmio_read16(TAVO_FLASHSIZE_BASE);
}

bool size_unknown(uint16_t word) {
    return word == 0 || word == 0xFFFF;
}

uint32_t flash_size_bytes() {
    uint16_t word = size_word();
    // The size word counts KiB, truncated to a multiple of 16 KiB; for example, word 2048 gives
    // 2048 / 16 * 16384 = 2 MiB.
    return size_unknown(word) ? 4U * 1024U * 1024U : (uint32_t)word / 16U * 16384U;
}

uint32_t pages_per_bank() {
    uint16_t word = size_word();
    // Word 2048 gives 128 pages per bank, and two banks of 128 pages of 8 KiB make up the 2 MiB.
    return size_unknown(word) ? 256U : word / 16U;
}

void check_page(uint8_t page) {
    uint16_t word = size_word();
    if(word == 0xFFFF) return; // an unprogrammed size word gives no bound
    // A zero word allows 512 pages (two banks of 256), while a known size allows two banks of
    // pages_per_bank each, for example 256 pages for word 2048.
    uint32_t count = word == 0 ? 512U : 2U * pages_per_bank();
    tavo_check(page < count);
}

// Spins while any bit of mask is set in NSSR and crashes with message once timeout_us passes; it
// takes no critical section itself, so each caller decides what it runs under.
void wait_while(uint32_t mask, uint32_t timeout_us, const char* message) {
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(timeout_us);
    while(FLASH->NSSR & mask) {
        if(tavo_hal_cortex_timer_is_expired(timer)) tavo_crash(message);
    }
}

void unlock() {
    CriticalSection section;
    // Unlocking a controller that is already unlocked fails this check, so every unlock() must be
    // followed by lock() before the next one.
    tavo_check(FLASH->NSCR & FLASH_NSCR_LOCK);
    // The two keys go in this order, back to back; the critical section keeps other threads'
    // register writes from landing between them.
    FLASH->NSKEYR = FLASH_KEY1;
    FLASH->NSKEYR = FLASH_KEY2;
    tavo_check(!(FLASH->NSCR & FLASH_NSCR_LOCK));
}

void lock() {
    CriticalSection section;
    FLASH->NSCR |= FLASH_NSCR_LOCK;
    tavo_check(FLASH->NSCR & FLASH_NSCR_LOCK);
}

void ob_unlock() {
    // The option bytes can be unlocked only after the controller itself is unlocked, and they must
    // start locked.
    tavo_check(!(FLASH->NSCR & FLASH_NSCR_LOCK));
    tavo_check(FLASH->NSCR & FLASH_NSCR_OPTLOCK);
    FLASH->OPTKEYR = FLASH_OPTKEY1;
    FLASH->OPTKEYR = FLASH_OPTKEY2;
    tavo_check(!(FLASH->NSCR & FLASH_NSCR_OPTLOCK));
}

// memcpy lets bytes be unaligned while each store to flash stays a whole 64-bit write.
void write_double_words(uintptr_t address, const uint8_t* bytes, uint32_t count) {
    for(uint32_t i = 0; i < count; i++) {
        uint64_t word;
        memcpy(&word, bytes + i * 8, sizeof(word));
        mmio_write64(address + i * 8, word);
    }
}

// Programs data from programmed up to length, one quad word per critical section. For example, 200
// bytes leave 72 after one burst: four full quad words and a fifth holding 8 bytes plus 8 bytes of
// 0xFF, which keeps those bytes as erased.
void program_quad_word_remainder(uintptr_t page_address, const uint8_t* data, uint32_t length, uint32_t programmed) {
    while(programmed < length) {
        uint8_t quad[kQuadWordSize];
        memset(quad, 0xFF, sizeof(quad));
        uint32_t chunk = length - programmed < kQuadWordSize ? length - programmed : kQuadWordSize;
        memcpy(quad, data + programmed, chunk);

        CriticalSection section;
        wait_while(FLASH_NSSR_BSY, kWaitUs, "BSY timeout: QW pre-write");
        // If a write buffer is still pending from before, its flags are cleared by writing them
        // back and the buffer is allowed to drain before this write starts.
        if(FLASH->NSSR & FLASH_NSSR_WDW) {
            FLASH->NSSR = FLASH_NSSR_ERRORS | FLASH_NSSR_EOP;
            wait_while(FLASH_NSSR_WDW, kWaitUs, "WDW timeout: QW pre-write");
        }
        FLASH->NSSR = FLASH_NSSR_ERRORS;
        FLASH->NSCR |= FLASH_NSCR_PG;
        // Since bursts advance by 128 and quad words by 16, page_address + programmed is always
        // 16-byte aligned here.
        write_double_words(page_address + programmed, quad, 2);
        wait_while(FLASH_NSSR_WDW, kWaitUs, "WDW timeout: QW write");
        wait_while(FLASH_NSSR_BSY, kWaitUs, "BSY clear timeout: QW write");
        if(FLASH->NSSR & FLASH_NSSR_EOP) FLASH->NSSR = FLASH_NSSR_EOP;
        if(FLASH->NSSR & FLASH_NSSR_ERRORS) tavo_crash("error: QW write");
        FLASH->NSCR &= ~FLASH_NSCR_PG;
        // This advances by a full 16 even after a short last chunk, which is what ends the loop.
        programmed += kQuadWordSize;
    }
}

} // namespace

size_t tavo_hal_flash_get_base(void) {
    return TAVO_FLASH_BASE;
}

size_t tavo_hal_flash_get_page_size(void) {
    return kPageSize;
}

size_t tavo_hal_flash_get_free_end_address(void) {
    uint16_t word = size_word();
    if(size_unknown(word)) return TAVO_FLASH_BASE + 4U * 1024U * 1024U;
    // (word/16 + 0x2000) * 16384 equals 0x08000000 plus word/16 * 16384 bytes; for word 2048 this
    // gives 0x08200000.
    return ((size_t)(word / 16U) + 0x2000U) * 16384U;
}

int16_t tavo_hal_flash_get_page_number(size_t address) {
    return tavo_flash_page_of(address, flash_size_bytes());
}

void tavo_hal_flash_erase(uint8_t page) {
    // The page is checked before unlocking, so a bad number crashes while the controller is still
    // locked.
    check_page(page);
    unlock();
    {
        CriticalSection section;
        wait_while(FLASH_NSSR_BSY, kWaitUs, "BSY timeout: Erase pre-op");
        uint32_t per_bank = pages_per_bank();
        // For example, page 130 with 128 pages per bank lands in bank 2 as page 2 of that bank.
        bool bank2 = page >= per_bank;
        uint32_t page_in_bank = bank2 ? page - per_bank : page;
        // PNB and BKER are cleared first so that a bank or page left over from an earlier erase
        // cannot mix in.
        uint32_t cr = FLASH->NSCR & ~(FLASH_NSCR_PNB | FLASH_NSCR_BKER);
        if(bank2) cr |= FLASH_NSCR_BKER;
        cr |= (page_in_bank << FLASH_NSCR_PNB_Pos) & FLASH_NSCR_PNB;
        FLASH->NSCR = cr;
        FLASH->NSCR |= FLASH_NSCR_PER;
        // STRT is set only once PER, the bank and the page are already in NSCR.
        FLASH->NSCR |= FLASH_NSCR_STRT;
    }
    // The erase takes milliseconds: interrupts and the tick go on meanwhile.
    wait_while(FLASH_NSSR_BSY, kEraseWaitUs, "erase timeout");
    {
        CriticalSection section;
        // Only the kEraseErrors flags count as a failed erase.
        tavo_check(!(FLASH->NSSR & kEraseErrors));
        FLASH->NSCR &= ~FLASH_NSCR_PER;
    }
    lock();
}

void tavo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    check_page(page);
    tavo_check(data);
    tavo_check(length >= 1 && length <= kPageSize);

    // The erase sets the whole page to 0xFF, including the bytes past length, so stale data beyond
    // the written span is gone too.
    tavo_hal_flash_erase(page);

    unlock();
    uintptr_t page_address = TAVO_FLASH_BASE + (uintptr_t)page * kPageSize;
    uint32_t programmed = 0;
    // There are length / 128 full bursts, for example 1 for 200 bytes and 64 for 8192; the rest
    // goes to program_quad_word_remainder.
    for(uint32_t burst = 0; burst < length / kBurstSize; burst++) {
        CriticalSection section;
        wait_while(FLASH_NSSR_BSY, kWaitUs, "BSY timeout: Burst pre-op");
        // Unlike in the quad-word path, a pending write buffer here is a failure rather than
        // something to drain.
        tavo_check(!(FLASH->NSSR & FLASH_NSSR_WDW));
        FLASH->NSSR = FLASH_NSSR_ERRORS;
        FLASH->NSCR |= FLASH_NSCR_BWR | FLASH_NSCR_PG;
        write_double_words(page_address + programmed, data + programmed, kBurstSize / 8);

        TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(kWaitUs);
        // Waits until the burst is taken up, meaning either the controller turns busy or the write
        // buffer has emptied; only then does waiting for BSY to clear follow.
        for(;;) {
            uint32_t sr = FLASH->NSSR;
            if((sr & FLASH_NSSR_BSY) || !(sr & FLASH_NSSR_WDW)) break;
            if(tavo_hal_cortex_timer_is_expired(timer)) tavo_crash("BSY/WDW timeout: Burst write");
        }
        wait_while(FLASH_NSSR_BSY, kWaitUs, "BSY clear timeout: Burst write");
        if(FLASH->NSSR & FLASH_NSSR_EOP) FLASH->NSSR = FLASH_NSSR_EOP;
        tavo_check(!(FLASH->NSSR & FLASH_NSSR_ERRORS));
        FLASH->NSCR &= ~(FLASH_NSCR_BWR | FLASH_NSCR_PG);
        programmed += kBurstSize;
    }
    program_quad_word_remainder(page_address, data, length, programmed);
    lock();
}

void tavo_hal_flash_init(void) {
    // Does nothing unless the pull-up option is set, so once it has been cleared, later calls
    // return at once.
    if(!(FLASH->OPTR & FLASH_OPTR_PA15_PUPEN)) return;
    {
        CriticalSection section;
        // A single timer covers both busy waits, so kWaitUs bounds their total rather than each
        // one.
        TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(kWaitUs);
        while(FLASH->NSSR & FLASH_NSSR_BSY) {
            if(tavo_hal_cortex_timer_is_expired(timer)) tavo_crash("BSY timeout");
        }
        unlock();
        ob_unlock();
        FLASH->OPTR &= ~FLASH_OPTR_PA15_PUPEN;
        FLASH->NSCR |= FLASH_NSCR_OPTSTRT;
        while(FLASH->NSSR & FLASH_NSSR_BSY) {
            if(tavo_hal_cortex_timer_is_expired(timer)) tavo_crash("BSY timeout: programming option bytes");
        }
        tavo_check(!(FLASH->NSSR & (FLASH_NSSR_OPTWERR | FLASH_NSSR_PGSERR)));
        // Reloading the option bytes resets the device.
        FLASH->NSCR |= FLASH_NSCR_OBL_LAUNCH;
        lock();
    }
    // Reached only if the reload did not reset the device; the option must then read back as
    // clear.
    tavo_check(!(FLASH->OPTR & FLASH_OPTR_PA15_PUPEN));
}

size_t tavo_hal_flash_otp_get_block_address(TavoHalFlashOtpBlock block) {
    // Blocks lie 0x80 bytes apart from TAVO_OTP_BASE; any other value, including 0, which the enum
    // never names, crashes.
    switch(block) {
    case TavoHalOtpBlockOtp1: return TAVO_OTP_BASE + 0x000;
    case TavoHalOtpBlockOtp2: return TAVO_OTP_BASE + 0x080;
    case TavoHalOtpBlockOtp3: return TAVO_OTP_BASE + 0x100;
    case TavoHalOtpBlockOtp4: return TAVO_OTP_BASE + 0x180;
    default: tavo_crash(TAVO_CRASH_CODE_NONE);
    }
}
