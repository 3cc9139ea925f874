// The CPU bridge running Cortex-M33 programs built by arm-none-eabi-gcc (see the .S files beside this).
#include "arm_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::arm {
namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint64_t kEnough = 10'000'000;

std::unique_ptr<ArmCore> boot(const std::string& name, PeripheralBus* bus = nullptr, ElfImage* loaded = nullptr) {
    ElfImage elf;
    std::string error;
    std::string path = std::string(ARM_TEST_PROGRAMS) + "/" + name + ".elf";
    EXPECT_TRUE(load_elf_file(path, &elf, &error)) << path << ": " << error;
    auto core = std::make_unique<ArmCore>(ArmCoreConfig(), bus);
    EXPECT_TRUE(core->load(elf, &error)) << error;
    core->reset(kRam);
    if(loaded) *loaded = elf;
    return core;
}

uint16_t breakpoint_at_pc(ArmCore& core) {
    uint16_t insn = 0;
    core.read_memory(core.reg(15), &insn, 2);
    return insn;
}

// The program ran to its final `bkpt #1`, not into another breakpoint or a stray handler.
void expect_finished(ArmCore& core, ArmStop stop) {
    ASSERT_EQ(stop, ArmStop::Breakpoint) << core.error();
    EXPECT_EQ(breakpoint_at_pc(core), 0xBE01) << "stopped at 0x" << std::hex << core.reg(15) << " ipsr "
                                              << (core.xpsr() & 0x1FF);
}

TEST(ArmCore, SvcRoundTripPassesArgumentsThroughTheFrameAndRestoresTheCaller) {
    auto core = boot("svc_round_trip");
    expect_finished(*core, core->run(kEnough));
    EXPECT_EQ(core->reg(0), 0x1001u);  // the handler's result, written into the stacked r0
    EXPECT_EQ(core->reg(1), 0x1111u);  // clobbered in the handler, restored from the frame
    EXPECT_EQ(core->reg(2), 0x2222u);
    EXPECT_EQ(core->reg(3), 0x3333u);
    EXPECT_EQ(core->reg(12), 0xCCCCu);
    EXPECT_EQ(core->reg(14), 0x0EEEu);
    EXPECT_EQ(core->reg(4), 0xFFFFFFF9u); // EXC_RETURN: thread mode, main stack, no FP frame
    EXPECT_EQ(core->reg(5), 11u);         // IPSR in the handler: SVCall
    EXPECT_EQ(core->reg(6), 0x20040000u - 32); // a basic frame below the top of the main stack
    EXPECT_EQ(core->reg(7), core->reg(15)); // the return address is the instruction after SVC
    EXPECT_EQ(core->msp(), 0x20040000u);
    EXPECT_EQ(core->xpsr() & 0x1FF, 0u);
    EXPECT_FALSE(core->exceptions().active(kExcSvc));
}

TEST(ArmCore, SysTickPreemptsAThreadThatNeverYields) {
    auto core = boot("systick_preempts");
    expect_finished(*core, core->run(kEnough));
    // Three periods of 1000 cycles at one cycle per instruction, give or take one loop turn.
    EXPECT_GE(core->cycles(), 3000u);
    EXPECT_LT(core->cycles(), 3100u);
    EXPECT_GT(core->reg(4), 100u); // the thread kept running between the ticks
}

