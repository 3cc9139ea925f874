/*
 * Models the card's side of the bus as a state machine in `state_`, whose value `status()` places
 * in bits 12..9 of every R1 response. `command` logs each command and tries the handling shared by
 * SD and eMMC first, then the handler for the configured kind. Commands that open a data phase
 * fill `data_`. The host then moves blocks with `read_data`/`write_data`, which go through `io` to
 * the image file or to the memory buffer, and closes the phase with `end_data`. `fault_in` applies
 * the configured faults at block granularity, and the clock checks report rule breaks through
 * `rule_broken`. The CID, CSD, EXT_CSD, SCR and SD status registers are built once, at
 * construction.
 */
#include "sd_card_model.h"

#include "model_rules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Card status bits that are ORed into R1 responses next to the state field from `status()`.
constexpr uint32_t kOutOfRange = 1u << 31;
constexpr uint32_t kAddressError = 1u << 30;
constexpr uint32_t kIllegalCommand = 1u << 22;
constexpr uint32_t kReadyForData = 1u << 8;
constexpr uint32_t kSwitchError = 1u << 7;
constexpr uint32_t kAppCmd = 1u << 5;
constexpr uint32_t kBlock = 512;
// Fixed relative address that an SD card publishes in its CMD3 answer; an eMMC takes its address
// from the host instead.
constexpr uint32_t kRca = 0x59B4;

// The card's rules (README of this folder).
constexpr ModelRule kRuleMmcRcaZero = {"EMMC-1", "CMD3 assigns a non-zero RCA: JEDEC reserves 0x0000"};
// The identification clock rule applies while the state is Idle, Ready or Ident (see
// `check_clock`).
constexpr ModelRule kRuleIdentClock = {"CARD-1", "the clock is 100-400 kHz while the card is being identified"};
// Under this rule, the eMMC limit depends on EXT_CSD byte `kExtCsdHsTiming`, so a SWITCH accepted
// by `mmc_command` raises it.
constexpr ModelRule kRuleBusClock = {
    "CARD-2", "after identification the clock is at most the bus speed's limit: 50 MHz for an SD card (high "
              "speed; the model does not follow CMD6), 26 MHz for an MMC device, 52 MHz once HS_TIMING is set"};
// `check_power_up_clocks` reports this rule when the host's count of clocks before the first
// command is below 74.
constexpr ModelRule kRulePowerUpClocks = {
    "CARD-3", "the first command comes at least 74 clocks after the card's supply is switched on"};
constexpr uint64_t kIdentMinHz = 100'000, kIdentMaxHz = 400'000;
constexpr uint64_t kSdMaxHz = 50'000'000, kMmcLegacyMaxHz = 26'000'000, kMmcHighSpeedMaxHz = 52'000'000;
// Index of HS_TIMING in `ext_csd_`; `check_clock` raises the eMMC limit when that byte is
// non-zero.
constexpr unsigned kExtCsdHsTiming = 185;

// Bits hi..lo of a 128-bit register kept as four words, word 0 holding bits 127..96.
void set_bits(uint32_t* words, unsigned hi, unsigned lo, uint64_t value) {
    // Writes each bit separately, so bits outside hi..lo keep their value. For example, bit 100
    // lands in words[3 - 3] = words[0] under mask 1 << 4.
    for(unsigned bit = lo; bit <= hi; ++bit) {
        uint32_t& w = words[3 - bit / 32];
        uint32_t mask = 1u << (bit % 32);
        if((value >> (bit - lo)) & 1) w |= mask;
        else w &= ~mask;
    }
}

// Bits of a register sent most significant byte first (SCR, SD status).
void set_be_bits(std::vector<uint8_t>& bytes, unsigned hi, unsigned lo, uint64_t value) {
    // For an 8-byte SCR, total is 64; bit 59 gives pos 4, which is byte 0 under mask 0x80 >> 4 =
    // 0x08.
    unsigned total = bytes.size() * 8;
    for(unsigned bit = lo; bit <= hi; ++bit) {
        unsigned pos = total - 1 - bit; // position from the first bit sent
        uint8_t mask = uint8_t(0x80 >> (pos % 8));
        if((value >> (bit - lo)) & 1) bytes[pos / 8] |= mask;
        else bytes[pos / 8] &= uint8_t(~mask);
    }
}

} // namespace

