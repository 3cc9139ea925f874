/*
 * Emulates a Cortex-M33 on Unicorn. Configured RAM is mapped as host buffers, bus ranges are
 * forwarded to a PeripheralBus, and the private peripheral bus (NVIC, SCB, SysTick, DWT counter,
 * FP control) is modelled here. run() loops: it catches SysTick up, takes any exception the masks
 * allow, sleeps until the next wake, or runs a Unicorn slice bounded by stop_at_. The block hook
 * turns instruction counts into cycles_ and ends a slice at that bound or when an interrupt
 * becomes takeable. Unicorn interrupts and errors become exception entry, faults, escalation to
 * HardFault or lockup, with frames stacked in emulated memory. reset() reads the vector table from
 * memory, so it needs the image loaded first.
 */
#include "arm_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace sim::arm {

namespace {

// The window 0xE0000000 to 0xE00FFFFF is mapped as MMIO onto ppb_read and ppb_write instead of
// memory.
constexpr uint64_t kPpbBase = 0xE0000000;
constexpr uint64_t kPpbSize = 0x00100000;

// QEMU's exception numbers, as Unicorn's interrupt hook reports them.
constexpr uint32_t kQemuUndef = 1;
constexpr uint32_t kQemuSvc = 2;
constexpr uint32_t kQemuPrefetchAbort = 3;
constexpr uint32_t kQemuDataAbort = 4;
constexpr uint32_t kQemuBkpt = 7;
constexpr uint32_t kQemuExceptionExit = 8;
constexpr uint32_t kQemuNoCoprocessor = 17;
constexpr uint32_t kQemuInvalidState = 18;
constexpr uint32_t kQemuStackOverflow = 19;
constexpr uint32_t kQemuUnaligned = 22;

// CFSR bits (UsageFault in the top half, BusFault in bits 8..15, MemManage in 0..7).
constexpr uint32_t kCfsrIbuserr = 1u << 8;
constexpr uint32_t kCfsrPreciserr = 1u << 9;
constexpr uint32_t kCfsrUndefinstr = 1u << 16;
constexpr uint32_t kCfsrInvstate = 1u << 17;
constexpr uint32_t kCfsrInvpc = 1u << 18;
constexpr uint32_t kCfsrNocp = 1u << 19;
constexpr uint32_t kCfsrStkof = 1u << 20;
constexpr uint32_t kCfsrUnaligned = 1u << 24;
// FORCED is set whenever a fault or SVC escalates to HardFault, and VECTTBL when a vector lacks
// the Thumb bit.
constexpr uint32_t kHfsrForced = 1u << 30;
constexpr uint32_t kHfsrVecttbl = 1u << 1;

// SPSEL picks PSP in thread mode. FPCA marks live FP context, which selects the extended frame at
// exception entry.
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
// Bit 9 of a stacked xPSR records that 4 bytes of padding were inserted to align the frame.
constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrRealigned = 1u << 9;

// EXC_RETURN bits: return to PSP, return to thread mode, and basic frame (clear means the extended
// frame).
constexpr uint32_t kExcReturnSpsel = 1u << 2;
constexpr uint32_t kExcReturnThread = 1u << 3;
constexpr uint32_t kExcReturnBasicFrame = 1u << 4;

// Eight words: R0-R3, R12, LR, return address, xPSR. The extended frame adds 18 words, for 26
// words or 0x68 bytes.
constexpr uint32_t kBasicFrame = 0x20;
constexpr uint32_t kExtendedFrame = 0x68; // + S0..S15, FPSCR and a reserved word

// Both are 16-bit encodings, compared with the halfword just before the PC at which Unicorn
// returned.
constexpr uint16_t kWfi = 0xBF30;
constexpr uint16_t kWfe = 0xBF20;

// A first halfword whose top five bits are 0b11101, 0b11110 or 0b11111 starts a 32-bit
// instruction. For example, 0xF000 >> 11 is 0x1E (wide), while 0xBF30 >> 11 is 0x17 (narrow).
bool is_wide(uint16_t first_halfword) { return (first_halfword >> 11) >= 0x1D; }

} // namespace

// Unicorn calls plain functions; these forward to the core with the state they need.
struct ArmCore::Hooks {
    // Set by the constructor before any hook is registered, because every callback reaches the
    // core through it.
    ArmCore* core;

    static void block(uc_engine*, uint64_t address, uint32_t size, void* self) {
        static_cast<Hooks*>(self)->core->count_block(address, size);
    }
    // Only records the exception and stops the engine. run() sees intr_seen_ after uc_emu_start
    // returns and dispatches through handle_stop_interrupt.
    static void interrupt(uc_engine* uc, uint32_t intno, void* self) {
        Hooks* hooks = static_cast<Hooks*>(self);
        hooks->core->pending_intno_ = intno;
        hooks->core->intr_seen_ = true;
        uc_emu_stop(uc);
    }
    // Unicorn passes an offset within the window, so the window base rebuilds the absolute
    // address. With no peripheral bus, reads return 0 and writes are dropped.
    static uint64_t bus_read(uc_engine*, uint64_t offset, unsigned size, void* window) {
        BusWindow* w = static_cast<BusWindow*>(window);
        PeripheralBus* bus = w->core->peripherals_;
        return bus ? bus->read(uint32_t(w->base + offset), size) : 0;
    }
    static void bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* window) {
        BusWindow* w = static_cast<BusWindow*>(window);
        PeripheralBus* bus = w->core->peripherals_;
        if(bus) bus->write(uint32_t(w->base + offset), uint32_t(value), size);
    }
    static uint64_t ppb_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
        ArmCore* core = static_cast<Hooks*>(self)->core;
        uint32_t address = uint32_t(kPpbBase + offset);
        uint32_t word = core->ppb_read(address & ~3u);
        // Sub-word reads take a lane of the aligned word; a byte read at 0xE000E402 returns bits
        // 16..23 of the word at 0xE000E400. Checking size >= 4 first avoids shifting 1u by 32.
        return size >= 4 ? word : (word >> (8 * (address & 3))) & ((1u << (8 * size)) - 1);
    }
    static void ppb_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
        ArmCore* core = static_cast<Hooks*>(self)->core;
        uint32_t address = uint32_t(kPpbBase + offset);
        if(size >= 4) {
            core->ppb_write(address, uint32_t(value));
            return;
        }
        // Byte and halfword stores exist for the priority registers; elsewhere the other bytes keep
        // what they read.
        unsigned shift = 8 * (address & 3);
        // For a halfword at offset 2, shift is 16 and mask is 0xFFFF0000. The merge goes through
        // ppb_read, so registers whose read has a side effect (SysTick CTRL clears COUNTFLAG) see
        // it on narrow stores too.
        uint32_t mask = ((1u << (8 * size)) - 1) << shift;
        uint32_t word = core->ppb_read(address & ~3u);
        core->ppb_write(address & ~3u, (word & ~mask) | ((uint32_t(value) << shift) & mask));
    }
};

