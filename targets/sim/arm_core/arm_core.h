#pragma once
// The CPU bridge: a Cortex-M33 (Unicorn 2) running Thumb-2 code from the simulator's memory, with the
// parts of the core Unicorn leaves out done here: exception entry and return (MSP/PSP, basic and
// extended FP frames, EXC_RETURN), the NVIC, SysTick, the SCB registers the image uses, the DWT cycle
// counter, and time counted in executed instructions. Loads and stores in the peripheral ranges go to
// a `PeripheralBus`. See README.md beside this file.
#include "elf_image.h"
#include "exceptions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;

namespace sim::arm {

// Where loads and stores in the bus ranges (the peripherals at 0x40000000..0x5FFFFFFF, and whatever
// else the configuration adds, such as a flash whose contents a model keeps) end.
class PeripheralBus {
public:
    virtual ~PeripheralBus() = default;
    virtual uint32_t read(uint32_t address, unsigned width) = 0;
    virtual void write(uint32_t address, uint32_t value, unsigned width) = 0;
};

struct MemoryRegion {
    uint32_t base;
    uint32_t size; // a multiple of 4 KiB
};

struct ArmCoreConfig {
    // SRAM1..SRAM5 of the STM32U5A9 (2.5 MiB from 0x20000000) and its 4 MiB flash.
    std::vector<MemoryRegion> memory{{0x20000000u, 0x00280000u}, {0x08000000u, 0x00400000u}};
    // Address ranges whose every access goes to the PeripheralBus.
    std::vector<MemoryRegion> bus_ranges{{0x40000000u, 0x20000000u}};
    // Every executed instruction costs this many processor cycles (see README.md for why flat).
    uint32_t cycles_per_instruction = 1;
};

enum class ArmStop {
    Limit,    // the cycle limit of run() was reached
    Sleeping, // WFI with nothing to take and no SysTick expiry before the limit: time jumped to it
    Breakpoint, // a BKPT instruction (PC at it): how test programs end
    Lockup,   // a fault the core cannot take (a fault inside HardFault or NMI), or failed stacking
    Error,    // the emulator refused to go on (see error())
};

class ArmCore {
public:
    explicit ArmCore(ArmCoreConfig config = ArmCoreConfig(), PeripheralBus* peripherals = nullptr);
    ~ArmCore();
    ArmCore(const ArmCore&) = delete;
    ArmCore& operator=(const ArmCore&) = delete;

    // Copies every segment into the mapped memory; false (with `error`) if one falls outside it.
    bool load(const ElfImage& image, std::string* error);
    bool write_memory(uint32_t address, const void* data, size_t size);
    bool read_memory(uint32_t address, void* data, size_t size);
    uint32_t read_word(uint32_t address);
    // The host byte behind an address of the emulator's own memory (what a DMA model reaches), or
    // null outside it. At least kDmaSlack bytes past the end of a region stay addressable (zero
    // and never seen by the core), so that a transfer running past the end cannot leave the host
    // buffer.
    uint8_t* host_pointer(uint32_t address);
    static constexpr size_t kDmaSlack = 32u << 20;

    // Reset: core registers, NVIC, SysTick and SCB to reset values; VTOR = `vector_table`; MSP and
    // PC from the first two words of the table.
    void reset(uint32_t vector_table);

    // Runs until the cycle counter reaches `until_cycle` or the core stops.
    ArmStop run(uint64_t until_cycle);
    uint64_t cycles() const { return cycles_; }
    uint64_t instructions() const { return instructions_; }
    const std::string& error() const { return error_; }

    // A device interrupt line (0..159) raised by a model; taken at the next block boundary.
    void set_irq_pending(int irq);
    ExceptionState& exceptions() { return exceptions_; }