// On any failure, `ok_` stays false and the registers are never built, so callers must check
// `ok()` before use.
CardModel::CardModel(const CardConfig& config, const std::string& image, std::string* error) : config_(config) {
    fd_ = ::open(image.c_str(), O_RDWR);
    struct stat st {};
    if(fd_ < 0 || ::fstat(fd_, &st) != 0) {
        if(error) *error = "cannot open card image " + image + ": " + std::strerror(errno);
        return;
    }
    // Any trailing bytes that do not fill a whole 512-byte block are not part of the card.
    blocks_ = uint64_t(st.st_size) / kBlock;
    // 1024 blocks is also the unit of the SDHC C_SIZE field below, so a smaller image would give a
    // negative C_SIZE.
    if(blocks_ < 1024) {
        if(error) *error = "card image " + image + " is smaller than 512 KiB";
        return;
    }
    ok_ = true;
    build_registers();
}

// The memory vector is zero-filled and `fd_` stays -1, which makes `io` use the buffer.
CardModel::CardModel(const CardConfig& config, uint64_t blocks) : config_(config), memory_(blocks * kBlock) {
    blocks_ = blocks;
    ok_ = true;
    build_registers();
}

// Only the image-file constructor opens a descriptor; the memory-backed card skips the close.
CardModel::~CardModel() {
    if(fd_ >= 0) ::close(fd_);
}

// Fills all five registers from `config_` and `blocks_`, so it must run after `blocks_` is known.
void CardModel::build_registers() {
    // CID in the SD layout: manufacturer, OEM, product name, revision 2.1, serial, made 2023-05.
    const char oem[] = "VM";
    const char name[] = "VSD01";
    set_bits(cid_, 127, 120, 0x9F);
    set_bits(cid_, 119, 104, (uint64_t(uint8_t(oem[0])) << 8) | uint8_t(oem[1]));
    uint64_t pnm = 0;
    for(int i = 0; i < 5; ++i) pnm = (pnm << 8) | uint8_t(name[i]);
    set_bits(cid_, 103, 64, pnm);
    set_bits(cid_, 63, 56, 0x21);
    set_bits(cid_, 55, 24, 0x1234ABCD);
    set_bits(cid_, 19, 8, (23u << 4) | 5u);
    set_bits(cid_, 0, 0, 1);

    set_bits(csd_, 0, 0, 1);
    if(config_.kind == CardKind::SdHc) {
        set_bits(csd_, 127, 126, 1);
        set_bits(csd_, 119, 112, 0x0E);
        set_bits(csd_, 103, 96, 0x32);
        set_bits(csd_, 95, 84, 0x5B5);
        set_bits(csd_, 83, 80, 9);
        // C_SIZE counts 512 KiB units less one: 8192 blocks (4 MiB) give 8 - 1 = 7.
        set_bits(csd_, 69, 48, blocks_ / 1024 - 1);
        set_bits(csd_, 46, 46, 1);
        set_bits(csd_, 45, 39, 0x7F);
        set_bits(csd_, 25, 22, 9);
    } else {
        // Capacity = (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) x 2^READ_BL_LEN; pick the smallest unit that
        // reaches the image size with a 12-bit C_SIZE.
        unsigned bl_len = 9, mult = 7;
        while(((blocks_ * kBlock) >> (bl_len + mult + 2)) > 4096 && bl_len < 11) ++bl_len;
        // Example: a 4 GiB image shifted by 9+7+2 = 18 gives 16384 units, too many for 12 bits.
        // The loop raises bl_len to 11, which gives 4096 units and stops. A 2 MiB image stays at
        // bl_len 9 with 8 units.
        uint64_t units = (blocks_ * kBlock) >> (bl_len + mult + 2);
        // At bl_len 11 the loop stops even when more units are needed, so the reported size is
        // capped at 4096 units.
        if(units > 4096) units = 4096;
        set_bits(csd_, 127, 126, config_.kind == CardKind::Emmc ? 3 : 0);
        if(config_.kind == CardKind::Emmc) {
            set_bits(csd_, 125, 122, 4);
            // With C_SIZE at its maximum, a driver has to read the real size from the EXT_CSD
            // sector count below.
            units = 4096; // a sector-mode device reports its size in EXT_CSD
            bl_len = 9;
        }
        set_bits(csd_, 119, 112, 0x0E);
        set_bits(csd_, 103, 96, 0x32);
        set_bits(csd_, 95, 84, 0x5B5);
        set_bits(csd_, 83, 80, bl_len);
        set_bits(csd_, 73, 62, units - 1);
        set_bits(csd_, 49, 47, mult);
        set_bits(csd_, 25, 22, 9);
    }

    ext_csd_.assign(512, 0);
    if(config_.kind == CardKind::Emmc) {
        ext_csd_[192] = 8; // EXT_CSD_REV
        ext_csd_[194] = 2; // CSD_STRUCTURE
        ext_csd_[196] = 0x07; // DEVICE_TYPE: 26 MHz, 52 MHz, DDR 52 MHz
        ext_csd_[200] = 0x32; // PWR_CL_52_195: class 2 at 4 bit, 3 at 8 bit
        ext_csd_[201] = 0x11; // PWR_CL_26_195
        ext_csd_[238] = 0x54; // PWR_CL_DDR_52_195
        // Bytes 212..215 hold the sector count least significant byte first. Only the low 32 bits
        // of `blocks_` are kept.
        ext_csd_[212] = uint8_t(blocks_);
        ext_csd_[213] = uint8_t(blocks_ >> 8);
        ext_csd_[214] = uint8_t(blocks_ >> 16);
        ext_csd_[215] = uint8_t(blocks_ >> 24);
    }

    scr_.assign(8, 0);
    set_be_bits(scr_, 59, 56, 2);   // SD_SPEC 2.00 or later
    set_be_bits(scr_, 54, 52, config_.kind == CardKind::SdHc ? 3 : 2); // SD_SECURITY
    set_be_bits(scr_, 51, 48, 0x5); // 1- and 4-bit bus
    set_be_bits(scr_, 47, 47, 1);   // SD_SPEC3

    sd_status_.assign(64, 0);
    set_be_bits(sd_status_, 447, 440, 4); // SPEED_CLASS 10
    set_be_bits(sd_status_, 431, 428, 9); // AU_SIZE 4 MiB
    set_be_bits(sd_status_, 399, 396, config_.uhs_speed_grade);
}