// Opens Unicorn in Thumb M-class mode as a Cortex-M33, maps memory, and adds block and interrupt
// hooks. The begin 1 and end 0 range means they cover every address.
ArmCore::ArmCore(ArmCoreConfig config, PeripheralBus* peripherals)
    : config_(std::move(config)), peripherals_(peripherals), hooks_(std::make_unique<Hooks>()) {
    hooks_->core = this;
    check_uc(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "uc_open");
    check_uc(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M33), "cpu model");
    map_memory();
    // The handle is not kept, so both hooks stay for the life of the engine.
    uc_hook hook;
    check_uc(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Hooks::block), hooks_.get(), 1, 0), "block hook");
    check_uc(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::interrupt), hooks_.get(), 1, 0),
             "interrupt hook");
}

// The engine is closed before the buffers it maps by pointer are freed.
ArmCore::~ArmCore() {
    if(uc_) uc_close(uc_);
    for(uint8_t* buffer : memory_) std::free(buffer);
}

// Any Unicorn set-up failure ends the process with exit code 3.
void ArmCore::check_uc(int err, const char* what) {
    if(err == UC_ERR_OK) return;
    // The emulator set-up is fixed by this file: a failure is a broken installation, not an input.
    std::fprintf(stderr, "velmora-sim: Unicorn %s failed: %s\n", what, uc_strerror(uc_err(err)));
    std::exit(3);
}

void ArmCore::map_memory() {
    for(const MemoryRegion& region : config_.memory) {
        // calloc: the pages of a large zeroed block come from the system untouched.
        uint8_t* buffer = static_cast<uint8_t*>(std::calloc(size_t(region.size) + kDmaSlack, 1));
        if(!buffer) {
            std::fprintf(stderr, "velmora-sim: out of host memory for the emulated core\n");
            std::exit(3);
        }
        memory_.push_back(buffer);
        check_uc(uc_mem_map_ptr(uc_, region.base, region.size, UC_PROT_ALL, buffer), "memory map");
    }
    for(const MemoryRegion& range : config_.bus_ranges) {
        // The unique_ptr keeps each window at a fixed address when bus_windows_ grows, because
        // Unicorn holds the raw pointer as callback data.
        bus_windows_.push_back(std::make_unique<BusWindow>(BusWindow{this, range.base}));
        BusWindow* window = bus_windows_.back().get();
        check_uc(uc_mmio_map(uc_, range.base, range.size, &Hooks::bus_read, window, &Hooks::bus_write, window),
                 "bus range map");
    }
    // The PPB window is mapped after RAM and bus ranges, with the Hooks object as its callback
    // data.
    check_uc(uc_mmio_map(uc_, kPpbBase, kPpbSize, &Hooks::ppb_read, hooks_.get(), &Hooks::ppb_write, hooks_.get()),
             "private peripheral bus map");
}

// Segments are written in order, and the first one that does not land in mapped memory ends the
// load with its address and size in `error`. Segments written before it stay in memory.
bool ArmCore::load(const ElfImage& image, std::string* error) {
    for(const ElfSegment& segment : image.segments) {
        if(!write_memory(segment.address, segment.bytes.data(), segment.bytes.size())) {
            char text[96];
            std::snprintf(text, sizeof text, "segment at 0x%08X (%zu bytes) outside the memory", segment.address,
                          segment.bytes.size());
            *error = text;
            return false;
        }
    }
    return true;
}

