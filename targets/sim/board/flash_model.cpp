/*
 * Models the flash controller registers and the flash array behind them. FLASH register writes go
 * through the key sequences and the control register. 32-bit writes through Memory collect into a
 * quad-word or burst buffer, and finish_program or start_erase schedule the change to mem_ after a
 * virtual delay, with BSY set until then. Every scheduled callback captures generation_ and does
 * nothing once reset() has bumped it. InfoArea serves the OTP, unique ID and size word byte by
 * byte.
 */
#include "flash_model.h"

#include "../core/sim_core.h"
#include "regs/flash.h"
#include "regs/memory_map.h"

#include <cstring>
#include <fstream>

namespace sim {

namespace {
constexpr uint32_t kAcr = 0x00, kKeyr = 0x08, kOptKeyr = 0x10, kSr = 0x20, kCr = 0x28, kOptr = 0x40;
constexpr uint32_t kWrp1a = 0x58, kWrp1b = 0x5C, kWrp2a = 0x68, kWrp2b = 0x6C;
constexpr uint32_t kInfoOtp = 0x0000, kInfoUid = 0x0700, kInfoSize = 0x07A0, kInfoPackage = 0x0500;
// These are the control bits a register write copies into cr_. LOCK, OPTLOCK, STRT, OPTSTRT and
// OBL_LAUNCH are not among them, so the start bits never read back as set.
constexpr uint32_t kCrKept = FLASH_NSCR_PG | FLASH_NSCR_PER | FLASH_NSCR_MER1 | FLASH_NSCR_PNB | FLASH_NSCR_BKER |
                             FLASH_NSCR_BWR | FLASH_NSCR_MER2 | FLASH_NSCR_EOPIE | FLASH_NSCR_ERRIE;

// Assembles `width` bytes little-endian: bytes 0x12 0x34 with width 2 give 0x3412.
uint32_t extract(const uint8_t* bytes, unsigned width) {
    uint32_t v = 0;
    for(unsigned i = 0; i < width; i++) v |= uint32_t(bytes[i]) << (8 * i);
    return v;
}
} // namespace

uint32_t FlashModel::size_for_word(uint16_t size_word) {
    // Example: 2048 KiB gives 2'097'152 bytes, which becomes mem_.size(), and half of it becomes
    // the bank size.
    uint32_t kib = (size_word == 0 || size_word == 0xFFFF) ? 4096 : size_word;
    return kib * 1024;
}

FlashModel::FlashModel(uint16_t size_word) : size_word_(size_word) {
    mem_.assign(size_for_word(size_word), 0xFF);
    otp_.fill(0xFF);
    // Gives each of the 12 ID bytes a fixed value derived from its index.
    for(unsigned i = 0; i < uid_.size(); i++) uid_[i] = uint8_t(0x30 + i * 7);
    for(auto& w : wrp_) w = 0x000000FF; // start page above end page: no protection
    // reset() leaves mem_, otp_, uid_, wrp_, optr_ and stuck_ alone, so they survive a device
    // reset.
    reset();
}

void FlashModel::reset() {
    // Bumping the generation makes every erase, program or option-byte callback still scheduled
    // return without effect.
    generation_++;
    // Both the control register and the option bytes come out locked, so unlocking needs the key
    // sequence again.
    cr_ = FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK;
    sr_ = 0;
    acr_ = 0;
    key_stage_ = 0;
    opt_key_stage_ = 0;
    busy_ = false;
    buffer_.clear();
}

void FlashModel::add_stuck_quad_word(uint32_t address) {
    // Marks all four words of the 16-byte-aligned quad word as fully stuck. For example,
    // 0x08000014 covers the words 0x08000010 to 0x0800001C.
    for(uint32_t word = 0; word < 16; word += 4) add_stuck_bits({(address & ~15u) + word, 0xFFFFFFFF});
}

void FlashModel::protect_pages(unsigned bank, unsigned first, unsigned last) {
    // Bank 2 sets wrp_[2]; any other bank number sets wrp_[0]. The second area register of each
    // bank is left as it is.
    wrp_[bank == 2 ? 2 : 0] = (first << FLASH_WRPR_PSTRT_Pos) | (last << FLASH_WRPR_PEND_Pos);
}

bool FlashModel::write_protected(uint32_t address) const {
    uint32_t bank_size = size_bytes() / 2;
    uint32_t offset = address - kBase;
    unsigned bank = offset < bank_size ? 0 : 1;
    // Example with 2 MiB of flash: bank_size is 1 MiB, so 0x08104000 has offset 0x104000. That
    // falls in bank index 1, page 0x4000 / 8192 = 2, and is checked against wrp_[2] and wrp_[3].
    unsigned page = (offset % bank_size) / kPageSize;
    for(int k = 0; k < 2; k++) {
        uint32_t w = wrp_[bank * 2 + k];
        unsigned start = (w >> FLASH_WRPR_PSTRT_Pos) & 0xFF, end = (w >> FLASH_WRPR_PEND_Pos) & 0xFF;
        if(start <= end && page >= start && page <= end) return true;
    }
    return false;
}

uint32_t FlashModel::status() const {
    // BSY and WDW are derived from the busy flag and the collection buffer, not stored in sr_.
    uint32_t v = sr_;
    if(busy_) v |= FLASH_NSSR_BSY;
    if(!buffer_.empty()) v |= FLASH_NSSR_WDW;
    return v;
}

uint32_t FlashModel::read(uint32_t offset, unsigned) {
    // The key registers read as 0, like any unmapped offset.
    switch(offset) {
    case kAcr: return acr_;
    case kSr: return status();
    case kCr: return cr_;
    case kOptr: return optr_;
    case kWrp1a: return wrp_[0];
    case kWrp1b: return wrp_[1];
    case kWrp2a: return wrp_[2];
    case kWrp2b: return wrp_[3];
    default: return 0;
    }
}

void FlashModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case kAcr: acr_ = value; return;
    case kKeyr:
        // A wrong key or a key while unlocked locks the register until the next reset.
        if(!(cr_ & FLASH_NSCR_LOCK) || key_stage_ < 0) {
            key_stage_ = -1;
        } else if(key_stage_ == 0 && value == FLASH_KEY1) {
            key_stage_ = 1;
        } else if(key_stage_ == 1 && value == FLASH_KEY2) {
            key_stage_ = 0;
            cr_ &= ~FLASH_NSCR_LOCK;
        } else {
            key_stage_ = -1;
        }
        return;
    case kOptKeyr:
        // Option keys are accepted only while the control register is unlocked and the option
        // bytes are still locked. Otherwise the option key stage locks until reset.
        if((cr_ & FLASH_NSCR_LOCK) || !(cr_ & FLASH_NSCR_OPTLOCK) || opt_key_stage_ < 0) {
            opt_key_stage_ = -1;
        } else if(opt_key_stage_ == 0 && value == FLASH_OPTKEY1) {
            opt_key_stage_ = 1;
        } else if(opt_key_stage_ == 1 && value == FLASH_OPTKEY2) {
            opt_key_stage_ = 0;
            cr_ &= ~FLASH_NSCR_OPTLOCK;
        } else {
            opt_key_stage_ = -1;
        }
        return;
    // Writing 1 clears a flag, but only for the error, EOP and OPTWERR flags. BSY and WDW cannot
    // be cleared this way.
    case kSr: sr_ &= ~(value & (FLASH_NSSR_ERRORS | FLASH_NSSR_EOP | FLASH_NSSR_OPTWERR)); return;
    case kOptr:
        // Option-byte writes are dropped while OPTLOCK is set.
        if(!(cr_ & FLASH_NSCR_OPTLOCK)) optr_ = value;
        return;
    case kCr: break;
    default: return;
    }
    // Control register.
    if(value & FLASH_NSCR_LOCK) {
        // Setting LOCK also relocks the option bytes, and every other bit in the same write is
        // ignored.
        cr_ |= FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK;
        return;
    }
    if(cr_ & FLASH_NSCR_LOCK) return;
    // OPTLOCK can be set here but not cleared, and the masked copy below keeps both locks from
    // cr_.
    if(value & FLASH_NSCR_OPTLOCK) cr_ |= FLASH_NSCR_OPTLOCK;
    cr_ = (cr_ & ~kCrKept) | (value & kCrKept);
    // Of the erase modes, only page erase (PER) is started here. STRT while an operation runs
    // raises PGSERR instead.
    if(value & FLASH_NSCR_STRT) {
        if(busy_) {
            set_errors(FLASH_NSSR_PGSERR);
        } else if(cr_ & FLASH_NSCR_PER) {
            start_erase();
        }
    }
    if((value & FLASH_NSCR_OPTSTRT) && !(cr_ & FLASH_NSCR_OPTLOCK)) {
        // This only holds BSY for kOptionBytesNs; optr_ already took its value when it was
        // written.
        busy_ = true;
        uint64_t gen = generation_;
        operations.push_back({Operation::OptionBytes, 0, 0, 0});
        schedule_in(kOptionBytesNs, [this, gen] {
            if(gen == generation_) busy_ = false;
        });
    }
    if((value & FLASH_NSCR_OBL_LAUNCH) && !(cr_ & FLASH_NSCR_OPTLOCK) && on_option_byte_launch) {
        on_option_byte_launch();
    }
}