// The state sits in bits 12..9. READY_FOR_DATA appears only in Transfer, and APP_CMD appears only
// while the flag is still set, which is during CMD55's own answer.
uint32_t CardModel::status() {
    uint32_t s = uint32_t(state_) << 9;
    if(state_ == Transfer) s |= kReadyForData;
    if(app_cmd_) s |= kAppCmd;
    if(switch_error_) s |= kSwitchError;
    return s;
}

CardResponse CardModel::r1(uint8_t index, uint32_t extra_bits) {
    CardResponse r;
    r.answered = true;
    r.index = index;
    r.words[0] = status() | extra_bits;
    return r;
}

// The log records commands even after the card has died. A dead card answers nothing: the empty
// response has `answered` false.
CardResponse CardModel::command(uint8_t index, uint32_t argument) {
    log_.push_back({index, argument});
    if(dead_) return {};
    // The application flag is consumed here before dispatch, so only the command right after CMD55
    // is treated as an ACMD.
    bool app = app_cmd_;
    app_cmd_ = false;
    bool handled = false;
    CardResponse r = common_command(index, argument, &handled);
    if(handled) return r;
    return config_.kind == CardKind::Emmc ? mmc_command(index, argument) : sd_command(index, argument, app);
}

// A `break` leaves `handled` false, so the kind-specific handler gets the command. That handler
// answers nothing for these indices, which is how a command in the wrong state goes unanswered.
CardResponse CardModel::common_command(uint8_t index, uint32_t argument, bool* handled) {
    *handled = true;
    switch(index) {
    // CMD0 gets no response and drops any open data phase along with the address and the init poll
    // count.
    case 0:
        state_ = Idle;
        init_polls_ = 0;
        rca_ = 0;
        data_ = {};
        return {};
    case 2:
        if(state_ != Ready) break;
        state_ = Ident;
        {
            CardResponse r;
            r.answered = true;
            r.long_response = true;
            std::memcpy(r.words, cid_, sizeof(cid_));
            return r;
        }
    case 9:
        if(state_ != Standby) break;
        {
            CardResponse r;
            r.answered = true;
            r.long_response = true;
            std::memcpy(r.words, csd_, sizeof(csd_));
            return r;
        }
    case 7: {
        if(state_ != Standby && state_ != Transfer) break;
        // The response carries the state before selection. A mismatched address deselects the card
        // into Standby.
        CardResponse r = r1(7);
        state_ = (argument >> 16) == rca_ ? Transfer : Standby;
        return r;
    }
    case 12: {
        // CMD12 outside a data phase still answers, with ILLEGAL_COMMAND set.
        if(state_ != Data && state_ != Receive) return r1(12, kIllegalCommand);
        CardResponse r = r1(12);
        end_data();
        return r;
    }
    case 16:
        if(state_ != Transfer) break;
        // Block lengths of 0 or above 512 answer with bit 29 set and leave `block_len_` unchanged.
        if(argument == 0 || argument > kBlock) return r1(16, 1u << 29);
        block_len_ = argument;
        return r1(16);
    case 17:
    case 18:
    case 24:
    case 25: {
        if(state_ != Transfer) break;
        bool to_host = index == 17 || index == 18;
        uint32_t error = 0;
        // The R1 is built before `start_block_data` changes the state, so it reports Transfer. An
        // address fault adds its bit to the same response.
        CardResponse r = r1(index);
        if(!start_block_data(argument, to_host, index == 18 || index == 25, &error)) r.words[0] |= error;
        return r;
    }
    default:
        break;
    }
    *handled = false;
    return {};
}