TEST(ArmCore, WfiJumpsToTheNextSysTickWithoutExecuting) {
    auto core = boot("wfi_sleeps");
    expect_finished(*core, core->run(kEnough));
    EXPECT_GE(core->cycles(), 300'000u);
    EXPECT_LT(core->cycles(), 300'100u);
    EXPECT_LT(core->instructions(), 100u);
}

TEST(ArmCore, SleepingCoreStopsAtTheLimitAndWakesLater) {
    auto core = boot("wfi_sleeps");
    EXPECT_EQ(core->run(150'000), ArmStop::Sleeping);
    EXPECT_EQ(core->cycles(), 150'000u);
    expect_finished(*core, core->run(kEnough));
    EXPECT_LT(core->cycles(), 300'100u);
}

TEST(ArmCore, PendSvSwitchesTwoThreadsWithTheirFpState) {
    ElfImage elf;
    auto core = boot("pendsv_switch", nullptr, &elf);
    expect_finished(*core, core->run(kEnough));
    uint32_t results[8] = {}, b_ran = 0;
    ASSERT_TRUE(core->read_memory(elf.symbols.at("results"), results, sizeof results));
    ASSERT_TRUE(core->read_memory(elf.symbols.at("b_ran"), &b_ran, 4));
    EXPECT_EQ(b_ran, 1u);
    EXPECT_EQ(results[0], 0x3FC00000u); // s0, from the extended frame
    EXPECT_EQ(results[1], 0x41200000u); // s15
    EXPECT_EQ(results[2], 0x40490FDBu); // s16, saved by the switch
    EXPECT_EQ(results[3], 0x12345678u); // s31
    EXPECT_EQ(results[4] & 0x00C00000u, 0x00400000u); // FPSCR rounding mode, from the frame
    EXPECT_EQ(results[5], 0xA4u);
    EXPECT_EQ(results[6], 0xA11u);
    EXPECT_EQ(results[7] & 0x6u, 0x6u); // CONTROL: back on PSP with an FP context
}

TEST(ArmCore, BasepriPrimaskAndPreemptionOrderInterrupts) {
    ElfImage elf;
    auto core = boot("priorities", nullptr, &elf);
    expect_finished(*core, core->run(kEnough));
    uint32_t count = 0;
    ASSERT_TRUE(core->read_memory(elf.symbols.at("log_count"), &count, 4));
    ASSERT_LE(count, 16u);
    std::vector<uint32_t> log(count);
    ASSERT_TRUE(core->read_memory(elf.symbols.at("log_entries"), log.data(), 4 * count));
    EXPECT_EQ(log, (std::vector<uint32_t>{5, 0xB0, 0x60, 5, 0x61, 0xB1, 0xC0, 7, 0xC1}));
}

TEST(ArmCore, UndefinedInstructionFaultsAsTheEnableBitsSay) {
    struct Case {
        const char* program;
        int exception;
        uint32_t hfsr;
    };
    const Case cases[] = {
        {"hardfault_forced", kExcHardFault, 1u << 30},
        {"usagefault_enabled", kExcUsageFault, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto core = boot(c.program);
        ASSERT_EQ(core->run(kEnough), ArmStop::Breakpoint);
        EXPECT_EQ(breakpoint_at_pc(*core), 0xBE03);
        EXPECT_EQ(core->reg(9), uint32_t(c.exception)); // IPSR in the handler
        EXPECT_EQ(core->reg(5), core->reg(10));          // the frame points at the faulting instruction
        EXPECT_EQ(core->reg(6), 0x1234u);
        EXPECT_EQ(core->reg(7), c.hfsr);
        EXPECT_EQ(core->reg(8), 1u << 16); // CFSR.UNDEFINSTR
    }
}

class RecordingBus : public PeripheralBus {
public:
    struct Access {
        bool write;
        uint32_t address, value;
        unsigned width;
        bool operator==(const Access&) const = default;
    };
    uint32_t read(uint32_t address, unsigned width) override {
        uint32_t value = address ^ 0x5A5A5A5A;
        if(width < 4) value &= (1u << (8 * width)) - 1;
        accesses.push_back({false, address, value, width});
        return value;
    }
    void write(uint32_t address, uint32_t value, unsigned width) override {
        accesses.push_back({true, address, value, width});
    }
    std::vector<Access> accesses;
};

TEST(ArmCore, PeripheralLoadsAndStoresReachTheBusWithAddressAndWidth) {
    RecordingBus bus;
    auto core = boot("peripheral_access", &bus);
    expect_finished(*core, core->run(kEnough));
    using A = RecordingBus::Access;
    EXPECT_EQ(bus.accesses, (std::vector<A>{{true, 0x40011004, 0xA5A5F00D, 4},
                                            {true, 0x40011008, 0x0D, 1},
                                            {true, 0x4001100A, 0xF00D, 2},
                                            {false, 0x4001100C, 0x4001100C ^ 0x5A5A5A5A, 4},
                                            {false, 0x40011011, (0x40011011 ^ 0x5A5A5A5A) & 0xFF, 1},
                                            {false, 0x50020000, 0x50020000 ^ 0x5A5A5A5A, 4}}));
    EXPECT_EQ(core->reg(2), 0x4001100Cu ^ 0x5A5A5A5A);
    EXPECT_EQ(core->reg(3), (0x40011011u ^ 0x5A5A5A5A) & 0xFF);
}

} // namespace
} // namespace sim::arm