void FlashModel::start_erase() {
    if(cr_ & FLASH_NSCR_PG) {
        set_errors(FLASH_NSSR_PGSERR);
        return;
    }
    uint32_t bank_size = size_bytes() / 2;
    unsigned page = (cr_ & FLASH_NSCR_PNB) >> FLASH_NSCR_PNB_Pos;
    unsigned bank = (cr_ & FLASH_NSCR_BKER) ? 2 : 1;
    // With 2 MiB of flash each bank holds 128 pages, so a PNB of 128 or more is a sequence error.
    // PNB 5 with BKER set erases 0x08000000 + 0x100000 + 5 * 8192 = 0x0810A000.
    if(page >= bank_size / kPageSize) {
        set_errors(FLASH_NSSR_PGSERR);
        return;
    }
    uint32_t address = kBase + (bank - 1) * bank_size + page * kPageSize;
    if(write_protected(address)) {
        set_errors(FLASH_NSSR_WRPERR);
        return;
    }
    operations.push_back({Operation::Erase, address, bank, page});
    busy_ = true;
    uint64_t gen = generation_;
    // The page keeps its old contents until the callback fires kEraseNs later. EOP is raised only
    // when EOPIE is set.
    schedule_in(kEraseNs, [this, gen, address] {
        if(gen != generation_) return;
        std::memset(&mem_[address - kBase], 0xFF, kPageSize);
        busy_ = false;
        if(cr_ & FLASH_NSCR_EOPIE) sr_ |= FLASH_NSSR_EOP;
    });
}