bool ArmCore::write_memory(uint32_t address, const void* data, size_t size) {
    return uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

bool ArmCore::read_memory(uint32_t address, void* data, size_t size) {
    return uc_mem_read(uc_, address, data, size) == UC_ERR_OK;
}

uint8_t* ArmCore::host_pointer(uint32_t address) {
    for(size_t i = 0; i < memory_.size(); i++) {
        const MemoryRegion& region = config_.memory[i];
        // The unsigned subtraction tests both bounds at once. With base 0x20000000 and size
        // 0x40000, address 0x1FFFFFFC gives 0xFFFFFFFC, which is not below the size. Addresses in
        // no RAM region, bus ranges included, give nullptr.
        if(address - region.base < region.size) return memory_[i] + (address - region.base);
    }
    return nullptr;
}

uint32_t ArmCore::read_word(uint32_t address) {
    uint32_t value = 0;
    // An unreadable word reads as 0, which reset() would then load into MSP or PC.
    if(!read_memory(address, &value, 4)) return 0;
    return value;
}

uint32_t ArmCore::raw(int uc_reg) {
    uint32_t value = 0;
    // A failed read leaves the value at 0.
    uc_reg_read(uc_, uc_reg, &value);
    return value;
}

void ArmCore::set_raw(int uc_reg, uint32_t value) { uc_reg_write(uc_, uc_reg, &value); }

uint32_t ArmCore::reg(int n) {
    static const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                  UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                  UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    // n is masked to 0..15, where 13 is SP, 14 is LR and 15 is PC.
    return raw(kRegs[n & 15]);
}

void ArmCore::set_reg(int n, uint32_t value) {
    static const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                  UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                  UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    set_raw(kRegs[n & 15], value);
}

uint32_t ArmCore::msp() { return raw(UC_ARM_REG_MSP); }
uint32_t ArmCore::psp() { return raw(UC_ARM_REG_PSP); }
uint32_t ArmCore::control() { return raw(UC_ARM_REG_CONTROL); }
uint32_t ArmCore::xpsr() { return raw(UC_ARM_REG_XPSR); }
// Assumes the Unicorn ids for S0 onward are consecutive, as take_exception and exception_return
// also do.
uint32_t ArmCore::s_reg(int n) { return raw(UC_ARM_REG_S0 + n); }

void ArmCore::reset(uint32_t vector_table) {
    exceptions_.reset();
    systick_ = SysTick();
    scr_ = 0;
    // CCR starts at 0x200, a bit that every later CCR write keeps set.
    ccr_ = 0x00000200;
    shcsr_ = cfsr_ = hfsr_ = cpacr_ = 0;
    fpccr_ = 0xC0000000;
    fpcar_ = dwt_ctrl_ = demcr_ = 0;
    // CYCCNT restarts at zero from the current cycle count. cycles_ itself is not reset, so time
    // keeps running across resets.
    cyccnt_epoch_ = cycles_;
    cyccnt_base_ = 0;
    lockup_ = sleeping_ = false;
    error_.clear();
    ppb_other_.clear();
    // Entries are cleared in place, keeping the table size that count_block uses as its index
    // mask.
    block_counts_.assign(block_counts_.size(), BlockCount());
    // VTOR keeps only 128-byte alignment. The first two table words give the initial MSP (low two
    // bits cleared) and the reset PC (Thumb bit cleared).
    vtor_ = vector_table & ~0x7Fu;
    // Thread mode, privileged, on MSP, no FP context.
    set_raw(UC_ARM_REG_XPSR, kXpsrThumb);
    set_raw(UC_ARM_REG_CONTROL, 0);
    set_raw(UC_ARM_REG_PRIMASK, 0);
    set_raw(UC_ARM_REG_BASEPRI, 0);
    set_raw(UC_ARM_REG_FAULTMASK, 0);
    set_raw(UC_ARM_REG_PSP, 0);
    set_raw(UC_ARM_REG_MSP, read_word(vtor_) & ~3u);
    set_raw(UC_ARM_REG_LR, 0xFFFFFFFF);
    set_raw(UC_ARM_REG_PC, read_word(vtor_ + 4) & ~1u);
}

// External line n is exception kFirstIrq + n, and lines outside 0..kIrqLines-1 are ignored.
// attention_ makes the block hook test whether the interrupt can preempt.
void ArmCore::set_irq_pending(int irq) {
    if(irq < 0 || irq >= kIrqLines) return;
    exceptions_.set_pending(kFirstIrq + irq, true);
    attention_ = true;
}

// ---- time ----------------------------------------------------------------------------------------

void ArmCore::count_block(uint64_t address, uint32_t size) {
    // A stop asked for here comes before the block runs (Unicorn checks the request after the
    // hook), so the block is charged only when it is allowed to run.
    if(cycles_ >= stop_at_ || (attention_ && exceptions_.any_pending() && interrupt_ready())) {
        uc_emu_stop(uc_);
        stop_requested_ = true;
        return;
    }
    // Direct-mapped cache keyed on the halfword address, which needs a power-of-two table size.
    // With 1024 entries, a block at 0x08000410 uses slot (0x04000208 & 0x3FF) = 520.
    BlockCount& cached = block_counts_[(address >> 1) & (block_counts_.size() - 1)];
    if(cached.address != uint32_t(address) || cached.size != size) {
        // Code running from RAM may be rewritten, but a rewritten block is translated again and its
        // count only matters for time: a stale count is a small error in time, never in behaviour.
        uint32_t count = 0;
        // Counts instructions by their first halfwords; a 6-byte block with one 32-bit and one
        // 16-bit instruction counts 2. An unreadable halfword ends the count early.
        for(uint32_t at = 0; at < size;) {
            uint16_t halfword = 0;
            if(uc_mem_read(uc_, address + at, &halfword, 2) != UC_ERR_OK) break;
            at += is_wide(halfword) ? 4 : 2;
            count++;
        }
        cached = BlockCount{uint32_t(address), size, count};
    }
    uint32_t count = cached.count;
    instructions_ += count;
    // Every instruction costs the same configured number of cycles, whatever its kind.
    cycles_ += uint64_t(count) * config_.cycles_per_instruction;
}

// True when some pending exception may preempt under the current PRIMASK, BASEPRI and FAULTMASK.
bool ArmCore::interrupt_ready() {
    return exceptions_
        .to_take(raw(UC_ARM_REG_PRIMASK), raw(UC_ARM_REG_BASEPRI), raw(UC_ARM_REG_FAULTMASK))
        .has_value();
}

// A disabled SysTick never wakes the core, which the maximum value stands for.
uint64_t ArmCore::systick_next_wrap() const {
    if(!(systick_.ctrl & 1)) return std::numeric_limits<uint64_t>::max();
    return systick_.next_wrap;
}

void ArmCore::systick_start(uint32_t current_value) {
    // The counter reaches zero `current_value` ticks from now; from zero it reloads on the next tick.
    uint64_t ticks = current_value != 0 ? current_value : uint64_t(systick_.load) + 1;
    // epoch and start_value record where counting resumed, so the wrap time can be placed from
    // them.
    systick_.epoch = cycles_;
    systick_.start_value = current_value;
    // With current_value 0 and load 99, the wrap is 100 ticks away, each tick being
    // systick_divider() cycles.
    systick_.next_wrap = cycles_ + ticks * systick_divider();
    // With both the counter and the reload at zero, no wrap is ever scheduled.
    if(current_value == 0 && systick_.load == 0) systick_.next_wrap = std::numeric_limits<uint64_t>::max();
    // Started from inside a run: the running slice must end at the first wrap.
    stop_at_ = std::min(stop_at_, systick_.next_wrap);
}

uint32_t ArmCore::systick_value() const {
    // While disabled the counter holds the value frozen at disable time.
    if(!(systick_.ctrl & 1)) return systick_.start_value;
    uint64_t divider = systick_divider();
    if(systick_.next_wrap == std::numeric_limits<uint64_t>::max()) return 0;
    // Ticks left are rounded up: 5 cycles to the wrap with a divider of 4 reads as (5 + 3) / 4 =
    // 2.
    if(cycles_ < systick_.next_wrap) return uint32_t((systick_.next_wrap - cycles_ + divider - 1) / divider);
    return 0;
}

void ArmCore::systick_catch_up() {
    // Nothing happens until cycles_ reaches next_wrap. After a wrap, COUNTFLAG is set and, with
    // TICKINT (CTRL bit 1), SysTick is pended.
    if(!(systick_.ctrl & 1) || cycles_ < systick_.next_wrap) return;
    systick_.countflag = true;
    if(systick_.ctrl & 2) {
        exceptions_.set_pending(kExcSysTick, true);
        attention_ = true;
    }
    uint64_t period = (uint64_t(systick_.load) + 1) * systick_divider();
    // A reload of zero leaves the counter stopped at zero after this wrap.
    if(systick_.load == 0) {
        systick_.next_wrap = std::numeric_limits<uint64_t>::max();
        return;
    }
    // Wraps missed while the core could not look (one long block) collapse into one pending SysTick,
    // as on the chip: the pending bit does not count.
    uint64_t missed = (cycles_ - systick_.next_wrap) / period;
    // With load 9 and divider 1 the period is 10. If next_wrap is 100 and cycles_ is 125, then
    // missed is 2 and next_wrap becomes 130, the first wrap after now.
    systick_.next_wrap += (missed + 1) * period;
}

// ---- the run loop ----------------------------------------------------------------------------------

ArmStop ArmCore::run(uint64_t until_cycle) {
    // Each pass takes at most one exception and then starts over, so several pending exceptions
    // are entered one per pass before any code runs.
    for(;;) {
        if(lockup_) return ArmStop::Lockup;
        systick_catch_up();
        // attention_ is re-armed only while something is pending, so the block hook tests the
        // masks only then.
        attention_ = exceptions_.any_pending();
        if(auto exc = exceptions_.to_take(raw(UC_ARM_REG_PRIMASK), raw(UC_ARM_REG_BASEPRI),
                                          raw(UC_ARM_REG_FAULTMASK))) {
            sleeping_ = false;
            // The current PC is the next instruction, so it is the return address stacked in the
            // frame.
            take_exception(*exc, raw(UC_ARM_REG_PC));
            continue;
        }
        if(sleeping_) {
            // WFI wakes for an exception that would preempt were PRIMASK clear, and then goes on
            // after the WFI (the exception is taken once PRIMASK allows).
            auto pending = exceptions_.most_urgent_pending();
            if(pending && exceptions_.group_priority(exceptions_.priority(*pending)) <
                              exceptions_.execution_priority(0, raw(UC_ARM_REG_BASEPRI), raw(UC_ARM_REG_FAULTMASK))) {
                sleeping_ = false;
                continue;
            }
            // Time jumps to whichever comes first, the run limit or the next SysTick wrap.
            uint64_t wake = std::min(until_cycle, systick_next_wrap());
            if(wake > cycles_) cycles_ = wake;
            // If a wrap falls exactly on the limit, the loop runs once more so catch_up can pend
            // it before Sleeping is returned. For example, with limit 1000 and wrap 1000 it loops
            // once, and the wrap is pushed past 1000.
            if(cycles_ >= until_cycle && systick_next_wrap() > cycles_) return ArmStop::Sleeping;
            continue;
        }
        if(cycles_ >= until_cycle) return ArmStop::Limit;

        // The block hook ends the slice at stop_at_, and systick_start may lower it mid-slice.
        stop_at_ = std::min(until_cycle, systick_next_wrap());
        stop_requested_ = false;
        intr_seen_ = false;
        uint32_t pc = raw(UC_ARM_REG_PC);
        // Bit 0 set keeps the start in Thumb state.
        uc_err err = uc_emu_start(uc_, pc | 1, 0, 0, 0);
        uint32_t stopped_pc = raw(UC_ARM_REG_PC);
        // A recorded CPU exception takes precedence over the returned error. A false result means
        // lockup if the flag is set, otherwise a breakpoint.
        if(intr_seen_) {
            if(!handle_stop_interrupt(pending_intno_)) return lockup_ ? ArmStop::Lockup : ArmStop::Breakpoint;
            continue;
        }
        // Unicorn errors become faults at the PC where it stopped. For example, an unmapped data
        // read becomes a BusFault with PRECISERR.
        if(err == UC_ERR_INSN_INVALID) {
            fault(kExcUsageFault, kCfsrUndefinstr, stopped_pc);
            continue;
        }
        if(err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) {
            fault(kExcBusFault, kCfsrIbuserr, stopped_pc);
            continue;
        }
        if(err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_READ_PROT ||
           err == UC_ERR_WRITE_PROT) {
            fault(kExcBusFault, kCfsrPreciserr, stopped_pc);
            continue;
        }
        if(err == UC_ERR_READ_UNALIGNED || err == UC_ERR_WRITE_UNALIGNED || err == UC_ERR_FETCH_UNALIGNED) {
            fault(kExcUsageFault, kCfsrUnaligned, stopped_pc);
            continue;
        }
        // Any other error ends the run with its text kept in error_.
        if(err != UC_ERR_OK) {
            char text[96];
            std::snprintf(text, sizeof text, "emulator error at 0x%08X: %s", stopped_pc, uc_strerror(err));
            error_ = text;
            return ArmStop::Error;
        }
        // A stop asked for by the block hook (limit, wrap or a takeable interrupt) only loops.
        if(stop_requested_) continue;
        // Unicorn returns on its own only for a sleep instruction (it halts the CPU).
        uint16_t previous = 0;
        // Both sleep instructions are 16 bits, so the halfword before the stop PC is the
        // instruction that halted.
        read_memory(stopped_pc - 2, &previous, 2);
        if(previous == kWfi || previous == kWfe) {
            sleeping_ = true;
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, "execution stopped at 0x%08X for no known reason", stopped_pc);
        error_ = text;
        return ArmStop::Error;
    }
}

// Returns true when the run may go on; false for BKPT, for lockup, or for an unknown exception
// number.
bool ArmCore::handle_stop_interrupt(uint32_t intno) {
    uint32_t pc = raw(UC_ARM_REG_PC);
    switch(intno) {
    case kQemuSvc: {
        // SVC is synchronous: taken now if its priority allows, else it escalates to HardFault.
        int need = exceptions_.group_priority(exceptions_.priority(kExcSvc));
        if(need < exceptions_.execution_priority(raw(UC_ARM_REG_PRIMASK), raw(UC_ARM_REG_BASEPRI),
                                                  raw(UC_ARM_REG_FAULTMASK))) {
            take_exception(kExcSvc, pc);
            return true;
        }
        hfsr_ |= kHfsrForced;
        return escalate_to_hardfault(pc);
    }
    case kQemuExceptionExit:
        // The branch target lost bit 0 on the way; the bits that choose the frame are above it.
        exception_return(pc | 1);
        return true;
    // BKPT ends the run as a breakpoint without entering any exception.
    case kQemuBkpt:
        return false;
    case kQemuUndef: return fault(kExcUsageFault, kCfsrUndefinstr, pc);
    case kQemuNoCoprocessor: return fault(kExcUsageFault, kCfsrNocp, pc);
    case kQemuInvalidState: return fault(kExcUsageFault, kCfsrInvstate, pc);
    case kQemuStackOverflow: return fault(kExcUsageFault, kCfsrStkof, pc);
    case kQemuUnaligned: return fault(kExcUsageFault, kCfsrUnaligned, pc);
    case kQemuPrefetchAbort: return fault(kExcBusFault, kCfsrIbuserr, pc);
    case kQemuDataAbort: return fault(kExcBusFault, kCfsrPreciserr, pc);
    // An unknown exception number locks the core up and records the number and PC.
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected CPU exception %u at 0x%08X", intno, pc);
        error_ = text;
        lockup_ = true;
        return false;
    }
    }
}

