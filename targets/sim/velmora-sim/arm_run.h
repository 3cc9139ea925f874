#pragma once
// The chip image on the emulated Cortex-M33: the CPU bridge as the reset context of a run of the
// virtual core, its peripheral loads and stores going to the board's register models, device
// interrupts reaching its NVIC, and executed instructions becoming virtual time.
#include "arm_core.h"
#include "board.h"

#include <memory>
#include <string>

namespace velmora_sim {

class ArmImageRun {
public:
    explicit ArmImageRun(sim::Board& board);
    ~ArmImageRun();
    // Reads the ELF; false with a one-line reason.
    bool load(const std::string& elf_path, std::string* error);
    // The body of sim::run(): a fresh core with the image loaded, from its reset vector, until the run
    // stops. Each call starts the image anew (a restart after a reset).
    void boot();
    // Executed over every boot so far.
    uint64_t instructions() const { return earlier_instructions_ + (core_ ? core_->instructions() : 0); }

private:
    class BoardBus;
    void sync_time();

    sim::Board& board_;
    sim::arm::ElfImage image_;
    uint32_t vector_table_ = 0x20000000;
    std::unique_ptr<BoardBus> bus_;
    sim::arm::ArmCore* core_ = nullptr; // see boot(): a core abandoned by a stopped run is never freed
    uint64_t earlier_instructions_ = 0;
    uint64_t synced_cycles_ = 0;
    uint64_t remainder_ = 0; // cycles x 1e9 not yet turned into whole nanoseconds
};

// The ELF the stm32u5 build makes, where this build expects it.
std::string default_arm_image();

} // namespace velmora_sim
