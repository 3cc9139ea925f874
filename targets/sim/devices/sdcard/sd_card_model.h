#pragma once
// The storage medium of the virtual device: an SD card (SDHC/SDXC with block addressing, or a
// standard-capacity card with byte addressing) or an eMMC device (sector mode, EXT_CSD, SWITCH), backed
// by an image file. It answers the SD/MMC command set the way the SDMMC1 model hands commands to it and
// moves data blocks for the data path. Faults make the init, data and life-time failure paths reachable.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class CardKind { SdHc, SdSc, Emmc };

struct CardFaults {
    bool no_init_answer = false;         // CMD1 and ACMD41 are never answered
    int64_t data_crc_at_block = -1;      // the data phase that reaches this card block fails with a CRC error
    int64_t data_timeout_at_block = -1;  // ... with a data time-out
    int64_t stall_at_block = -1;         // ... freezes: no flag ever comes
    int64_t dies_after_transfers = -1;   // after this many block transfers the card answers nothing more
};

struct CardConfig {
    CardKind kind = CardKind::SdHc;
    CardFaults faults;
    uint8_t uhs_speed_grade = 0; // SD status; non-zero makes the host pick its fastest clock
    uint32_t init_busy_polls = 2; // CMD1/ACMD41 answers with power-up still busy before ready
    uint32_t switch_busy_polls = 2; // CMD13 answers in the programming state after an MMC SWITCH
};

struct CardResponse {
    bool answered = false;
    bool long_response = false;
    uint8_t index = 0x3F; // command index echoed in a short response (0x3F for R2 and R3)
    uint32_t words[4] = {}; // words[0] = short response, or bits 127..96 of a long one
};

enum class DataFault { None, Crc, Timeout, Stall };

class CardModel {
public:
    // Opens `image` read-write; `error` tells why when it cannot. The card's size is the image's size.
    CardModel(const CardConfig& config, const std::string& image, std::string* error);
    // A card over a memory buffer (tests and benchmarks); `blocks` of 512 bytes, zero-filled.
    CardModel(const CardConfig& config, uint64_t blocks);
    ~CardModel();
    CardModel(const CardModel&) = delete;
    CardModel& operator=(const CardModel&) = delete;

    bool ok() const { return ok_; }
    const CardConfig& config() const { return config_; }
    CardFaults& faults() { return config_.faults; }
    uint64_t blocks() const { return blocks_; }

    CardResponse command(uint8_t index, uint32_t argument);
    // The host clocks a command at `hz` (CLKCR `clkcr`, for the report): identification runs at
    // 100-400 kHz, later commands at most at the bus speed the card is in.
    void check_clock(uint64_t hz, uint32_t clkcr) const;
    // The first command after power-up comes `clocks` card clocks after it (at least 74).
    void check_power_up_clocks(uint64_t clocks, uint32_t clkcr) const;
    // After a command that starts a data phase: its direction and size.
    bool data_pending() const { return data_.active; }
    bool data_to_host() const { return data_.to_host; }
    // Moves up to `count` blocks of `block_size` bytes of the pending data phase; `done` counts the
    // blocks that went through before a fault.
    DataFault read_data(uint8_t* out, uint32_t block_size, uint32_t count, uint32_t* done);
    DataFault write_data(const uint8_t* in, uint32_t block_size, uint32_t count, uint32_t* done);
    // The host ended the data phase (end of a single-block transfer or CMD12).
    void end_data();
    // A data phase reached its length: a single-block or register transfer ends here, a multi-block
    // one waits for CMD12.
    void data_phase_done() {
        if(!data_.multi) end_data();
    }

    bool dead() const { return dead_; }
    // Every command the card received (index, argument), for tests.
    const std::vector<std::pair<uint8_t, uint32_t>>& command_log() const { return log_; }
    void clear_command_log() { log_.clear(); }
    uint64_t transfers() const { return transfers_; }

    // Image contents without the bus (tests).
    void peek(uint64_t block, uint8_t* out, uint32_t count);
    void poke(uint64_t block, const uint8_t* in, uint32_t count);

private:
    enum State : uint32_t { Idle = 0, Ready, Ident, Standby, Transfer, Data, Receive, Program };
    struct DataPhase {
        bool active = false;
        bool to_host = false;
        bool from_register = false;
        std::vector<uint8_t> reg;
        uint64_t next_block = 0;
        bool multi = false;
    };

    void build_registers();
    uint32_t status();
    CardResponse r1(uint8_t index, uint32_t extra_bits = 0);
    CardResponse sd_command(uint8_t index, uint32_t argument, bool app);
    CardResponse mmc_command(uint8_t index, uint32_t argument);
    CardResponse common_command(uint8_t index, uint32_t argument, bool* handled);
    bool start_block_data(uint32_t argument, bool to_host, bool multi, uint32_t* error_bits);
    void start_register_data(std::vector<uint8_t> bytes);
    DataFault fault_in(uint64_t first, uint32_t count, uint32_t* clean) const;
    void count_transfer();
    void io(bool write, uint64_t block, uint8_t* buf, uint32_t count);

    CardConfig config_;
    bool ok_ = false;
    int fd_ = -1;
    std::vector<uint8_t> memory_;
    uint64_t blocks_ = 0;
    State state_ = Idle;
    bool app_cmd_ = false;
    uint32_t rca_ = 0;
    uint32_t block_len_ = 512;
    uint32_t init_polls_ = 0;
    uint32_t busy_left_ = 0;
    bool switch_error_ = false;
    bool dead_ = false;
    uint64_t transfers_ = 0;
    uint32_t cid_[4] = {};
    uint32_t csd_[4] = {};
    std::vector<uint8_t> ext_csd_;
    std::vector<uint8_t> scr_;
    std::vector<uint8_t> sd_status_;
    DataPhase data_;
    std::vector<std::pair<uint8_t, uint32_t>> log_;
};

} // namespace sim