bool ArmCore::fault(int exc, uint32_t cfsr_bits, uint32_t return_address) {
    // The CFSR bits are recorded whether the fault is entered directly or escalated.
    cfsr_ |= cfsr_bits;
    int execution = exceptions_.execution_priority(raw(UC_ARM_REG_PRIMASK), raw(UC_ARM_REG_BASEPRI),
                                                   raw(UC_ARM_REG_FAULTMASK));
    // A configurable fault that is disabled or cannot preempt becomes a HardFault.
    if(exceptions_.enabled(exc) && exceptions_.group_priority(exceptions_.priority(exc)) < execution) {
        take_exception(exc, return_address);
        // False only when the entry itself locked up.
        return !lockup_;
    }
    hfsr_ |= kHfsrForced;
    return escalate_to_hardfault(return_address);
}

bool ArmCore::escalate_to_hardfault(uint32_t return_address) {
    int execution = exceptions_.execution_priority(raw(UC_ARM_REG_PRIMASK), raw(UC_ARM_REG_BASEPRI),
                                                   raw(UC_ARM_REG_FAULTMASK));
    // An execution priority of -1 or lower cannot be preempted by HardFault, so the core locks up
    // instead.
    if(execution <= -1) {
        char text[64];
        std::snprintf(text, sizeof text, "lockup: fault at 0x%08X inside HardFault or NMI", return_address);
        error_ = text;
        lockup_ = true;
        return false;
    }
    take_exception(kExcHardFault, return_address);
    return !lockup_;
}

