#pragma once
// Embedded flash controller with its memory: key-locked control register, option bytes, page erase and
// quad-word / 128-byte burst programming that keep BSY set for their virtual duration, error flags for
// programming an unerased or write-protected area, the OTP area, the flash-size word and the device ID.
#include "peripheral.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class FlashModel : public Peripheral {
public:
    static constexpr uint32_t kBase = 0x08000000;
    static constexpr uint32_t kPageSize = 8192;
    static constexpr uint64_t kEraseNs = 1'500'000;
    static constexpr uint64_t kQuadWordNs = 118'000;
    static constexpr uint64_t kBurstNs = 530'000;
    static constexpr uint64_t kOptionBytesNs = 2'000'000;

    // `size_word` is the factory flash-size word in KiB; 0 and 0xFFFF leave the size at 4 MiB.
    explicit FlashModel(uint16_t size_word = 2048);
    static uint32_t size_for_word(uint16_t size_word);

    // FLASH registers (mapped at 0x40022000).
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    // The memory and the information area, by silicon address.
    class Memory : public Peripheral {
    public:
        explicit Memory(FlashModel& flash) : flash_(flash) {}
        uint32_t read(uint32_t offset, unsigned width) override;
        void write(uint32_t offset, uint32_t value, unsigned width) override;

    private:
        FlashModel& flash_;
    };
    class InfoArea : public Peripheral { // OTP, package, device ID, flash-size word
    public:
        explicit InfoArea(FlashModel& flash) : flash_(flash) {}
        uint32_t read(uint32_t offset, unsigned width) override;
        void write(uint32_t, uint32_t, unsigned) override {}

    private:
        FlashModel& flash_;
    };
    Memory& memory() { return memory_; }
    InfoArea& info() { return info_; }

    uint32_t size_bytes() const { return static_cast<uint32_t>(mem_.size()); }
    std::vector<uint8_t>& contents() { return mem_; }
    std::array<uint8_t, 512>& otp() { return otp_; }
    std::array<uint8_t, 12>& uid() { return uid_; }
    uint32_t optr() const { return optr_; }
    void set_optr(uint32_t value) { optr_ = value; }
    bool load_file(const std::string& path, std::string* error); // missing file: all erased
    bool save_file(const std::string& path, std::string* error) const;

    // Fault hooks. Stuck bits stay erased (1) whatever is programmed over them, while the controller
    // reports a clean end of programming: only reading the word back shows the fault.
    struct StuckBits {
        uint32_t address; // of the 32-bit word, silicon address
        uint32_t mask;    // the bits that stay 1
    };
    void add_stuck_bits(const StuckBits& stuck) { stuck_[stuck.address & ~3u] |= stuck.mask; }
    void add_stuck_quad_word(uint32_t address); // never programs
    void protect_pages(unsigned bank, unsigned first, unsigned last); // write protection area

    // What the controller was asked to do, for tests.
    struct Operation {
        enum Kind { Erase, QuadWord, Burst, OptionBytes } kind;
        uint32_t address; // page start for Erase, first byte otherwise
        unsigned bank;    // 1 or 2
        unsigned page;    // page in bank
    };
    std::vector<Operation> operations;
    std::function<void()> on_option_byte_launch; // OBL_LAUNCH: the device resets

private:
    uint32_t status() const;
    void start_erase();
    void program_write(uint32_t address, uint32_t value);
    void finish_program(uint32_t address, uint32_t length);
    bool write_protected(uint32_t address) const;
    void set_errors(uint32_t flags) { sr_ |= flags; }

    std::vector<uint8_t> mem_;
    std::array<uint8_t, 512> otp_{};
    std::array<uint8_t, 12> uid_{};
    uint16_t size_word_;
    Memory memory_{*this};
    InfoArea info_{*this};
    std::map<uint32_t, uint32_t> stuck_; // word address -> stuck bits
    uint32_t wrp_[4] = {};

    uint32_t cr_ = 0;
    uint32_t sr_ = 0;
    uint32_t acr_ = 0;
    uint32_t optr_ = 0x0FEFF8AA; // factory values with the PA15 pull-up option already cleared
    int key_stage_ = 0;          // 0 expects KEY1, 1 expects KEY2, -1 locked until reset
    int opt_key_stage_ = 0;
    bool busy_ = false;
    uint64_t generation_ = 0;
    std::vector<uint8_t> buffer_; // words collected for one quad word or burst
    uint32_t buffer_address_ = 0;
};

} // namespace sim