void FlashModel::program_write(uint32_t address, uint32_t value) {
    // Programming needs the register unlocked, PG set and no erase bit set.
    if((cr_ & FLASH_NSCR_LOCK) || !(cr_ & FLASH_NSCR_PG) || (cr_ & (FLASH_NSCR_PER | FLASH_NSCR_MER1 | FLASH_NSCR_MER2))) {
        set_errors(FLASH_NSSR_PGSERR);
        return;
    }
    // A collection unit is 16 bytes (a quad word) or, with BWR, 128 bytes (a burst).
    uint32_t unit = (cr_ & FLASH_NSCR_BWR) ? 128 : 16;
    if(buffer_.empty()) {
        // The first word must sit on a unit boundary, for example 0x08000010 for a quad word.
        // Later words must follow directly, or the collected words are discarded with PGAERR.
        if(address % unit != 0) {
            set_errors(FLASH_NSSR_PGAERR);
            return;
        }
        buffer_address_ = address;
    } else if(address != buffer_address_ + buffer_.size()) {
        set_errors(FLASH_NSSR_PGAERR);
        buffer_.clear();
        return;
    }
    // Words are stored little-endian, so four writes fill a quad word and 32 writes fill a burst.
    for(int i = 0; i < 4; i++) buffer_.push_back(uint8_t(value >> (8 * i)));
    if(buffer_.size() < unit) return;
    finish_program(buffer_address_, unit);
}

