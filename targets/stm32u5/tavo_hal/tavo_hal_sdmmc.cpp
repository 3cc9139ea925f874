/*
 * Brings up an MMC device or SD card on SDMMC1 and moves 512-byte blocks through the peripheral's
 * internal DMA. A polled command layer sends each command and checks its response and R1 status.
 * tavo_hal_sdmmc_init_card tries the MMC sequence first, then powers down and runs the SD
 * sequence; each fills sdmmc1 with decoded card data before widening the bus and raising the
 * clock. Transfers arm the data path, send the block command and wait for sdmmc_irq_handler to
 * raise a complete or error event in sdmmc_dma_context. tavo_hal_sdmmc_init sets up that event
 * path and must come first.
 */
#include "tavo_hal_sdmmc.h"

#include "tavo_hal_bus.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#include "regs/rcc.h"
#include "regs/sdmmc.h"

#include "tavo/core/check.h"
#include "tavo_hal_cortex.h"
#include "tavo/core/event_flag.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/log.h"

#include <string.h>

#define TAG "TavoHalSDMMC"

namespace {

// Command-layer results that have no name of their own.
constexpr uint32_t kErrorCmdCrcFail = 1;
// Returned when the card gave no answer (CTIMEOUT). TavoHalSdErrorTimeout differs: it means a poll
// loop ran out before any flag came up.
constexpr uint32_t kErrorCmdRspTimeout = 4;

// R1 bits that sdmmc_card_status_error treats as failure; a response with none of them set passes
// unchanged.
constexpr uint32_t kCardStatusErrorBits = 0xFDFFE008;
// R1 READY_FOR_DATA, polled after an MMC SWITCH until the device has finished.
constexpr uint32_t kR1ReadyForData = 1u << 8;
// R1 SWITCH_ERROR, checked only when sdmmc_mmc_switch is given a nonzero error to return.
constexpr uint32_t kR1SwitchError = 1u << 7;
// R1 lock bit. It is read from whatever response is still in RESP1R, before the SD status and
// wide-bus steps.
constexpr uint32_t kR1CardLocked = 1u << 25;
constexpr uint32_t kCommandTimeoutMs = 5000;
// Millisecond budget handed to sdmmc_cmd_r1 for CMD12.
constexpr uint32_t kStopTransferTimeout = 100000000;
// Loaded into DTIMER as the data time-out count for every data transfer.
constexpr uint32_t kDataTimer = 5000000;
constexpr uint32_t kBlockSize = 512;
// Attempt bound for the CMD1 and ACMD41 power-up loops and for sdmmc_mmc_wait_ready; it counts
// commands, not time.
constexpr uint32_t kMaxVoltTrials = 0xFFFF;
// Microseconds, for the cortex timers.
constexpr uint32_t kStateWaitUs = 5000000;

// ORed into CCIPR2 by tavo_hal_sdmmc_init_card to pick the SDMMC kernel clock.
constexpr uint32_t kRccCcipr2SdmmcSelPll1P = 1u << 14;
constexpr uint16_t kMmcRca = 1; // the relative address the host gives an MMC device
// Card clock limits: identification (at most 400 kHz), SD default and high speed, MMC high speed.
constexpr uint32_t kIdentificationHz = 400000, kSdDefaultSpeedHz = 25000000, kSdHighSpeedHz = 50000000,
                   kMmcHighSpeedHz = 52000000;

// Data-path flags, unmasked only while a DMA transfer is in flight; both the interrupt handler and
// the failure path mask them again.
constexpr uint32_t kDataInterrupts =
    SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND;

// EXT_CSD byte offsets (JEDEC).
constexpr size_t kExtCsdBusWidth = 183;
constexpr size_t kExtCsdPowerClass = 187;
constexpr size_t kExtCsdDeviceType = 196;
constexpr size_t kExtCsdPwrCl52_195 = 200;
constexpr size_t kExtCsdPwrCl26_195 = 201;
// SEC_COUNT spans four bytes from here, least significant first; it gives a high-capacity MMC its
// block count.
constexpr size_t kExtCsdSecCount = 212;
constexpr size_t kExtCsdPwrClDdr52_195 = 238;

// Values of the CURRENT_STATE field, R1 bits 12..9. SdCardStateError is local to this code and is
// stored when CMD13 itself fails.
typedef enum : uint8_t {
    SdCardStateReady = 1,
    SdCardStateIdentification = 2,
    SdCardStateStandby = 3,
    SdCardStateTransfer = 4,
    SdCardStateSending = 5,
    SdCardStateReceiving = 6,
    SdCardStateProgramming = 7,
    SdCardStateDisconnected = 8,
    SdCardStateError = 255,
} SdCardState;

// Decoded by sdmmc_parse_csd; of these fields, only rd_block_len, device_size and device_size_mul
// feed the block count.
typedef struct {
    uint8_t csd_struct;
    uint8_t sys_spec_version;
    uint8_t taac;
    uint8_t nsac;
    uint8_t max_bus_clk_frec;
    uint16_t card_comd_classes;
    uint8_t rd_block_len;
    uint8_t part_block_read;
    uint8_t wr_block_misalign;
    uint8_t rd_block_misalign;
    uint8_t dsr_impl;
    uint32_t device_size;
    uint8_t max_rd_current_vdd_min;
    uint8_t max_rd_current_vdd_max;
    uint8_t max_wr_current_vdd_min;
    uint8_t max_wr_current_vdd_max;
    uint8_t device_size_mul;
    uint8_t erase_gr_size;
    uint8_t erase_gr_mul;
    uint8_t wr_protect_gr_size;
    uint8_t wr_protect_gr_enable;
    uint8_t man_defl_ecc;
    uint8_t wr_speed_fact;
    uint8_t max_wr_bl_len;
    uint8_t write_bl_partial;
    uint8_t content_protect_appli;
    uint8_t file_format_group;
    uint8_t copy_flag;
    uint8_t perm_wr_protect;
    uint8_t temp_wr_protect;
    uint8_t file_format;
    uint8_t ecc;
    uint8_t csd_crc;
} CardCSDInfo;

// Decoded from the 64-byte SD status; only the two UHS fields steer the speed choice in
// sdmmc_init_sd.
typedef struct {
    uint8_t data_bus_width;
    uint8_t secured_mode;
    uint16_t card_type;
    uint32_t protected_area_size;
    uint8_t speed_class;
    uint8_t performance_move;
    uint8_t allocation_unit_size;
    uint16_t erase_size;
    uint8_t erase_timeout;
    uint8_t erase_offset;
    uint8_t uhs_speed_grade;
    uint8_t uhs_allocation_unit_size;
    uint8_t video_speed_class;
} CardStatus;

// Single record for the one card. The init path sets card_rca, only the MMC path fills
// ext_csd_reg, and sdmmc_clk is the kernel clock in Hz that every divider starts from.
typedef struct {
    CardCSDInfo csd;
    CardStatus status;
    TavoHalSdInfo info;
    uint32_t card_rca;
    bool card_alive;
    uint8_t ext_csd_reg[512];
    uint32_t cid[4];
    uint32_t csd_words[4];
    uint32_t sdmmc_clk;
} SdMmc;

// Enabled marks a DMA transfer in flight; a Multi bit tells the interrupt handler to send CMD12
// when the data ends.
enum : uint32_t {
    SdMmcDmaStateEnabled = 1,
    SdMmcDmaStateRxMulti = 2,
    SdMmcDmaStateRxSingle = 4,
    SdMmcDmaStateTxMulti = 8,
    SdMmcDmaStateTxSingle = 16,
};

// Event bits raised by the interrupt handler; a stop failure on the data-end path raises Error
// together with Complete.
enum : uint32_t {
    SdMmcDmaEventComplete = 1,
    SdMmcDmaEventError = 2,
};

// Shared between sdmmc_irq_handler and the waiting caller. With no event flag (no RTOS), the
// handler sets event_flags and sdmmc_wait_event polls them. error accumulates codes by OR, so
// several failures merge into one value.
typedef struct {
    uint8_t* rx_buffer;
    uint32_t rx_size;
    const uint8_t* tx_buffer;
    uint32_t tx_size;
    volatile uint32_t state;
    volatile uint32_t error;
    TavoEventFlag* event;
    volatile uint32_t event_flags;
} SdMmcDmaContext;

SdMmc sdmmc1;
SdMmcDmaContext sdmmc_dma_context;

// ---- command layer -----------------------------------------------------------------------------

uint32_t response_polls(uint32_t timeout_ms) {
    // Turns milliseconds into a poll count of SystemCoreClock / 8000 per millisecond. The 64-bit
    // product matters: 5000 ms at 160 MHz is 8 x 10^11 before the division, giving 100,000,000
    // polls.
    return (uint32_t)(((uint64_t)timeout_ms * SystemCoreClock) / 8000);
}

void sdmmc_send(uint8_t index, uint32_t argument, uint32_t wait_response) {
    // Stale command flags are cleared so the wait that follows sees only this command's outcome.
    SDMMC1->ICR = SDMMC_ICR_STATIC_CMD_FLAGS;
    SDMMC1->ARGR = argument;
    // CMDTRANS and CMDSTOP survive the rewrite, so a data command or CMD12 that the caller marked
    // before the call keeps that role.
    uint32_t keep = SDMMC1->CMDR & (SDMMC_CMDR_CMDTRANS | SDMMC_CMDR_CMDSTOP);
    SDMMC1->CMDR = keep | index | wait_response | SDMMC_CMDR_CPSMEN;
}

// Waits for one of `flags`; false when the poll budget runs out.
bool sdmmc_wait_flags(uint32_t flags, uint32_t timeout_ms) {
    uint32_t polls = response_polls(timeout_ms);
    while(polls--) {
        if(SDMMC1->STAR & flags) return true;
    }
    return false;
}

uint32_t sdmmc_wait_no_response(void) {
    // CMD0 has no response, so only CMDSENT is awaited.
    if(!sdmmc_wait_flags(SDMMC_STA_CMDSENT, kCommandTimeoutMs)) return TavoHalSdErrorTimeout;
    SDMMC1->ICR = SDMMC_ICR_STATIC_CMD_FLAGS;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_wait_response(uint32_t timeout_ms, bool check_crc) {
    // Any of the three flags ends the wait. A response time-out outranks a CRC failure, and the
    // CRC check is skipped for R3, whose CRC field carries no valid CRC.
    if(!sdmmc_wait_flags(SDMMC_STA_CCRCFAIL | SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT, timeout_ms))
        return TavoHalSdErrorTimeout;
    uint32_t sta = SDMMC1->STAR;
    if(sta & SDMMC_STA_CTIMEOUT) {
        SDMMC1->ICR = SDMMC_STA_CTIMEOUT;
        return kErrorCmdRspTimeout;
    }
    if(check_crc && (sta & SDMMC_STA_CCRCFAIL)) {
        SDMMC1->ICR = SDMMC_STA_CCRCFAIL;
        return kErrorCmdCrcFail;
    }
    // Also clears a CCRCFAIL that was ignored for R3.
    SDMMC1->ICR = SDMMC_ICR_STATIC_CMD_FLAGS;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_card_status_error(uint32_t r1) {
    if(!(r1 & kCardStatusErrorBits)) return TavoHalSdErrorNone;
    static const struct {
        uint8_t bit;
        uint32_t error;
    } table[] = {
        {31, TavoHalSdErrorAddrOutOfRange}, {30, TavoHalSdErrorAddrMisaligned}, {29, TavoHalSdErrorBlockLenErr},
        {28, TavoHalSdErrorEraseSeqErr}, {27, TavoHalSdErrorBadEraseParam}, {26, TavoHalSdErrorWriteProtViolation},
        {24, TavoHalSdErrorLockUnlockFailed}, {23, TavoHalSdErrorComCrcFailed}, {22, TavoHalSdErrorIllegalCmd},
        {21, TavoHalSdErrorCardEccFailed}, {20, TavoHalSdErrorCcErr}, {18, TavoHalSdErrorStreamReadUnderrun},
        {17, TavoHalSdErrorStreamWriteOverrun}, {16, TavoHalSdErrorCidCsdOverwrite}, {15, TavoHalSdErrorWpEraseSkip},
        {14, TavoHalSdErrorCardEccDisabled}, {13, TavoHalSdErrorEraseReset}, {3, TavoHalSdErrorAkeSeqErr},
    };
    // The table runs from the highest bit down, and the first match wins: with bits 31 and 22 both
    // set, the result is TavoHalSdErrorAddrOutOfRange. A bit inside the mask but absent from the
    // table gives TavoHalSdErrorGeneralUnknownErr.
    for(const auto& entry : table) {
        if(r1 & (1u << entry.bit)) return entry.error;
    }
    return TavoHalSdErrorGeneralUnknownErr;
}

uint32_t sdmmc_cmd_r1(uint8_t index, uint32_t argument, uint32_t timeout_ms = kCommandTimeoutMs) {
    sdmmc_send(index, argument, SDMMC_CMDR_WAITRESP_SHORT);
    uint32_t error = sdmmc_wait_response(timeout_ms, true);
    if(error) return error;
    // A response whose command index does not echo the command is reported as a CRC failure.
    if((SDMMC1->RESPCMDR & 0x3F) != index) return kErrorCmdCrcFail;
    return sdmmc_card_status_error(SDMMC1->RESP1R);
}

// Long response: words[0] holds register bits 127..96 and words[3] holds bits 31..0, the order
// bits() expects.
uint32_t sdmmc_cmd_r2(uint8_t index, uint32_t argument, uint32_t* words) {
    sdmmc_send(index, argument, SDMMC_CMDR_WAITRESP_LONG);
    uint32_t error = sdmmc_wait_response(kCommandTimeoutMs, true);
    if(error) return error;
    words[0] = SDMMC1->RESP1R;
    words[1] = SDMMC1->RESP2R;
    words[2] = SDMMC1->RESP3R;
    words[3] = SDMMC1->RESP4R;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_cmd_r3(uint8_t index, uint32_t argument, uint32_t* ocr) {
    sdmmc_send(index, argument, SDMMC_CMDR_WAITRESP_SHORT_NOCRC);
    uint32_t error = sdmmc_wait_response(kCommandTimeoutMs, false);
    if(error) return error;
    *ocr = SDMMC1->RESP1R;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_cmd_go_idle(void) {
    sdmmc_send(0, 0, 0);
    return sdmmc_wait_no_response();
}

// SD CMD3 answers with R6, which carries the new address in the top 16 bits and three status bits,
// 15 to 13, each mapped to its own error.
uint32_t sdmmc_cmd_relative_address(uint16_t* rca) {
    sdmmc_send(3, 0, SDMMC_CMDR_WAITRESP_SHORT);
    uint32_t error = sdmmc_wait_response(kCommandTimeoutMs, true);
    if(error) return error;
    if((SDMMC1->RESPCMDR & 0x3F) != 3) return kErrorCmdCrcFail;
    uint32_t r6 = SDMMC1->RESP1R;
    if(r6 & (1u << 15)) return TavoHalSdErrorComCrcFailed;
    if(r6 & (1u << 14)) return TavoHalSdErrorIllegalCmd;
    if(r6 & (1u << 13)) return TavoHalSdErrorGeneralUnknownErr;
    *rca = (uint16_t)(r6 >> 16);
    return TavoHalSdErrorNone;
}

// Only the presence of an answer is used; sdmmc_power_on reads a failure as a version 1 card.
uint32_t sdmmc_cmd_interface_condition(void) {
    sdmmc_send(8, 0x1AA, SDMMC_CMDR_WAITRESP_SHORT);
    return sdmmc_wait_response(kCommandTimeoutMs, true);
}

uint32_t sdmmc_cmd_stop_transfer(void) {
    // CMDSTOP is set before the send so that sdmmc_send keeps it and the peripheral treats CMD12
    // as a stop command. It is cleared again whatever the outcome, and an address-out-of-range
    // status is accepted as success.
    SDMMC1->CMDR |= SDMMC_CMDR_CMDSTOP;
    uint32_t error = sdmmc_cmd_r1(12, 0, kStopTransferTimeout);
    SDMMC1->CMDR &= ~SDMMC_CMDR_CMDSTOP;
    if(error == TavoHalSdErrorAddrOutOfRange) error = TavoHalSdErrorNone;
    return error;
}

// ---- clock and data path -----------------------------------------------------------------------

void sdmmc_set_clock(uint32_t flags, uint32_t divider) {
    // CLKCR is replaced whole, so callers must pass every bit they want kept, such as the bus
    // width.
    SDMMC1->CLKCR = flags | (divider & SDMMC_CLKCR_CLKDIV);
}

// CLKDIV 0 bypasses the divider; otherwise the clock is kernel / (2 x CLKDIV), so 160 MHz with
// CLKDIV 4 gives 20 MHz.
uint32_t sdmmc_card_clock_hz(void) {
    uint32_t div = SDMMC1->CLKCR & SDMMC_CLKCR_CLKDIV;
    return div ? sdmmc1.sdmmc_clk / (2 * div) : sdmmc1.sdmmc_clk;
}

// The CLKDIV that keeps the card clock at or below `max_hz`: the kernel clock itself (0) when it is
// slow enough, else kernel / (2 x CLKDIV), rounded towards the slower clock.
uint32_t sdmmc_divider_for(uint32_t max_hz) {
    const uint32_t clk = sdmmc1.sdmmc_clk;
    if(clk <= max_hz) return 0;
    const uint32_t step = 2U * max_hz;
    // Ceiling division picks the slower clock. For 25 MHz from 160 MHz, the step is 50 MHz and
    // 209,999,999 / 50,000,000 = 4, a 20 MHz card clock. For 400 kHz it gives 200, exactly 400
    // kHz.
    return (clk + step - 1U) / step;
}

void sdmmc_low_speed_start(void) {
    // Hardware flow control is on from the start, and the divider keeps identification at or under
    // 400 kHz before the bus is powered.
    sdmmc_set_clock(SDMMC_CLKCR_HWFC_EN, sdmmc_divider_for(kIdentificationHz));
    SDMMC1->POWER = SDMMC_POWER_PWRCTRL;
    // At exactly 400 kHz the delay is 74,000,000 / 400,000 = 185 us, the same figure used when the
    // computed clock is 0.
    uint32_t hz = sdmmc_card_clock_hz();
    // The card needs 74 clocks after power-up before its first command: rounded up, never short.
    tavo_hal_cortex_delay_us(hz ? (74000000u + hz - 1u) / hz : 185);
}

// block_size_log2 9 means 512-byte blocks, 6 means 64 and 3 means 8; to_host sets DTDIR for
// card-to-host reads.
void sdmmc_config_data(uint32_t length, uint32_t block_size_log2, bool to_host) {
    SDMMC1->DTIMER = kDataTimer;
    SDMMC1->DLENR = length;
    SDMMC1->DCTRL = (block_size_log2 << SDMMC_DCTRL_DBLOCKSIZE_Pos) | (to_host ? SDMMC_DCTRL_DTDIR : 0);
}

void sdmmc_clear_static_flags(void) {
    SDMMC1->ICR = SDMMC_ICR_STATIC_FLAGS;
}

// Drains a register read through the FIFO into `out` (`words` 32-bit words).
uint32_t sdmmc_read_fifo(uint32_t* out, size_t words) {
    size_t got = 0;
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(kStateWaitUs);
    while(!(SDMMC1->STAR & (SDMMC_STA_RXOVERR | SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_DATAEND))) {
        // Half-full means eight words are waiting, so a burst of eight is read. Words beyond
        // `words` are read and dropped so the FIFO still drains.
        if(SDMMC1->STAR & SDMMC_STA_RXFIFOHF) {
            for(int i = 0; i < 8; ++i) {
                uint32_t word = SDMMC1->FIFOR[0];
                if(got < words) out[got++] = word;
            }
        }
        // One timer covers the whole read, including the final drain.
        if(tavo_hal_cortex_timer_is_expired(timer)) return TavoHalSdErrorTimeout;
    }
    // Error flags are tested in a fixed order, time-out then CRC then overrun, so only the first
    // is reported.
    uint32_t sta = SDMMC1->STAR;
    if(sta & SDMMC_STA_DTIMEOUT) {
        sdmmc_clear_static_flags();
        return TavoHalSdErrorDataTimeout;
    }
    if(sta & SDMMC_STA_DCRCFAIL) {
        sdmmc_clear_static_flags();
        return TavoHalSdErrorDataCrcFail;
    }
    if(sta & SDMMC_STA_RXOVERR) {
        sdmmc_clear_static_flags();
        return TavoHalSdErrorRxOverrun;
    }
    // After DATAEND, fewer than eight words may remain; they are read one at a time until the FIFO
    // reports empty.
    while(!(SDMMC1->STAR & SDMMC_STA_RXFIFOE)) {
        uint32_t word = SDMMC1->FIFOR[0];
        if(got < words) out[got++] = word;
        if(tavo_hal_cortex_timer_is_expired(timer)) return TavoHalSdErrorTimeout;
    }
    sdmmc_clear_static_flags();
    return TavoHalSdErrorNone;
}

// ---- card state --------------------------------------------------------------------------------

uint32_t sdmmc_get_card_state(SdCardState* state) {
    // CMD13 carries the card address in the upper half of the argument; the state sits in R1 bits
    // 12..9.
    uint32_t error = sdmmc_cmd_r1(13, sdmmc1.card_rca << 16);
    if(error) {
        TAVO_LOG_E(TAG, "SDMMC_CmdSendStatus failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_send_status failed with error 0x%08lx", (unsigned long)error);
        *state = SdCardStateError;
        return error;
    }
    *state = (SdCardState)((SDMMC1->RESP1R >> 9) & 0x0F);
    return TavoHalSdErrorNone;
}

// A failed CMD13 and a state other than transfer are both retried until the timer expires; at
// least one query is always made.
bool sdmmc_wait_for_transfer_state(uint32_t timeout_us) {
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(timeout_us);
    for(;;) {
        SdCardState state;
        if(sdmmc_get_card_state(&state) == TavoHalSdErrorNone && state == SdCardStateTransfer) return true;
        if(tavo_hal_cortex_timer_is_expired(timer)) break;
    }
    TAVO_LOG_E(TAG, "sdmmc_get_card_state failed");
    return false;
}

// ---- register decoding -------------------------------------------------------------------------

uint32_t bits(const uint32_t* words, unsigned hi, unsigned lo) {
    // Builds the field most significant bit first. Bit b lives in words[3 - b / 32] at position b
    // % 32, so bits(w, 127, 126) reads bits 31..30 of words[0]. A field must fit in 32 bits.
    uint32_t value = 0;
    for(unsigned bit = hi + 1; bit-- > lo;) {
        value = (value << 1) | ((words[3 - bit / 32] >> (bit % 32)) & 1);
    }
    return value;
}

// info.type must be set before the call. For a high-capacity MMC, ext_csd_reg must already hold
// the extended CSD, because both decide the block count.
void sdmmc_parse_csd(const uint32_t* w) {
    CardCSDInfo* c = &sdmmc1.csd;
    memset(c, 0, sizeof(*c));
    c->csd_struct = bits(w, 127, 126);
    c->sys_spec_version = bits(w, 125, 122);
    c->taac = bits(w, 119, 112);
    c->nsac = bits(w, 111, 104);
    c->max_bus_clk_frec = bits(w, 103, 96);
    c->card_comd_classes = bits(w, 95, 84);
    c->rd_block_len = bits(w, 83, 80);
    c->part_block_read = bits(w, 79, 79);
    c->wr_block_misalign = bits(w, 78, 78);
    c->rd_block_misalign = bits(w, 77, 77);
    c->dsr_impl = bits(w, 76, 76);
    TavoHalSdInfo* info = &sdmmc1.info;
    switch(info->type) {
    case TavoHalSdTypeSC:
    case TavoHalSdTypeMMCLowCapacity:
        c->device_size = bits(w, 73, 62);
        c->max_rd_current_vdd_min = bits(w, 61, 59);
        c->max_rd_current_vdd_max = bits(w, 58, 56);
        c->max_wr_current_vdd_min = bits(w, 55, 53);
        c->max_wr_current_vdd_max = bits(w, 52, 50);
        c->device_size_mul = bits(w, 49, 47);
        // Example: device_size 4095, device_size_mul 7 and rd_block_len 9 give 4096 x 512 x 1 =
        // 2,097,152 blocks of 512 bytes.
        info->logical_block_count = (c->device_size + 1) * (1u << (c->device_size_mul + 2)) *
                                    ((1u << c->rd_block_len) / kBlockSize);
        break;
    case TavoHalSdTypeHCXC:
        c->device_size = bits(w, 69, 48);
        // Each unit is 1024 blocks, so device_size 15159 gives 15,523,840 blocks.
        info->logical_block_count = (c->device_size + 1) * 1024;
        break;
    case TavoHalSdTypeMMCHighCapacity:
        c->device_size = bits(w, 73, 62);
        c->device_size_mul = bits(w, 49, 47);
        info->logical_block_count = (uint32_t)sdmmc1.ext_csd_reg[kExtCsdSecCount] |
                                    ((uint32_t)sdmmc1.ext_csd_reg[kExtCsdSecCount + 1] << 8) |
                                    ((uint32_t)sdmmc1.ext_csd_reg[kExtCsdSecCount + 2] << 16) |
                                    ((uint32_t)sdmmc1.ext_csd_reg[kExtCsdSecCount + 3] << 24);
        break;
    default:
        // Any other type stops the program.
        tavo_crash("Unknown SD/MMC type");
    }
    info->logical_block_size = kBlockSize;
    c->erase_gr_size = bits(w, 46, 46);
    c->erase_gr_mul = bits(w, 45, 39);
    c->wr_protect_gr_size = bits(w, 38, 32);
    c->wr_protect_gr_enable = bits(w, 31, 31);
    c->man_defl_ecc = bits(w, 30, 29);
    c->wr_speed_fact = bits(w, 28, 26);
    c->max_wr_bl_len = bits(w, 25, 22);
    c->write_bl_partial = bits(w, 21, 21);
    c->content_protect_appli = bits(w, 16, 16);
    c->file_format_group = bits(w, 15, 15);
    c->copy_flag = bits(w, 14, 14);
    c->perm_wr_protect = bits(w, 13, 13);
    c->temp_wr_protect = bits(w, 12, 12);
    c->file_format = bits(w, 11, 10);
    c->ecc = bits(w, 9, 8);
    c->csd_crc = bits(w, 7, 1);
}

void sdmmc_parse_info(const uint32_t* w) {
    TavoHalSdInfo* info = &sdmmc1.info;
    info->manufacturer_id = bits(w, 127, 120);
    info->oem_id[0] = (char)bits(w, 119, 112);
    info->oem_id[1] = (char)bits(w, 111, 104);
    info->oem_id[2] = 0;
    for(int i = 0; i < 5; ++i) info->product_name[i] = (char)bits(w, 103 - 8 * i, 96 - 8 * i);
    info->product_name[5] = 0;
    info->product_revision_major = bits(w, 63, 60);
    info->product_revision_minor = bits(w, 59, 56);
    info->product_serial_number = bits(w, 55, 24);
    // The year field counts from 2000; the two ID strings are NUL-terminated by hand.
    info->manufacturing_year = 2000 + bits(w, 19, 12);
    info->manufacturing_month = bits(w, 11, 8);
}

// ---- MMC path ----------------------------------------------------------------------------------

uint32_t sdmmc_mmc_read_ext_csd(void) {
    sdmmc_clear_static_flags();
    // The data path is set for one 512-byte block and CMDTRANS is marked before CMD8 goes out, so
    // the transfer starts with the command. CMDTRANS is dropped afterwards on every path.
    sdmmc_config_data(512, 9, true);
    SDMMC1->CMDR |= SDMMC_CMDR_CMDTRANS;
    uint32_t error = sdmmc_cmd_r1(8, sdmmc1.card_rca << 16);
    if(error) {
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        sdmmc_clear_static_flags();
        return error;
    }
    uint32_t words[128];
    error = sdmmc_read_fifo(words, 128);
    SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
    if(error) return error;
    memcpy(sdmmc1.ext_csd_reg, words, sizeof(words));
    return TavoHalSdErrorNone;
}

// Polls CMD13 until the card is ready for data again; returns the last status in `r1`.
uint32_t sdmmc_mmc_wait_ready(uint32_t* r1) {
    // Bounded by the number of CMD13 queries, not by time; a failed query ends the wait at once.
    for(uint32_t count = 0; count < kMaxVoltTrials; ++count) {
        uint32_t error = sdmmc_cmd_r1(13, sdmmc1.card_rca << 16);
        if(error) return error;
        *r1 = SDMMC1->RESP1R;
        if(*r1 & kR1ReadyForData) return TavoHalSdErrorNone;
    }
    return TavoHalSdErrorTimeout;
}

// CMD6 changes one extended-CSD byte, and the busy period is then waited out with CMD13. A zero
// switch_error means the SWITCH_ERROR bit is ignored.
uint32_t sdmmc_mmc_switch(uint32_t argument, uint32_t switch_error) {
    uint32_t error = sdmmc_cmd_r1(6, argument);
    if(error) return error;
    uint32_t r1 = 0;
    error = sdmmc_mmc_wait_ready(&r1);
    if(error) return error;
    if(switch_error && (r1 & kR1SwitchError)) return switch_error;
    return TavoHalSdErrorNone;
}

enum MmcSpeed { MmcSpeedDefault, MmcSpeedHigh, MmcSpeedDdr };

uint32_t sdmmc_mmc_power_class_update(uint32_t wide, MmcSpeed speed) {
    // Only 4- and 8-bit buses have a power class to change; other widths return at once.
    if(wide != SDMMC_CLKCR_WIDBUS_4 && wide != SDMMC_CLKCR_WIDBUS_8) return TavoHalSdErrorNone;
    size_t index = speed == MmcSpeedDdr ? kExtCsdPwrClDdr52_195 :
                   speed == MmcSpeedHigh ? kExtCsdPwrCl52_195 : kExtCsdPwrCl26_195;
    uint8_t supported = sdmmc1.ext_csd_reg[index];
    // The 8-bit class is the high nibble and the 4-bit class the low one: a byte of 0x3A gives 3
    // for 8-bit and 10 for 4-bit.
    uint8_t power_class = wide == SDMMC_CLKCR_WIDBUS_8 ? (supported >> 4) : (supported & 0x0F);
    if(power_class == (sdmmc1.ext_csd_reg[kExtCsdPowerClass] & 0x0F)) return TavoHalSdErrorNone;
    // 0x03BB0000 targets byte 0xBB = 187, kExtCsdPowerClass. The extended CSD is read again
    // afterwards so later checks see the new class.
    uint32_t error = sdmmc_mmc_switch(0x03BB0000 | ((uint32_t)power_class << 8), 0);
    if(error) return error;
    return sdmmc_mmc_read_ext_csd();
}

MmcSpeed sdmmc_mmc_current_speed(void) {
    uint32_t clkcr = SDMMC1->CLKCR;
    if(clkcr & SDMMC_CLKCR_DDR) return MmcSpeedDdr;
    if(clkcr & SDMMC_CLKCR_BUSSPEED) return MmcSpeedHigh;
    return MmcSpeedDefault;
}

uint32_t sdmmc_mmc_power_on(void) {
    sdmmc_low_speed_start();
    uint32_t error = sdmmc_cmd_go_idle();
    if(error) return error;
    uint32_t ocr = 0;
    uint32_t count = 0;
    for(; count < kMaxVoltTrials; ++count) {
        // Any failed CMD1 is reported as unsupported, which makes tavo_hal_sdmmc_init_card fall
        // back to the SD sequence; OCR bit 31 set ends the loop.
        if(sdmmc_cmd_r3(1, 0xC0FF8000, &ocr)) return TavoHalSdErrorUnsupportedFeature;
        if(ocr & (1u << 31)) break;
    }
    if(count >= kMaxVoltTrials) return TavoHalSdErrorInvalidVoltRange;
    // A top byte of 0xC0 means bits 31 and 30 set with bits 29..24 clear; anything else is taken
    // as low capacity.
    if((ocr >> 24) == 0xC0) {
        sdmmc1.info.type = TavoHalSdTypeMMCHighCapacity;
        TAVO_LOG_D(TAG, "Found high capacity MMC");
    } else {
        sdmmc1.info.type = TavoHalSdTypeMMCLowCapacity;
        TAVO_LOG_D(TAG, "Found low capacity MMC");
    }
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_mmc_init_card(void) {
    if((SDMMC1->POWER & SDMMC_POWER_PWRCTRL) != SDMMC_POWER_PWRCTRL) return TavoHalSdErrorRequestNotApplicable;
    uint32_t error = sdmmc_cmd_r2(2, 0, sdmmc1.cid);
    if(error) return error;
    // An MMC device takes its address from the host (SET_RELATIVE_ADDR, answered with R1); JEDEC
    // reserves 0, which would leave the device deselected by every CMD7.
    error = sdmmc_cmd_r1(3, uint32_t(kMmcRca) << 16);
    if(error) return error;
    sdmmc1.card_rca = kMmcRca;
    error = sdmmc_cmd_r2(9, sdmmc1.card_rca << 16, sdmmc1.csd_words);
    if(error) return error;
    error = sdmmc_cmd_r1(7, sdmmc1.card_rca << 16);
    if(error) return error;
    error = sdmmc_cmd_r1(13, sdmmc1.card_rca << 16);
    if(error) return error;
    // The extended CSD is read before the CSD is parsed, since a high-capacity block count comes
    // from it.
    error = sdmmc_mmc_read_ext_csd();
    if(error) return error;
    sdmmc_parse_csd(sdmmc1.csd_words);
    sdmmc_parse_info(sdmmc1.cid);
    return sdmmc_cmd_r1(13, sdmmc1.card_rca << 16);
}

uint32_t sdmmc_mmc_wide_bus_mode(void) {
    // The power class for a 4-bit bus is settled before the width changes, and the host switches
    // its own bus width only after the device has.
    uint32_t error = sdmmc_mmc_power_class_update(SDMMC_CLKCR_WIDBUS_4, sdmmc_mmc_current_speed());
    if(error) return error;
    // 0x03B70100 targets byte 0xB7 = 183, kExtCsdBusWidth; a SWITCH_ERROR here fails the call.
    error = sdmmc_mmc_switch(0x03B70100, TavoHalSdErrorGeneralUnknownErr);
    if(error) return error;
    SDMMC1->CLKCR = (SDMMC1->CLKCR & ~SDMMC_CLKCR_WIDBUS) | SDMMC_CLKCR_WIDBUS_4;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_mmc_high_speed(void) {
    uint32_t wide = SDMMC1->CLKCR & SDMMC_CLKCR_WIDBUS;
    uint32_t error = sdmmc_mmc_power_class_update(wide, MmcSpeedHigh);
    if(error) return error;
    error = sdmmc_mmc_switch(0x03B90100, TavoHalSdErrorUnsupportedFeature);
    if(error) return error;
    uint32_t divider = sdmmc_divider_for(kMmcHighSpeedHz);
    // The current width is passed back in because sdmmc_set_clock rewrites CLKCR; BUSSPEED is
    // added afterwards for the same reason.
    sdmmc_set_clock(SDMMC_CLKCR_PWRSAV | wide | SDMMC_CLKCR_HWFC_EN, divider);
    SDMMC1->CLKCR |= SDMMC_CLKCR_BUSSPEED;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_mmc_ddr(void) {
    uint32_t wide = SDMMC1->CLKCR & SDMMC_CLKCR_WIDBUS;
    uint32_t error = sdmmc_mmc_power_class_update(wide, MmcSpeedDdr);
    if(error) return error;
    error = sdmmc_mmc_switch(wide == SDMMC_CLKCR_WIDBUS_8 ? 0x03B70600 : 0x03B70500, TavoHalSdErrorUnsupportedFeature);
    if(error) return error;
    SDMMC1->CLKCR |= SDMMC_CLKCR_DDR;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_mmc_config_speed_bus_mode(void) {
    uint8_t device_type = sdmmc1.ext_csd_reg[kExtCsdDeviceType];
    uint32_t error = TavoHalSdErrorNone;
    // A wide host bus with device-type bit 2 set gets high speed and then DDR, the latter only
    // when CLKDIV is nonzero. Otherwise bit 1 allows high speed alone, and with neither bit the
    // default speed stays.
    if((SDMMC1->CLKCR & SDMMC_CLKCR_WIDBUS) && (device_type & 0x04)) {
        error = sdmmc_mmc_high_speed();
        if(!error && (SDMMC1->CLKCR & SDMMC_CLKCR_CLKDIV)) error = sdmmc_mmc_ddr();
    } else if(device_type & 0x02) {
        error = sdmmc_mmc_high_speed();
    }
    if(error) return error;
    // Whatever mode was chosen, the card must be back in transfer state before init counts as
    // done.
    if(!sdmmc_wait_for_transfer_state(kStateWaitUs)) return TavoHalSdErrorTimeout;
    return TavoHalSdErrorNone;
}

bool sdmmc_init_mmc(void) {
    uint32_t error = sdmmc_mmc_power_on();
    if(error) {
        TAVO_LOG_E(TAG, "sdmmc_mmc_power_on failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_init_mmc failed");
        return false;
    }
    error = sdmmc_mmc_init_card();
    if(error) {
        TAVO_LOG_E(TAG, "sdmmc_mmc_init_card failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_init_mmc failed");
        return false;
    }
    // CMD16 fixes the block length at 512 bytes before any data command.
    error = sdmmc_cmd_r1(16, kBlockSize);
    if(error) {
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_init_mmc failed");
        return false;
    }
    if(sdmmc_mmc_wide_bus_mode()) {
        TAVO_LOG_E(TAG, "sdmmc_mmc_wide_bus_mode failed");
        return false;
    }
    if(sdmmc_mmc_config_speed_bus_mode()) {
        TAVO_LOG_E(TAG, "sdmmc_mmc_config_speed_bus_mode failed");
        return false;
    }
    return true;
}

// ---- SD path -----------------------------------------------------------------------------------

uint32_t sdmmc_power_on(void) {
    sdmmc_low_speed_start();
    uint32_t error = sdmmc_cmd_go_idle();
    if(error) return error;
    // No answer to CMD8 marks a version 1 card, and CMD0 is sent again to put it back in idle. A
    // version 2 card must then accept CMD55.
    error = sdmmc_cmd_interface_condition();
    if(error) {
        TAVO_LOG_D(TAG, "No response to CMD8, assume SD card v1.x");
        sdmmc1.info.version = TavoHalSdVersion1;
        error = sdmmc_cmd_go_idle();
        if(error) return error;
    } else {
        TAVO_LOG_D(TAG, "Response to CMD8, assume SD card v2.x");
        sdmmc1.info.version = TavoHalSdVersion2;
        if(sdmmc_cmd_r1(55, 0)) return TavoHalSdErrorUnsupportedFeature;
    }
    uint32_t ocr = 0;
    uint32_t count = 0;
    // Each ACMD41 needs a CMD55 first; the loop ends when OCR bit 31 is set.
    for(; count < kMaxVoltTrials; ++count) {
        error = sdmmc_cmd_r1(55, 0);
        if(error) return error;
        if(sdmmc_cmd_r3(41, 0xC1100000, &ocr)) return TavoHalSdErrorUnsupportedFeature;
        if(ocr & (1u << 31)) break;
    }
    if(count >= kMaxVoltTrials) return TavoHalSdErrorInvalidVoltRange;
    // OCR bit 30 separates high or extended capacity from standard capacity.
    sdmmc1.info.type = (ocr & (1u << 30)) ? TavoHalSdTypeHCXC : TavoHalSdTypeSC;
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_init_card(void) {
    if((SDMMC1->POWER & SDMMC_POWER_PWRCTRL) != SDMMC_POWER_PWRCTRL) return TavoHalSdErrorRequestNotApplicable;
    uint32_t error = sdmmc_cmd_r2(2, 0, sdmmc1.cid);
    if(error) return error;
    uint16_t rca = 0;
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(kStateWaitUs);
    // CMD3 is repeated while the card offers address 0, until the timer expires.
    while(rca == 0) {
        error = sdmmc_cmd_relative_address(&rca);
        if(error) return error;
        if(rca == 0 && tavo_hal_cortex_timer_is_expired(timer)) return TavoHalSdErrorTimeout;
    }
    sdmmc1.card_rca = rca;
    error = sdmmc_cmd_r2(9, sdmmc1.card_rca << 16, sdmmc1.csd_words);
    if(error) return error;
    sdmmc_parse_csd(sdmmc1.csd_words);
    sdmmc_parse_info(sdmmc1.cid);
    // CMD7 selects the card at its new address.
    return sdmmc_cmd_r1(7, sdmmc1.card_rca << 16);
}

uint32_t sdmmc_send_status_command(uint32_t* sd_status) {
    // The lock bit is read from whatever response RESP1R holds, which in sdmmc_init_sd is the
    // CMD16 sent just before.
    if(SDMMC1->RESP1R & kR1CardLocked) return TavoHalSdErrorLockUnlockFailed;
    uint32_t error = sdmmc_cmd_r1(16, 64);
    if(error) {
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx", (unsigned long)error);
        return error;
    }
    error = sdmmc_cmd_r1(55, sdmmc1.card_rca << 16);
    if(error) {
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdAppCommand failed with error 0x%08lx", (unsigned long)error);
        return error;
    }
    // ACMD13 returns 64 bytes: one block of 2^6 bytes, read as 16 words.
    sdmmc_config_data(64, 6, true);
    SDMMC1->CMDR |= SDMMC_CMDR_CMDTRANS;
    error = sdmmc_cmd_r1(13, 0);
    if(error) {
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdStatusRegister failed with error 0x%08lx", (unsigned long)error);
        return error;
    }
    error = sdmmc_read_fifo(sd_status, 16);
    SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
    return error;
}

uint32_t be32(uint32_t word) {
    return __builtin_bswap32(word);
}

uint32_t sd_mmc_get_card_status(void) {
    uint32_t raw[16] = {};
    uint32_t error = sdmmc_send_status_command(raw);
    if(error) {
        TAVO_LOG_E(TAG, "sdmmc_send_status_command failed with error 0x%08lx", (unsigned long)error);
        sdmmc_clear_static_flags();
    } else {
        // The SD status arrives most significant byte first; word 0 holds bits 511..480.
        uint32_t w0 = be32(raw[0]), w1 = be32(raw[1]), w2 = be32(raw[2]), w3 = be32(raw[3]), w4 = be32(raw[4]);
        CardStatus* s = &sdmmc1.status;
        // w0 bits 31..30 hold the bus width and bit 29 the secured mode; erase_size spans the low
        // byte of w2 and the top byte of w3.
        s->data_bus_width = (uint8_t)(w0 >> 30);
        s->secured_mode = (uint8_t)((w0 >> 29) & 1);
        s->card_type = (uint16_t)(w0 & 0xFFFF);
        s->protected_area_size = w1;
        s->speed_class = (uint8_t)(w2 >> 24);
        s->performance_move = (uint8_t)(w2 >> 16);
        s->allocation_unit_size = (uint8_t)((w2 >> 12) & 0xF);
        s->erase_size = (uint16_t)(((w2 & 0xFF) << 8) | (w3 >> 24));
        s->erase_timeout = (uint8_t)((w3 >> 18) & 0x3F);
        s->erase_offset = (uint8_t)((w3 >> 16) & 0x3);
        s->uhs_speed_grade = (uint8_t)((w3 >> 12) & 0xF);
        s->uhs_allocation_unit_size = (uint8_t)((w3 >> 8) & 0xF);
        s->video_speed_class = (uint8_t)(w3 & 0xFF);
        (void)w4;
    }
    // The block length goes back to 512 even after a failed status read; when there is a status
    // error, it takes precedence over a CMD16 error.
    uint32_t block = sdmmc_cmd_r1(16, kBlockSize);
    if(!error && block) {
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx", (unsigned long)block);
        error = block;
    }
    return error;
}

uint32_t sdmmc_find_scr(uint32_t* scr) {
    // The SCR is one 8-byte block (2^3), so the block length is set to 8 before ACMD51.
    uint32_t error = sdmmc_cmd_r1(16, 8);
    if(error) return error;
    error = sdmmc_cmd_r1(55, sdmmc1.card_rca << 16);
    if(error) return error;
    sdmmc_config_data(8, 3, true);
    SDMMC1->CMDR |= SDMMC_CMDR_CMDTRANS;
    error = sdmmc_cmd_r1(51, 0);
    if(error) {
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdSendSCR failed with error 0x%08lx", (unsigned long)error);
        return error;
    }
    uint32_t raw[2] = {};
    error = sdmmc_read_fifo(raw, 2);
    SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
    switch(error) {
    case TavoHalSdErrorNone:
        break;
    case TavoHalSdErrorDataTimeout:
        TAVO_LOG_E(TAG, "SDTIMEOUT");
        return error;
    case TavoHalSdErrorDataCrcFail:
        TAVO_LOG_E(TAG, "SDCRCFAIL");
        return error;
    case TavoHalSdErrorRxOverrun:
        TAVO_LOG_E(TAG, "SDRXOVERR");
        return error;
    // Any other result is the poll time-out from sdmmc_read_fifo.
    default:
        TAVO_LOG_E(TAG, "SDMMC_ReadFIFO failed with timeout");
        return error;
    }
    scr[0] = be32(raw[0]); // bits 63..32
    scr[1] = be32(raw[1]);
    return TavoHalSdErrorNone;
}

uint32_t sdmmc_wide_bus_enable(void) {
    uint32_t error = sdmmc_cmd_r1(55, sdmmc1.card_rca << 16);
    // ACMD6: CMD55 with the card address, then CMD6 with argument 2.
    if(!error) error = sdmmc_cmd_r1(6, 2);
    if(error) TAVO_LOG_E(TAG, "SDMMC_CmdBusWidth failed with error 0x%08lx", (unsigned long)error);
    return error;
}

uint32_t sdmmc_config_wide_bus_operation(void) {
    uint32_t result = TavoHalSdErrorNone;
    if(SDMMC1->RESP1R & kR1CardLocked) {
        TAVO_LOG_E(TAG, "SD Card unlock failed");
        result = TavoHalSdErrorLockUnlockFailed;
    } else {
        uint32_t scr[2] = {};
        uint32_t error = sdmmc_find_scr(scr);
        if(error) {
            TAVO_LOG_E(TAG, "sdmmc_find_scr failed with error 0x%08lx", (unsigned long)error);
            result = error;
        } else if(!((scr[0] >> 16) & 0x4)) {
            result = TavoHalSdErrorRequestNotApplicable;
            TAVO_LOG_E(TAG, "sdmmc_wide_bus_enable failed with error 0x%08lx", (unsigned long)result);
        } else {
            error = sdmmc_wide_bus_enable();
            if(error) {
                TAVO_LOG_E(TAG, "sdmmc_wide_bus_enable failed with error 0x%08lx", (unsigned long)error);
                result = error;
            }
        }
    }
    // The clock is set up even when the bus stays narrow: the card keeps working at the new rate.
    const uint32_t divider =
        sdmmc_divider_for(sdmmc1.info.speed == TavoHalSdSpeedNormal ? kSdDefaultSpeedHz : kSdHighSpeedHz);
    // Normal speed caps the clock at 25 MHz; any other speed caps it at 50 MHz.
    sdmmc_set_clock(SDMMC_CLKCR_WIDBUS_4 | SDMMC_CLKCR_PWRSAV | SDMMC_CLKCR_HWFC_EN, divider);
    uint32_t error = sdmmc_cmd_r1(16, kBlockSize);
    // The first error recorded wins; CMD16 is still sent after a failure above.
    if(!result && error) result = error;
    return result;
}

bool sdmmc_init_sd(void) {
    uint32_t error = sdmmc_power_on();
    if(error) {
        TAVO_LOG_E(TAG, "sdmmc_power_on failed with error 0x%08lx", (unsigned long)error);
        return false;
    }
    error = sdmmc_init_card();
    if(error) {
        TAVO_LOG_E(TAG, "sdmmc_init_card failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_init_card failed");
        return false;
    }
    error = sdmmc_cmd_r1(16, kBlockSize);
    if(error) {
        sdmmc_clear_static_flags();
        TAVO_LOG_E(TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx", (unsigned long)error);
        TAVO_LOG_E(TAG, "sdmmc_init_card failed");
        return false;
    }
    if(sd_mmc_get_card_status()) {
        TAVO_LOG_E(TAG, "sd_mmc_get_card_status failed");
        return false;
    }
    if(sdmmc1.info.type == TavoHalSdTypeHCXC) {
        // A high- or extended-capacity card with either UHS field nonzero counts as ultra high
        // speed, otherwise high speed. A standard-capacity card stays at normal speed, the only
        // speed clocked at 25 MHz.
        sdmmc1.info.speed = (sdmmc1.status.uhs_speed_grade || sdmmc1.status.uhs_allocation_unit_size) ?
                                TavoHalSdSpeedUltraHigh :
                                TavoHalSdSpeedHigh;
    } else {
        sdmmc1.info.speed = TavoHalSdSpeedNormal;
    }
    if(sdmmc_config_wide_bus_operation()) {
        TAVO_LOG_E(TAG, "sdmmc_config_wide_bus_operation failed");
        return false;
    }
    if(!sdmmc_wait_for_transfer_state(kStateWaitUs)) {
        TAVO_LOG_E(TAG, "sdmmc_wait_for_transfer_state failed");
        return false;
    }
    return true;
}

// ---- transfers ---------------------------------------------------------------------------------

void sdmmc_raise(uint32_t event) {
    SdMmcDmaContext* ctx = &sdmmc_dma_context;
    // With an RTOS, the event flag wakes the waiter; without one, the bit is ORed into the
    // volatile word that sdmmc_wait_event polls.
    if(ctx->event) tavo_event_flag_set(ctx->event, event);
    else ctx->event_flags = ctx->event_flags | event;
}

void sdmmc_irq_handler(void* context) {
    SdMmcDmaContext* ctx = (SdMmcDmaContext*)context;
    uint32_t sta = SDMMC1->STAR;
    // Data end is handled first and ends the call, so error flags seen with it are not examined.
    if(sta & SDMMC_STA_DATAEND) {
        SDMMC1->ICR = SDMMC_STA_DATAEND;
        SDMMC1->MASKR = SDMMC1->MASKR & ~kDataInterrupts;
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        // Only a DMA transfer in flight resets the data path and IDMA. A multi-block transfer also
        // needs CMD12, sent from interrupt context, and a stop failure raises Error alongside the
        // Complete raised below.
        if(ctx->state & SdMmcDmaStateEnabled) {
            SDMMC1->DLENR = 0;
            SDMMC1->DCTRL = 0;
            SDMMC1->IDMACTRLR = 0;
            if(ctx->state & (SdMmcDmaStateRxMulti | SdMmcDmaStateTxMulti)) {
                uint32_t error = sdmmc_cmd_stop_transfer();
                if(error) {
                    ctx->error = ctx->error | error;
                    sdmmc_raise(SdMmcDmaEventError);
                }
            }
            ctx->state = 0;
        }
        SDMMC1->ICR = SDMMC_ICR_STATIC_DATA_FLAGS;
        sdmmc_raise(SdMmcDmaEventComplete);
        return;
    }
    // Error codes are ORed into ctx->error. The FIFO is reset and CMD12 is sent in every case, but
    // Error is raised only if a DMA transfer was in flight and some error was recorded.
    if(sta & (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_RXOVERR | SDMMC_STA_TXUNDERR)) {
        if(sta & SDMMC_STA_DCRCFAIL) ctx->error = ctx->error | TavoHalSdErrorDataCrcFail;
        if(sta & SDMMC_STA_DTIMEOUT) ctx->error = ctx->error | TavoHalSdErrorDataTimeout;
        if(sta & SDMMC_STA_RXOVERR) ctx->error = ctx->error | TavoHalSdErrorRxOverrun;
        if(sta & SDMMC_STA_TXUNDERR) ctx->error = ctx->error | TavoHalSdErrorTxUnderrun;
        SDMMC1->ICR = SDMMC_ICR_STATIC_DATA_FLAGS;
        SDMMC1->MASKR = SDMMC1->MASKR & ~kDataInterrupts;
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        SDMMC1->DCTRL = SDMMC1->DCTRL | SDMMC_DCTRL_FIFORST;
        ctx->error = ctx->error | sdmmc_cmd_stop_transfer();
        SDMMC1->ICR = SDMMC_STA_DABORT;
        if((ctx->state & SdMmcDmaStateEnabled) && ctx->error) {
            SDMMC1->IDMACTRLR = 0;
            ctx->state = 0;
            sdmmc_raise(SdMmcDmaEventError);
        }
    }
}

bool sdmmc_start_dma(bool reading, uint8_t* data, uint32_t address, uint32_t count) {
    // IDMA needs a 4-byte aligned buffer; sdmmc_transfer passes either an aligned buffer or its
    // aligned bounce block.
    if(((uintptr_t)data & 3) != 0) {
        tavo_crash(reading ? "sdmmc_read_blocks_dma: data pointer is not aligned" :
                             "sdmmc_write_blocks_dma: data pointer is not aligned");
    }
    SdMmcDmaContext* ctx = &sdmmc_dma_context;
    if(reading) {
        ctx->rx_buffer = data;
        ctx->rx_size = count * kBlockSize;
    } else {
        ctx->tx_buffer = data;
        ctx->tx_size = count * kBlockSize;
    }
    // The data path and IDMA are armed before the command, so the transfer follows it at once.
    SDMMC1->DCTRL = 0;
    sdmmc_config_data(count * kBlockSize, 9, reading);
    SDMMC1->CMDR |= SDMMC_CMDR_CMDTRANS;
    SDMMC1->IDMABASER = sdmmc_dma_address(data);
    SDMMC1->IDMACTRLR = SDMMC_IDMACTRL_IDMAEN;
    bool high_capacity =
        sdmmc1.info.type == TavoHalSdTypeHCXC || sdmmc1.info.type == TavoHalSdTypeMMCHighCapacity;
    // High-capacity cards take block numbers and others take byte addresses, so block 100 becomes
    // 51,200.
    uint32_t card_address = high_capacity ? address : address * kBlockSize;
    uint8_t command;
    // Several blocks use CMD18 or CMD25 with a Multi state, so the handler stops the transfer; one
    // block uses CMD17 or CMD24.
    if(count > 1) {
        ctx->state = SdMmcDmaStateEnabled | SdMmcDmaStateRxMulti;
        command = reading ? 18 : 25;
    } else {
        ctx->state = SdMmcDmaStateEnabled | SdMmcDmaStateRxSingle;
        command = reading ? 17 : 24;
    }
    uint32_t error = sdmmc_cmd_r1(command, card_address);
    if(error) {
        sdmmc_clear_static_flags();
        SDMMC1->CMDR &= ~SDMMC_CMDR_CMDTRANS;
        SDMMC1->IDMACTRLR = 0;
        SDMMC1->DCTRL = 0;
        ctx->state = 0;
        if(reading) {
            TAVO_LOG_E(TAG, "SDMMC_CmdReadSingle/MultiBlock failed with error 0x%08lx", (unsigned long)error);
        } else {
            TAVO_LOG_E(TAG, "sdmmc_write_blocks_dma failed with error 0x%08lx", (unsigned long)error);
        }
        return false;
    }
    // Data interrupts are unmasked only after the command succeeded: overrun for reads, underrun
    // for writes.
    SDMMC1->MASKR = SDMMC1->MASKR | SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_DATAEND |
                    (reading ? SDMMC_STA_RXOVERR : SDMMC_STA_TXUNDERR);
    return true;
}

// Waits for the complete or the error event; 0 on time-out.
uint32_t sdmmc_wait_event(size_t timeout_ms) {
    SdMmcDmaContext* ctx = &sdmmc_dma_context;
    uint32_t wanted = SdMmcDmaEventComplete | SdMmcDmaEventError;
    // A flag error from the wait reads as a time-out (0).
    if(ctx->event) {
        uint32_t flags = tavo_event_flag_wait(ctx->event, wanted, TavoFlagWaitAny, (uint32_t)timeout_ms);
        return (flags & TavoFlagError) ? 0 : (flags & wanted);
    }
    // Without an RTOS this is a busy wait; milliseconds become microseconds for the timer.
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get((uint32_t)(timeout_ms * 1000));
    while(!(ctx->event_flags & wanted)) {
        if(tavo_hal_cortex_timer_is_expired(timer)) return 0;
    }
    return ctx->event_flags & wanted;
}

void sdmmc_clear_events(void) {
    // Runs before each chunk so that flags and errors from an earlier chunk cannot end the next
    // wait early.
    SdMmcDmaContext* ctx = &sdmmc_dma_context;
    if(ctx->event) tavo_event_flag_clear(ctx->event, SdMmcDmaEventComplete | SdMmcDmaEventError);
    ctx->event_flags = 0;
    ctx->error = 0;
}

bool sdmmc_transfer(bool reading, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // A zero count succeeds without touching the hardware.
    if(count == 0) return true;
    // The sum is taken in 64 bits so a start near 0xFFFFFFFF cannot wrap past the check.
    if((uint64_t)address + count > sdmmc1.info.logical_block_count) {
        TAVO_LOG_E(TAG, "Address out of range");
        return false;
    }
    SDMMC1->MASKR = SDMMC1->MASKR & ~kDataInterrupts;
    sdmmc_clear_static_flags();
    // The interrupt handler is installed only for the length of this call and is removed at the
    // end on every path.
    tavo_hal_interrupt_set_isr(TavoHalInterruptIdSdMmc1, sdmmc_irq_handler, &sdmmc_dma_context);
    bool ok = true;
    while(count > 0) {
        // alignas(4) lets the bounce block pass the alignment check in sdmmc_start_dma.
        alignas(4) uint8_t bounce[kBlockSize];
        bool aligned = ((uintptr_t)buffer & 3) == 0;
        // An aligned buffer goes out as one DMA of every remaining block. An unaligned one moves a
        // block at a time through bounce, so three blocks from an odd address take three rounds.
        uint32_t blocks = aligned ? count : 1;
        uint8_t* target = aligned ? buffer : bounce;
        // Writes fill bounce before the DMA; reads copy it out once the wait below has returned.
        if(!aligned && !reading) memcpy(bounce, buffer, kBlockSize);
        sdmmc_clear_events();
        if(!sdmmc_start_dma(reading, target, address, blocks)) {
            TAVO_LOG_E(TAG,
                       reading ? "sdmmc_read_blocks_dma call failed for %lu blocks at 0x%08lx" :
                                 "sdmmc_write_blocks_dma call failed for %lu blocks at 0x%08lx",
                       (unsigned long)blocks, (unsigned long)address);
            ok = false;
            break;
        }
        uint32_t events = sdmmc_wait_event(timeout_ms);
        if(events == 0) {
            TAVO_LOG_E(TAG, "DMA operation timeout for %lu blocks at 0x%08lx", (unsigned long)blocks,
                       (unsigned long)address);
            ok = false;
            break;
        }
        if(events & SdMmcDmaEventError) {
            TAVO_LOG_E(TAG, "DMA operation error 0x%08lx for %lu blocks at 0x%08lx",
                       (unsigned long)sdmmc_dma_context.error, (unsigned long)blocks, (unsigned long)address);
            ok = false;
            break;
        }
        // The block driver's time-out in milliseconds bounds this wait in microseconds.
        if(!sdmmc_wait_for_transfer_state((uint32_t)timeout_ms)) {
            // A card that does not return to transfer state is only logged, and the transfer goes
            // on.
            TAVO_LOG_E(TAG, "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx",
                       (unsigned long)blocks, (unsigned long)address);
        }
        if(!aligned && reading) memcpy(buffer, bounce, kBlockSize);
        buffer += blocks * kBlockSize;
        address += blocks;
        count -= blocks;
    }
    // On failure the data path is shut down and card_alive is cleared, so tavo_hal_sd_alive
    // reports false until the card is brought up again.
    if(!ok) {
        SDMMC1->MASKR = SDMMC1->MASKR & ~kDataInterrupts;
        sdmmc_clear_static_flags();
        SDMMC1->IDMACTRLR = 0;
        sdmmc_dma_context.state = 0;
        sdmmc1.card_alive = false;
    }
    tavo_hal_interrupt_set_isr(TavoHalInterruptIdSdMmc1, NULL, NULL);
    return ok;
}

} // namespace

void tavo_hal_sdmmc_init(bool have_rtos) {
    // Called once per boot, before any transfer; the flag lives as long as the kernel does.
    sdmmc_dma_context.event = have_rtos ? tavo_event_flag_alloc() : NULL;
    sdmmc1.card_alive = false;
    TAVO_LOG_I(TAG, "Init OK");
}

bool tavo_hal_sdmmc_init_card(void) {
    // card_alive stays false until one of the two init sequences succeeds.
    sdmmc1.card_alive = false;
    const GpioPin* pins[] = {&gpio_sd_card_d0, &gpio_sd_card_d1, &gpio_sd_card_d2,
                             &gpio_sd_card_d3, &gpio_sd_card_ck, &gpio_sd_card_cmd};
    for(const GpioPin* pin : pins) {
        tavo_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, GpioAltFn12SDMMC1);
    }
    RCC->CCIPR2 = RCC->CCIPR2 | kRccCcipr2SdmmcSelPll1P;
    tavo_hal_bus_enable(TavoHalBusSDMMC1);
    tavo_hal_cortex_delay_us(135000);

    memset(&sdmmc1.info, 0, sizeof(sdmmc1.info));
    // Every divider comes from the clock SDMMC1 really runs on (SDMMCSEL above), not the core's.
    sdmmc1.sdmmc_clk = tavo_hal_clock_get_freq(TavoHalClockHwSDMMC1);
    if(!sdmmc_init_mmc()) {
        TAVO_LOG_E(TAG, "MMC init failed, trying SD card");
        // Between attempts the record is wiped and SDMMC1 is powered down, so the SD sequence
        // starts from power-off with no MMC type left behind.
        memset(&sdmmc1.info, 0, sizeof(sdmmc1.info));
        SDMMC1->POWER = 0;
        if(!sdmmc_init_sd()) {
            TAVO_LOG_E(TAG, "SD card init failed");
            return false;
        }
    }
    sdmmc1.card_alive = true;
    return true;
}

bool tavo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return sdmmc_transfer(true, buffer, address, count, timeout_ms);
}

bool tavo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // The const is cast away only to share sdmmc_transfer; on the write path the buffer is only
    // read.
    return sdmmc_transfer(false, const_cast<uint8_t*>(buffer), address, count, timeout_ms);
}

bool tavo_hal_sdmmc_get_card_info(TavoHalSdInfo* info) {
    // A null pointer fails the check.
    tavo_check(info);
    *info = sdmmc1.info;
    return true;
}

bool tavo_hal_sd_alive(void) {
    return sdmmc1.card_alive;
}