// ---- exception entry and return -------------------------------------------------------------------

void ArmCore::take_exception(int exc, uint32_t return_address) {
    uint32_t control = raw(UC_ARM_REG_CONTROL);
    uint32_t xpsr = raw(UC_ARM_REG_XPSR);
    // IPSR (the low nine xPSR bits) is zero only in thread mode, and PSP is stacked on only from
    // thread mode with SPSEL set.
    bool from_thread = (xpsr & 0x1FF) == 0;
    bool on_psp = from_thread && (control & kControlSpsel);
    bool fp_context = (control & kControlFpca) != 0;

    // Handler mode first: privileged, so both stack pointers can be read and written whatever
    // CONTROL.nPRIV said in thread mode.
    set_raw(UC_ARM_REG_XPSR, kXpsrThumb | uint32_t(exc));
    uint32_t sp = on_psp ? raw(UC_ARM_REG_PSP) : raw(UC_ARM_REG_MSP);
    uint32_t frame_size = fp_context ? kExtendedFrame : kBasicFrame;
    // The frame is 8-byte aligned below sp. With sp 0x20001004 and a basic frame, 0x20000FE4
    // becomes 0x20000FE0, and bit 9 of the stacked xPSR records the 4 bytes of padding.
    uint32_t frame = (sp - frame_size) & ~7u;
    uint32_t stacked_xpsr = (xpsr & ~kXpsrRealigned) | ((sp & 4) ? kXpsrRealigned : 0);

    // Stacking order is R0-R3, R12, LR, return address without the Thumb bit, then xPSR. Words
    // past the frame size stay zero.
    uint32_t words[kExtendedFrame / 4] = {raw(UC_ARM_REG_R0), raw(UC_ARM_REG_R1), raw(UC_ARM_REG_R2),
                                          raw(UC_ARM_REG_R3), raw(UC_ARM_REG_R12), raw(UC_ARM_REG_LR),
                                          return_address & ~1u, stacked_xpsr};
    if(fp_context) {
        // Saved at once rather than lazily: the frame holds the same values either way.
        for(int i = 0; i < 16; i++) words[8 + i] = raw(UC_ARM_REG_S0 + i);
        words[24] = raw(UC_ARM_REG_FPSCR);
        words[25] = 0;
    }
    // A frame that cannot be written locks the core up.
    if(!write_memory(frame, words, frame_size)) {
        char text[80];
        std::snprintf(text, sizeof text, "lockup: stacking exception %d at 0x%08X failed", exc, frame);
        error_ = text;
        lockup_ = true;
        return;
    }
    // The frame becomes the stack it was pushed on. SPSEL and FPCA are cleared because handlers
    // run on MSP with no FP context.
    set_raw(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
    set_raw(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));

    // From thread mode on PSP without FP this gives 0xFFFFFFE1 | 0x10 | 0x8 | 0x4 = 0xFFFFFFFD.
    // From handler mode with FP context it stays 0xFFFFFFE1.
    uint32_t exc_return = 0xFFFFFFE1u | (fp_context ? 0 : kExcReturnBasicFrame) | (from_thread ? kExcReturnThread : 0) |
                          (on_psp ? kExcReturnSpsel : 0);
    set_raw(UC_ARM_REG_LR, exc_return);
    // The exception is marked active before its vector is read, so a bad vector can undo exactly
    // this.
    exceptions_.set_pending(exc, false);
    exceptions_.set_active(exc, true);

    // Vector n is at VTOR + 4n; exception 11, for example, is read from VTOR + 0x2C.
    uint32_t vector = read_word(vtor_ + 4 * uint32_t(exc));
    if(!(vector & 1)) {
        // A vector without the Thumb bit faults on its first instruction (INVSTATE), which the
        // HardFault handler reports as a bad vector table entry.
        if(exc == kExcHardFault || exc == kExcNmi) {
            char text[64];
            std::snprintf(text, sizeof text, "lockup: bad vector 0x%08X for exception %d", vector, exc);
            error_ = text;
            lockup_ = true;
            return;
        }
        // Entry is undone and HardFault pended with VECTTBL. The next pass of run() takes it from
        // the original context, leaving the written frame unused below sp.
        hfsr_ |= kHfsrVecttbl;
        exceptions_.set_active(exc, false);
        exceptions_.set_pending(kExcHardFault, true);
        set_raw(UC_ARM_REG_PC, return_address);
        restore_after_failed_vector(frame, on_psp, sp, xpsr, control);
        return;
    }
    set_raw(UC_ARM_REG_PC, vector & ~1u);
}