void FlashModel::finish_program(uint32_t address, uint32_t length) {
    std::vector<uint8_t> data;
    // The buffer is emptied before any check. WDW therefore clears, and the next word starts a new
    // unit, even when programming fails.
    data.swap(buffer_);
    if(write_protected(address)) {
        set_errors(FLASH_NSSR_WRPERR);
        return;
    }
    // Any byte in the range that is not 0xFF fails the whole unit with PROGERR, and nothing is
    // written.
    for(uint32_t i = 0; i < length; i++) {
        if(mem_[address - kBase + i] != 0xFF) {
            set_errors(FLASH_NSSR_PROGERR);
            return;
        }
    }
    operations.push_back({length == 16 ? Operation::QuadWord : Operation::Burst, address, 0, 0});
    busy_ = true;
    uint64_t gen = generation_;
    // The data is captured by value, so the lambda holds it until it runs.
    schedule_in(length == 16 ? kQuadWordNs : kBurstNs, [this, gen, address, length, data] {
        if(gen != generation_) return;
        std::memcpy(&mem_[address - kBase], data.data(), length);
        // stuck_ is keyed by word address, so lower_bound finds the first stuck word at or after
        // address and the loop stops at address + length.
        for(auto it = stuck_.lower_bound(address); it != stuck_.end() && it->first < address + length; ++it) {
            for(unsigned byte = 0; byte < 4; byte++) mem_[it->first - kBase + byte] |= uint8_t(it->second >> (8 * byte));
        }
        busy_ = false;
        if(cr_ & FLASH_NSCR_EOPIE) sr_ |= FLASH_NSSR_EOP;
    });
}

uint32_t FlashModel::Memory::read(uint32_t offset, unsigned width) {
    // Reads past the array return all ones.
    if(offset + width > flash_.mem_.size()) return 0xFFFFFFFF;
    return extract(&flash_.mem_[offset], width);
}

void FlashModel::Memory::write(uint32_t offset, uint32_t value, unsigned width) {
    // Only 32-bit writes program. Byte and halfword writes, and writes past the array, set SIZERR.
    if(width != 4 || offset + 4 > flash_.mem_.size()) {
        flash_.set_errors(FLASH_NSSR_SIZERR);
        return;
    }
    // The offset is turned back into a silicon address because the buffer and protection checks
    // use those.
    flash_.program_write(kBase + offset, value);
}

uint32_t FlashModel::InfoArea::read(uint32_t offset, unsigned width) {
    // Each byte is looked up on its own, so a read that straddles areas mixes them, and bytes in
    // no area stay 0xFF. The size word is little-endian and the package bytes read 0.
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for(unsigned i = 0; i < width; i++) {
        uint32_t at = offset + i;
        if(at >= kInfoOtp && at < kInfoOtp + 512) bytes[i] = flash_.otp_[at - kInfoOtp];
        else if(at >= kInfoUid && at < kInfoUid + 12) bytes[i] = flash_.uid_[at - kInfoUid];
        else if(at >= kInfoSize && at < kInfoSize + 2) bytes[i] = uint8_t(flash_.size_word_ >> (8 * (at - kInfoSize)));
        else if(at >= kInfoPackage && at < kInfoPackage + 2) bytes[i] = 0;
    }
    return extract(bytes, width);
}

bool FlashModel::load_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    // A missing file keeps the erased array and counts as success.
    if(!in) return true; // created erased
    // A short file fills only the start of the array. Only a stream marked bad is reported, so
    // reaching end of file early still succeeds.
    in.read(reinterpret_cast<char*>(mem_.data()), std::streamsize(mem_.size()));
    if(in.bad()) {
        if(error) *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool FlashModel::save_file(const std::string& path, std::string* error) const {
    // The whole array is written each time, replacing the earlier file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(mem_.data()), std::streamsize(mem_.size()));
    if(!out) {
        if(error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace sim