CardResponse CardModel::sd_command(uint8_t index, uint32_t argument, bool app) {
    if(app) {
        switch(index) {
        case 41: {
            if(state_ != Idle || config_.faults.no_init_answer) return {};
            CardResponse r;
            r.answered = true;
            uint32_t ocr = 0x00FF8000;
            // With `init_busy_polls` = 2, the first two ACMD41 answers report busy and the third
            // sets bit 31 and moves the card to Ready.
            if(++init_polls_ > config_.init_busy_polls) {
                ocr |= 1u << 31;
                // Bit 30 (block addressing) is echoed only by an SDHC card, and only when the host
                // set it in the argument.
                if(config_.kind == CardKind::SdHc && (argument & (1u << 30))) ocr |= 1u << 30;
                state_ = Ready;
            }
            r.words[0] = ocr;
            return r;
        }
        case 6:
            if(state_ != Transfer) return {};
            return r1(6, kAppCmd);
        case 13: {
            if(state_ != Transfer) return {};
            CardResponse r = r1(13, kAppCmd);
            start_register_data(sd_status_);
            return r;
        }
        case 51: {
            if(state_ != Transfer) return {};
            CardResponse r = r1(51, kAppCmd);
            start_register_data(scr_);
            return r;
        }
        default:
            break;
        }
    }
    switch(index) {
    case 8: {
        if(state_ != Idle) return {};
        CardResponse r;
        r.answered = true;
        r.index = 8;
        // Returns the voltage and check-pattern bits of the argument unchanged. CMD8 is answered
        // only in Idle.
        r.words[0] = argument & 0xFFF;
        return r;
    }
    case 55:
        app_cmd_ = true;
        return r1(55);
    case 3: {
        if(state_ != Ident && state_ != Standby) return {};
        state_ = Standby;
        rca_ = kRca;
        CardResponse r;
        r.answered = true;
        r.index = 3;
        // Only status bits 12..0 fit under the address; the state is the new Standby.
        r.words[0] = (rca_ << 16) | (status() & 0x1FFF);
        return r;
    }
    case 13:
        return r1(13);
    default:
        return {};
    }
}

void CardModel::check_clock(uint64_t hz, uint32_t clkcr) const {
    if(dead_) return;
    // Each check uses the state at the time of the call, so a driver that moves the clock up
    // before CMD3 is checked against the identification range.
    const bool identifying = state_ == Idle || state_ == Ready || state_ == Ident;
    if(identifying) {
        if(hz < kIdentMinHz || hz > kIdentMaxHz) rule_broken(kRuleIdentClock, "SDMMC1 CLKCR", clkcr); // [CARD-1]
        return;
    }
    uint64_t limit = kSdMaxHz;
    // An SD card stays limited to 50 MHz whatever it has been switched to; an eMMC gets 52 MHz
    // only once EXT_CSD[185] is non-zero.
    if(config_.kind == CardKind::Emmc) limit = ext_csd_[kExtCsdHsTiming] ? kMmcHighSpeedMaxHz : kMmcLegacyMaxHz;
    if(hz > limit) rule_broken(kRuleBusClock, "SDMMC1 CLKCR", clkcr); // [CARD-2]
}