    // Core registers: 0..12, 13 SP (current), 14 LR, 15 PC.
    uint32_t reg(int n);
    void set_reg(int n, uint32_t value);
    uint32_t msp();
    uint32_t psp();
    uint32_t control();
    uint32_t xpsr();
    uint32_t s_reg(int n);
    uint32_t vtor() const { return vtor_; }
    uint32_t hfsr() const { return hfsr_; }
    uint32_t cfsr() const { return cfsr_; }

    // The image's SYSRESETREQ; without a handler the request is ignored.
    std::function<void()> on_system_reset_request;

private:
    struct SysTick {
        uint32_t ctrl = 0, load = 0;
        uint32_t start_value = 0; // the counter when last started (or when stopped)
        uint64_t epoch = 0;       // cycle at which it was started
        uint64_t next_wrap = 0;   // cycle at which it next reaches zero
        bool countflag = false;
    };
    struct Hooks;
    struct BusWindow {
        ArmCore* core;
        uint32_t base;
    };

    void map_memory();
    void check_uc(int err, const char* what);
    uint32_t raw(int uc_reg);
    void set_raw(int uc_reg, uint32_t value);
    void count_block(uint64_t address, uint32_t size);
    bool interrupt_ready();

    // Exception entry and return.
    void take_exception(int exc, uint32_t return_address);
    void exception_return(uint32_t exc_return);
    bool fault(int exc, uint32_t cfsr_bits, uint32_t return_address); // false: lockup
    bool escalate_to_hardfault(uint32_t return_address);
    void restore_after_failed_vector(uint32_t frame, bool on_psp, uint32_t sp, uint32_t xpsr, uint32_t control);
    bool handle_stop_interrupt(uint32_t intno);

    // The private peripheral bus (NVIC, SCB, SysTick, DWT, FPU control).
    uint32_t ppb_read(uint32_t address);
    void ppb_write(uint32_t address, uint32_t value);
    uint32_t icsr();

    // SysTick's counter runs on processor cycles (CLKSOURCE = 1) or on HCLK/8 (CLKSOURCE = 0).
    uint32_t systick_divider() const { return (systick_.ctrl & 4) ? 1 : 8; }
    uint64_t systick_next_wrap() const;
    void systick_catch_up();
    void systick_start(uint32_t current_value);
    uint32_t systick_value() const;

    ArmCoreConfig config_;
    PeripheralBus* peripherals_;
    uc_struct* uc_ = nullptr;
    ExceptionState exceptions_;
    SysTick systick_;
    uint64_t cycles_ = 0;
    uint64_t instructions_ = 0;
    uint64_t stop_at_ = 0;
    uint32_t vtor_ = 0;
    uint32_t scr_ = 0, ccr_ = 0x00000200, shcsr_ = 0, cfsr_ = 0, hfsr_ = 0, cpacr_ = 0;
    uint32_t fpccr_ = 0xC0000000, fpcar_ = 0;
    uint32_t dwt_ctrl_ = 0, demcr_ = 0;
    uint64_t cyccnt_epoch_ = 0; // cycle at which CYCCNT read cyccnt_base_
    uint32_t cyccnt_base_ = 0;
    std::map<uint32_t, uint32_t> ppb_other_;
    bool attention_ = false; // something may be pending: check at every block start
    bool sleeping_ = false;  // in WFI
    bool stop_requested_ = false;
    // Instructions per translation block, by block start and size, in a direct-mapped cache (a miss
    // only costs a recount).
    struct BlockCount {
        uint32_t address = 1; // odd: no Thumb block starts there
        uint32_t size = 0;
        uint32_t count = 0;
    };
    std::vector<BlockCount> block_counts_ = std::vector<BlockCount>(1u << 16);
    uint32_t pending_intno_ = 0;
    bool intr_seen_ = false;
    bool lockup_ = false;
    std::string error_;
    std::unique_ptr<Hooks> hooks_;
    std::vector<std::unique_ptr<BusWindow>> bus_windows_;
    std::vector<uint8_t*> memory_; // host buffers of config_.memory, in order
};

} // namespace sim::arm