// The frame address is not used; only sp, CONTROL and xPSR are put back.
void ArmCore::restore_after_failed_vector(uint32_t, bool on_psp, uint32_t sp, uint32_t xpsr, uint32_t control) {
    // The HardFault that follows stacks the original context itself.
    set_raw(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
    set_raw(UC_ARM_REG_CONTROL, control);
    set_raw(UC_ARM_REG_XPSR, xpsr);
}

void ArmCore::exception_return(uint32_t exc_return) {
    // The exception being left is the current IPSR; zero means thread mode, which locks up.
    int exc = int(raw(UC_ARM_REG_IPSR) & 0x1FF);
    if(exc == 0) {
        error_ = "exception return in thread mode";
        lockup_ = true;
        return;
    }
    exceptions_.set_active(exc, false);
    bool to_thread = exc_return & kExcReturnThread;
    bool on_psp = to_thread && (exc_return & kExcReturnSpsel);
    // The EXC_RETURN bits choose the stack and frame size, mirroring take_exception.
    bool fp_context = !(exc_return & kExcReturnBasicFrame);

    uint32_t sp = on_psp ? raw(UC_ARM_REG_PSP) : raw(UC_ARM_REG_MSP);
    uint32_t frame_size = fp_context ? kExtendedFrame : kBasicFrame;
    uint32_t words[kExtendedFrame / 4] = {};
    if(!read_memory(sp, words, frame_size)) {
        char text[80];
        std::snprintf(text, sizeof text, "lockup: unstacking at 0x%08X failed", sp);
        error_ = text;
        lockup_ = true;
        return;
    }
    uint32_t stacked_xpsr = words[7];
    uint32_t stacked_ipsr = stacked_xpsr & 0x1FF;
    // The stacked IPSR must be zero exactly when returning to thread mode.
    if(to_thread != (stacked_ipsr == 0)) {
        // EXC_RETURN and the frame disagree on the mode: INVPC, taken from the handler as it stands.
        exceptions_.set_active(exc, true);
        fault(kExcUsageFault, kCfsrInvpc, exc_return);
        return;
    }
    static const int kFrameRegs[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,
                                      UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for(int i = 0; i < 6; i++) set_raw(kFrameRegs[i], words[i]);
    if(fp_context) {
        for(int i = 0; i < 16; i++) set_raw(UC_ARM_REG_S0 + i, words[8 + i]);
        set_raw(UC_ARM_REG_FPSCR, words[24]);
    }
    // Popping the frame adds back the 4 bytes of padding when the stacked xPSR says the frame was
    // realigned.
    uint32_t new_sp = sp + frame_size;
    if(stacked_xpsr & kXpsrRealigned) new_sp |= 4;
    set_raw(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, new_sp);
    uint32_t control = raw(UC_ARM_REG_CONTROL) & ~(kControlSpsel | kControlFpca);
    if(on_psp) control |= kControlSpsel;
    if(fp_context) control |= kControlFpca;
    // Still in handler mode, so the write is privileged; the mode change below swaps the stacks.
    set_raw(UC_ARM_REG_CONTROL, control);
    // Restoring xPSR also restores IPSR, so a stacked IPSR of zero leaves handler mode. Thumb is
    // forced on.
    set_raw(UC_ARM_REG_XPSR, (stacked_xpsr & ~kXpsrRealigned) | kXpsrThumb);
    set_raw(UC_ARM_REG_PC, words[6] & ~1u);
}

// ---- the private peripheral bus --------------------------------------------------------------------

uint32_t ArmCore::icsr() {
    // VECTACTIVE comes from IPSR, and RETTOBASE is set while at most one exception is active.
    uint32_t value = raw(UC_ARM_REG_IPSR) & 0x1FF;
    if(exceptions_.active_count() <= 1) value |= 1u << 11; // RETTOBASE
    // VECTPENDING is the most urgent pending exception, with ISRPENDING set when that is an
    // external interrupt.
    if(auto pending = exceptions_.most_urgent_pending()) {
        value |= uint32_t(*pending) << 12;
        if(*pending >= kFirstIrq) value |= 1u << 22;
    }
    // ISRPENDING is also set for any pending external interrupt, even when a system exception is
    // more urgent.
    for(int exc = kFirstIrq; exc < kExceptionCount; exc++) {
        if(exceptions_.pending(exc)) value |= 1u << 22; // ISRPENDING
    }
    if(exceptions_.pending(kExcSysTick)) value |= 1u << 26;
    if(exceptions_.pending(kExcPendSv)) value |= 1u << 28;
    if(exceptions_.pending(kExcNmi)) value |= 1u << 31;
    return value;
}

uint32_t ArmCore::ppb_read(uint32_t address) {
    // Builds one 32-bit bank from a per-exception test; bank 1, bit 3 is exception kFirstIrq + 35.
    auto bits_of = [this](uint32_t base, auto state) {
        uint32_t value = 0;
        for(int bit = 0; bit < 32; bit++) {
            int exc = kFirstIrq + int(base) * 32 + bit;
            if(exc < kExceptionCount && (exceptions_.*state)(exc)) value |= 1u << bit;
        }
        return value;
    };
    if(address >= 0xE000E100 && address < 0xE000E400) {
        // For example, 0xE000E184 is bank 1. Banks past kIrqLines / 32 read zero.
        uint32_t bank = (address & 0x7F) / 4;
        if(bank >= kIrqLines / 32) return 0;
        switch(address & 0xF80) {
        case 0x100:
        // The set and clear registers of each pair read back the same state.
        case 0x180: return bits_of(bank, &ExceptionState::enabled);
        case 0x200:
        case 0x280: return bits_of(bank, &ExceptionState::pending);
        case 0x300: return bits_of(bank, &ExceptionState::active);
        default: return 0;
        }
    }
    if(address >= 0xE000E400 && address < 0xE000E400 + kIrqLines) {
        uint32_t value = 0;
        for(uint32_t i = 0; i < 4; i++)
            value |= uint32_t(exceptions_.priority(kFirstIrq + int(address - 0xE000E400 + i))) << (8 * i);
        return value;
    }
    if(address >= 0xE000ED18 && address < 0xE000ED24) {
        uint32_t value = 0;
        for(uint32_t i = 0; i < 4; i++) {
            // Byte 0 of 0xE000ED18 belongs to exception 4. Only exceptions numbered above
            // HardFault report a priority; the others read zero.
            int exc = int(address - 0xE000ED18 + i) + 4;
            if(exc > kExcHardFault) value |= uint32_t(exceptions_.priority(exc) & 0xFF) << (8 * i);
        }
        return value;
    }
    switch(address) {
    case 0xE0001000: return dwt_ctrl_;
    // While enabled, CYCCNT counts cycles since enabling on top of the held value, wrapping at 32
    // bits. While disabled it reads the held value.
    case 0xE0001004: return (dwt_ctrl_ & 1) ? cyccnt_base_ + uint32_t(cycles_ - cyccnt_epoch_) : cyccnt_base_;
    case 0xE000E004: return kIrqLines / 32 - 1; // ICTR
    case 0xE000E010: {
        // Catching up first makes a wrap that has already happened show in COUNTFLAG.
        systick_catch_up();
        uint32_t value = systick_.ctrl | (systick_.countflag ? 1u << 16 : 0);
        systick_.countflag = false; // COUNTFLAG clears when read
        return value;
    }
    case 0xE000E014: return systick_.load;
    case 0xE000E018: return systick_value();
    case 0xE000E01C: return 0;
    case 0xE000ED00: return 0x411FD210; // CPUID: Arm Cortex-M33 r1p0
    case 0xE000ED04: return icsr();
    case 0xE000ED08: return vtor_;
    // The upper half reads 0xFA05, with PRIGROUP in bits 8 to 10.
    case 0xE000ED0C: return 0xFA050000u | exceptions_.prigroup() << 8;
    case 0xE000ED10: return scr_;
    case 0xE000ED14: return ccr_;
    case 0xE000ED24: {
        // The enable bits are kept from the last write, while the active and pending bits are
        // computed from the exception state.
        uint32_t value = shcsr_ & 0x000F0000u;
        const std::pair<int, int> active_bits[] = {{kExcMemManage, 0}, {kExcBusFault, 1}, {kExcUsageFault, 3},
                                                   {kExcSvc, 7},       {kExcDebugMonitor, 8}, {kExcPendSv, 10},
                                                   {kExcSysTick, 11}};
        for(auto [exc, bit] : active_bits)
            if(exceptions_.active(exc)) value |= 1u << bit;
        if(exceptions_.pending(kExcUsageFault)) value |= 1u << 12;
        if(exceptions_.pending(kExcMemManage)) value |= 1u << 13;
        if(exceptions_.pending(kExcBusFault)) value |= 1u << 14;
        if(exceptions_.pending(kExcSvc)) value |= 1u << 15;
        return value;
    }
    case 0xE000ED28: return cfsr_;
    case 0xE000ED2C: return hfsr_;
    case 0xE000ED88: return cpacr_;
    case 0xE000EDFC: return demcr_;
    case 0xE000EF34: return fpccr_;
    case 0xE000EF38: return fpcar_;
    default: {
        // Blocks without side effects here (MPU, FPDSCR, debug): what was written reads back.
        auto found = ppb_other_.find(address);
        return found != ppb_other_.end() ? found->second : 0;
    }
    }
}

void ArmCore::ppb_write(uint32_t address, uint32_t value) {
    if(address >= 0xE000E100 && address < 0xE000E300) {
        uint32_t bank = (address & 0x7F) / 4;
        if(bank >= kIrqLines / 32) return;
        for(int bit = 0; bit < 32; bit++) {
            if(!(value & (1u << bit))) continue;
            int exc = kFirstIrq + int(bank) * 32 + bit;
            switch(address & 0xF80) {
            case 0x100: exceptions_.set_enabled(exc, true); break;
            case 0x180: exceptions_.set_enabled(exc, false); break;
            case 0x200: exceptions_.set_pending(exc, true); break;
            default: exceptions_.set_pending(exc, false); break;
            }
        }
        // attention_ makes the block hook check at once whether a newly enabled or pended
        // interrupt can preempt.
        attention_ = true;
        return;
    }
    // Narrow stores arrive here already merged into a whole word by the PPB hook.
    if(address >= 0xE000E400 && address < 0xE000E400 + kIrqLines) {
        for(uint32_t i = 0; i < 4; i++)
            exceptions_.set_priority(kFirstIrq + int(address - 0xE000E400 + i), uint8_t(value >> (8 * i)));
        attention_ = true;
        return;
    }
    if(address >= 0xE000ED18 && address < 0xE000ED24) {
        // Each byte goes to exceptions 4 to 15 through set_priority.
        for(uint32_t i = 0; i < 4; i++) exceptions_.set_priority(int(address - 0xE000ED18 + i) + 4, uint8_t(value >> (8 * i)));
        attention_ = true;
        return;
    }
    switch(address) {
    case 0xE0001000:
        // CYCCNTENA: the counter holds its value while stopped.
        if((value ^ dwt_ctrl_) & 1) {
            // Enabled at cycle 1000 and stopped at cycle 1600 from a base of 0, the held value
            // becomes 600.
            if(value & 1) cyccnt_epoch_ = cycles_;
            else cyccnt_base_ += uint32_t(cycles_ - cyccnt_epoch_);
        }
        dwt_ctrl_ = value;
        return;
    case 0xE0001004:
        // Counting restarts from the written value at the current cycle.
        cyccnt_base_ = value;
        cyccnt_epoch_ = cycles_;
        return;
    case 0xE000E010: {
        systick_catch_up();
        // The current count is captured before CTRL changes. Enabling resumes from it, disabling
        // freezes it, and a rewrite while running restarts from it at the new tick length.
        uint32_t current = systick_value();
        bool was_enabled = systick_.ctrl & 1;
        systick_.ctrl = value & 7;
        if(!was_enabled && (value & 1)) systick_start(current);
        else if(was_enabled && !(value & 1)) systick_.start_value = current;
        else if(value & 1) systick_start(current); // CLKSOURCE may have changed the tick length
        return;
    }
    // LOAD is 24 bits. The next wrap is not moved, so a new reload takes effect from that wrap on.
    case 0xE000E014: systick_.load = value & 0x00FFFFFF; return;
    case 0xE000E018:
        // Any write clears the counter and COUNTFLAG; the next tick reloads it.
        systick_.countflag = false;
        systick_.start_value = 0;
        if(systick_.ctrl & 1) systick_start(0);
        return;
    // Bits 28 and 26 pend PendSV and SysTick, bits 27 and 25 clear them, and bit 31 pends NMI.
    case 0xE000ED04:
        if(value & (1u << 31)) exceptions_.set_pending(kExcNmi, true);
        if(value & (1u << 28)) exceptions_.set_pending(kExcPendSv, true);
        if(value & (1u << 27)) exceptions_.set_pending(kExcPendSv, false);
        if(value & (1u << 26)) exceptions_.set_pending(kExcSysTick, true);
        if(value & (1u << 25)) exceptions_.set_pending(kExcSysTick, false);
        attention_ = true;
        return;
    case 0xE000ED08: vtor_ = value & ~0x7Fu; return;
    case 0xE000ED0C:
        // Writes without the key are ignored.
        if((value >> 16) != 0x05FA) return; // writes without the key are ignored
        exceptions_.set_prigroup((value >> 8) & 7);
        // SYSRESETREQ only calls the callback, if one is set; no reset is done here.
        if((value & (1u << 2)) && on_system_reset_request) on_system_reset_request();
        attention_ = true;
        return;
    // SCR keeps bits 1 to 4. CCR keeps its writable bits and always keeps 0x200.
    case 0xE000ED10: scr_ = value & 0x1E; return;
    case 0xE000ED14: ccr_ = (value & 0x0000071B) | 0x200; return;
    case 0xE000ED24:
        // The four enable bits are stored for reading back and applied to the MemManage, BusFault,
        // UsageFault and SecureFault enables.
        shcsr_ = value & 0x000F0000u;
        exceptions_.set_enabled(kExcMemManage, value & (1u << 16));
        exceptions_.set_enabled(kExcBusFault, value & (1u << 17));
        exceptions_.set_enabled(kExcUsageFault, value & (1u << 18));
        exceptions_.set_enabled(kExcSecureFault, value & (1u << 19));
        return;
    case 0xE000ED28: cfsr_ &= ~value; return; // write one to clear
    case 0xE000ED2C: hfsr_ &= ~value; return;
    // Only the CP10 and CP11 access fields (bits 20 to 23) are kept.
    case 0xE000ED88: cpacr_ = value & 0x00F00000u; return;
    case 0xE000EDFC: demcr_ = value; return;
    case 0xE000EF00:
        // STIR takes the line number from the low nine bits; numbers past the last line are
        // ignored.
        if((value & 0x1FF) < uint32_t(kIrqLines)) set_irq_pending(int(value & 0x1FF));
        return;
    case 0xE000EF34: fpccr_ = value; return;
    case 0xE000EF38: fpcar_ = value & ~7u; return;
    // Any other PPB address keeps the written word, so it reads back.
    default: ppb_other_[address] = value; return;
    }
}

} // namespace sim::arm