void CardModel::check_power_up_clocks(uint64_t clocks, uint32_t clkcr) const {
    if(clocks < 74) rule_broken(kRulePowerUpClocks, "SDMMC1 CLKCR", clkcr); // [CARD-3]
}

CardResponse CardModel::mmc_command(uint8_t index, uint32_t argument) {
    switch(index) {
    case 1: {
        if(state_ != Idle || config_.faults.no_init_answer) return {};
        CardResponse r;
        r.answered = true;
        uint32_t ocr = 0x40FF8080; // sector mode, 2.7-3.6 V and 1.70-1.95 V
        if(++init_polls_ > config_.init_busy_polls) {
            ocr |= 1u << 31;
            state_ = Ready;
        }
        r.words[0] = ocr;
        return r;
    }
    case 3: {
        if(state_ != Ident && state_ != Standby) return {};
        // The rule break is reported, but the card still takes address 0 and goes to Standby.
        if((argument >> 16) == 0) rule_broken(kRuleMmcRcaZero, "CMD3 argument", argument); // [EMMC-1]
        CardResponse r = r1(3);
        state_ = Standby;
        rca_ = argument >> 16;
        return r;
    }
    case 6: {
        if(state_ != Transfer) return {};
        CardResponse r = r1(6);
        // A SWITCH argument holds the access mode in bits 25..24, the EXT_CSD index in 23..16 and
        // the value in 15..8. Only access 3 (write byte) is accepted, and only for the listed
        // index/value pairs.
        uint32_t access = (argument >> 24) & 3, idx = (argument >> 16) & 0xFF, value = (argument >> 8) & 0xFF;
        bool valid = access == 3 && ((idx == 183 && (value <= 2 || value == 5 || value == 6)) ||
                                     (idx == 185 && value <= 1) || idx == 187);
        switch_error_ = !valid;
        if(valid) ext_csd_[idx] = uint8_t(value);
        // The card enters Program whether or not the switch was valid, and leaves it only through
        // CMD13 polls.
        state_ = Program;
        busy_left_ = config_.switch_busy_polls;
        return r;
    }
    case 8: {
        if(state_ != Transfer) return {};
        CardResponse r = r1(8);
        start_register_data(ext_csd_);
        return r;
    }
    case 13: {
        CardResponse r = r1(13);
        // With `switch_busy_polls` = 2, the first three CMD13 after a SWITCH report Program and
        // the fourth reports Transfer, since each response is built before the state changes.
        if(state_ == Program && busy_left_ == 0) state_ = Transfer;
        else if(state_ == Program) --busy_left_;
        if(state_ == Transfer) switch_error_ = false; // reported once
        return r;
    }
    default:
        return {};
    }
}

bool CardModel::start_block_data(uint32_t argument, bool to_host, bool multi, uint32_t* error_bits) {
    uint64_t block;
    // Standard-capacity cards take byte addresses that must be 512-aligned: 1024 maps to block 2,
    // while 1000 sets ADDRESS_ERROR. The other kinds take block numbers.
    if(config_.kind == CardKind::SdSc) {
        if(argument % kBlock) {
            *error_bits = kAddressError;
            return false;
        }
        block = argument / kBlock;
    } else {
        block = argument;
    }
    if(block >= blocks_) {
        *error_bits = kOutOfRange;
        return false;
    }
    data_ = {};
    data_.active = true;
    data_.to_host = to_host;
    data_.next_block = block;
    data_.multi = multi;
    state_ = to_host ? Data : Receive;
    // Counts data phases rather than blocks; a multi-block transfer counts once.
    count_transfer();
    return true;
}

// Register reads always go to the host and stay in Data until `end_data`, so the card does not
// return to Transfer by itself.
void CardModel::start_register_data(std::vector<uint8_t> bytes) {
    data_ = {};
    data_.active = true;
    data_.to_host = true;
    data_.from_register = true;
    data_.reg = std::move(bytes);
    state_ = Data;
}

void CardModel::count_transfer() {
    ++transfers_;
}

DataFault CardModel::fault_in(uint64_t first, uint32_t count, uint32_t* clean) const {
    *clean = count;
    DataFault found = DataFault::None;
    // Keeps the nearest faulty block inside the range. For first = 10, count = 8, a CRC fault at
    // 15 and a time-out at 12, `clean` ends at 2 and the result is Timeout. On a tie, the earlier
    // check wins because the comparison is strict.
    auto check = [&](int64_t at, DataFault kind) {
        if(at >= 0 && uint64_t(at) >= first && uint64_t(at) < first + count && uint64_t(at) - first < *clean) {
            *clean = uint32_t(uint64_t(at) - first);
            found = kind;
        }
    };
    check(config_.faults.data_crc_at_block, DataFault::Crc);
    check(config_.faults.data_timeout_at_block, DataFault::Timeout);
    check(config_.faults.stall_at_block, DataFault::Stall);
    // Once more phases than `dies_after_transfers` have started, every data move fails at once.
    if(config_.faults.dies_after_transfers >= 0 && transfers_ > uint64_t(config_.faults.dies_after_transfers)) {
        *clean = 0;
        found = DataFault::Timeout;
    }
    return found;
}

// Callers pass `block` and `count` within the card; the memory path does no bounds checks of its
// own.
void CardModel::io(bool write, uint64_t block, uint8_t* buf, uint32_t count) {
    if(count == 0) return;
    size_t bytes = size_t(count) * kBlock;
    if(fd_ < 0) {
        uint8_t* at = memory_.data() + block * kBlock;
        if(write) std::memcpy(at, buf, bytes);
        else std::memcpy(buf, at, bytes);
        return;
    }
    off_t offset = off_t(block * kBlock);
    size_t done = 0;
    while(done < bytes) {
        ssize_t n = write ? ::pwrite(fd_, buf + done, bytes - done, offset + done)
                          : ::pread(fd_, buf + done, bytes - done, offset + done);
        // A failed or zero-length read fills the rest of the buffer with zeros; a failed write
        // just stops.
        if(n <= 0) {
            if(!write) std::memset(buf + done, 0, bytes - done);
            return;
        }
        done += size_t(n);
    }
}

DataFault CardModel::read_data(uint8_t* out, uint32_t block_size, uint32_t count, uint32_t* done) {
    *done = 0;
    if(!data_.active || !data_.to_host) return DataFault::Timeout;
    if(data_.from_register) {
        // A register transfer copies at most the register's length and reports every requested
        // block as done.
        size_t n = std::min<size_t>(data_.reg.size(), size_t(block_size) * count);
        std::memcpy(out, data_.reg.data(), n);
        *done = count;
        return DataFault::None;
    }
    if(block_size != kBlock) return DataFault::Timeout;
    uint64_t available = blocks_ - data_.next_block;
    // A request that runs past the last block is cut to the blocks that are left, and `done` shows
    // the shortfall.
    if(count > available) count = uint32_t(available);
    uint32_t clean;
    DataFault fault = fault_in(data_.next_block, count, &clean);
    io(false, data_.next_block, out, clean);
    data_.next_block += clean;
    *done = clean;
    if(fault == DataFault::None && clean < count) fault = DataFault::Timeout;
    return fault;
}

DataFault CardModel::write_data(const uint8_t* in, uint32_t block_size, uint32_t count, uint32_t* done) {
    *done = 0;
    if(!data_.active || data_.to_host || block_size != kBlock) return DataFault::Timeout;
    uint64_t available = blocks_ - data_.next_block;
    if(count > available) count = uint32_t(available);
    uint32_t clean;
    DataFault fault = fault_in(data_.next_block, count, &clean);
    io(true, data_.next_block, const_cast<uint8_t*>(in), clean);
    data_.next_block += clean;
    *done = clean;
    return fault;
}

void CardModel::end_data() {
    // Clears the phase and returns to Transfer. It is also where the card dies once `transfers_`
    // reaches `dies_after_transfers`.
    if(!data_.active && state_ != Data && state_ != Receive) return;
    data_ = {};
    state_ = Transfer;
    if(config_.faults.dies_after_transfers >= 0 && transfers_ >= uint64_t(config_.faults.dies_after_transfers)) dead_ = true;
}

// `peek` and `poke` bypass the state machine, the fault checks and the transfer count.
void CardModel::peek(uint64_t block, uint8_t* out, uint32_t count) {
    io(false, block, out, count);
}

void CardModel::poke(uint64_t block, const uint8_t* in, uint32_t count) {
    io(true, block, const_cast<uint8_t*>(in), count);
}

} // namespace sim
