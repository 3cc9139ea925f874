// Processor faults raised through the virtual core the way the hardware raises them: the core takes
// the exception, the image's fault handler reads the fault status through the SCB registers, decodes
// it and crashes; the report shows the faulting context's registers. Also the cycle counter's rate
// before and after the clock tree changes.
#include "image_helpers.h"
#include "image_vectors.h"
#include "kernel_fixture.h"

#include "tavo_hal_cortex.h"
#include "tavo_hal_interrupt.h"

#include "board_fixture.h"
#include "regs/cortex.h"
#include "regs/rcc.h"
#include "regs/system.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using ::testing::ExitedWithCode;

extern "C" uint32_t SystemCoreClock;

namespace {

constexpr uint64_t kMs = 1'000'000;

using TavoFault = ImageBoardFixture;

// In a death test's child: a run whose log shows `expected` exits with the run's halt code, any
// other run with 1 after printing its log, so a failure shows what was written instead.
[[noreturn]] void exit_with_run(const CoreRun& run, const std::string& expected, bool extra_ok = true) {
    bool ok = run.result.reason == sim::StopReason::Halted && run.log.find(expected) != std::string::npos && extra_ok;
    if(!ok) {
        std::fprintf(stderr, "stop: %s code %d\nexpected:\n%s\nlog:\n%s\n", sim::stop_reason_name(run.result.reason),
                     run.result.exit_code, expected.c_str(), run.log.c_str());
    }
    std::fflush(nullptr);
    _exit(ok ? run.result.exit_code : 1);
}

// The image as start-up leaves it: vectors in place, and (when `faults_enabled`) the fault handlers
// switched on by the interrupt controller set-up.
std::function<void()> image_start(bool faults_enabled) {
    return [faults_enabled] {
        install_image_vectors();
        if(faults_enabled) tavo_hal_interrupt_init();
    };
}

const char* const kFreshRegisters = "\r\n\tr0 : 0\r\n\tr1 : 0\r\n\tr2 : 0\r\n\tr3 : 0\r\n\tr4 : 0\r\n\tr5 : 0"
                                    "\r\n\tr6 : 0\r\n\tr7 : 0\r\n\tr8 : 0\r\n\tr9 : 0\r\n\tr10 : 0\r\n\tr11 : 0"
                                    "\r\n\tlr : ffffffff";
// In an exception the report has no stack watermark line: the heap lines follow the registers.
const char* const kHeapLine = "\r\n\t     heap total: ";

TEST_F(TavoFault, EachFaultEndsInItsDecoderAndTheCrashReport) {
    struct Case {
        const char* what;
        int exception;
        uint32_t status, address;
        bool faults_enabled;
        std::string decoder, context_and_message;
    };
    const Case cases[] = {
        {"null pointer read", sim::kExceptionMemManage, SCB_CFSR_DACCVIOL | SCB_CFSR_MMARVALID, 0, true,
         "\r\n\x1b[0;31mMem fault:\r\n - data access violation\r\n -- at 0x0\r\n -- NULL pointer dereference\x1b[0m\r\n",
         "[ISR MemMgmt] MemManage"},
        {"stack overflow into the guard", sim::kExceptionMemManage,
         SCB_CFSR_MSTKERR | SCB_CFSR_IACCVIOL | SCB_CFSR_MMARVALID, 0x20100000, true,
         "\r\n\x1b[0;31mMem fault:\r\n - stacking for exception entry\r\n - instruction access violation\r\n"
         " -- at 0x20100000\r\n -- MPU fault, possibly stack overflow\x1b[0m\r\n",
         "[ISR MemMgmt] MemManage"},
        {"usage fault bits", sim::kExceptionUsageFault, SCB_CFSR_UNDEFINSTR | SCB_CFSR_DIVBYZERO, 0, true,
         "\r\n\x1b[0;31mUsage fault\r\n - division by zero\r\n - undefined instruction\r\n\x1b[0m",
         "[ISR UsageFault] UsageFault"},
        {"precise bus fault at 0", sim::kExceptionBusFault, SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, 0, true,
         "\r\n\x1b[0;31mBus fault:\r\n - precise data access\r\n -- at 0x0\r\n -- NULL pointer dereference\x1b[0m\r\n",
         "[ISR BusFault] BusFault"},
        {"bus fault with an address", sim::kExceptionBusFault, SCB_CFSR_IMPRECISERR | SCB_CFSR_BFARVALID, 0x60000000,
         true, "\r\n\x1b[0;31mBus fault:\r\n - imprecise data access\r\n -- at 0x60000000\r\n\x1b[0m\r\n",
         "[ISR BusFault] BusFault"},
        {"fault handlers not enabled yet", sim::kExceptionUsageFault, SCB_CFSR_DIVBYZERO, 0, false, "",
         "[ISR HardFault] HardFault"},
    };
    for(const Case& c : cases) {
        std::string expected =
            c.decoder + "\r\n\x1b[0;31m[CRASH]" + c.context_and_message + kFreshRegisters + kHeapLine;
        EXPECT_EXIT(exit_with_run(core_run([&c] { sim::raise_fault(c.exception, c.status, c.address); },
                                           image_start(c.faults_enabled)),
                                  expected),
                    ExitedWithCode(2), "")
            << c.what;
    }
}

// A fault the handlers are not switched on for is forced into HardFault; the status registers keep
// both the escalation and the original cause.
TEST_F(TavoFault, DisabledFaultEscalatesWithForcedAndKeepsItsCause) {
    EXPECT_EXIT(
        {
            CoreRun run = core_run([] { sim::raise_fault(sim::kExceptionUsageFault, SCB_CFSR_DIVBYZERO); },
                                   image_start(false));
            uint32_t hfsr = board().scb().read(0x2C, 4);
            uint32_t cfsr = board().scb().read(0x28, 4);
            exit_with_run(run, "[CRASH][ISR HardFault] HardFault", hfsr == (1u << 30) && cfsr == SCB_CFSR_DIVBYZERO);
        },
        ExitedWithCode(2), "");
}

// The interrupt controller set-up masks every FP exception source: with one left on, the first
// inexact result would raise the FPU interrupt and crash.
TEST_F(TavoFault, InterruptInitMasksTheSixFpuExceptionSources) {
    uint32_t fpuimr = 0xFFFFFFFF;
    CoreRun run = core_run([&] { fpuimr = board().syscfg().read(0x08, 4); },
                           [] {
                               RCC->APB3ENR |= RCC_APB3ENR_SYSCFGEN; // as the start-up's early step does
                               SYSCFG->FPUIMR = 0x3F | 0x40; // every source on, and a bit beyond them
                               install_image_vectors();
                               tavo_hal_interrupt_init();
                           });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(fpuimr, 0x40u);
}

// The handler priorities the image writes into SHPR are the core's: a MemManage fault set below a
// running interrupt's priority cannot preempt it and is forced into HardFault.
TEST_F(TavoFault, HandlerPrioritiesFromTheScbDecideEscalation) {
    EXPECT_EXIT(
        {
            CoreRun run = core_run(
                [] {
                    sim::nvic_set_handler(20, [] { sim::raise_fault(sim::kExceptionMemManage, SCB_CFSR_DACCVIOL); });
                    sim::nvic_set_priority(20, 5);
                    sim::nvic_enable(20);
                    sim::nvic_set_pending(20);
                },
                [] {
                    image_start(true)();
                    SCB->SHPR[0] = 8u << 4; // MemManage at 8
                });
            bool pendsv_lowest = sim::exception_get_priority(sim::kExceptionPendSV) == 15 &&
                                 ((SCB->SHPR[2] >> 16) & 0xFF) == (15u << 4);
            exit_with_run(run, "[CRASH][ISR HardFault] HardFault", pendsv_lowest);
        },
        ExitedWithCode(2), "");
}

// The registers the faulting thread held are the report's register lines.
TEST_F(TavoFault, ReportShowsTheFaultingContextsRegisters) {
    const std::string expected = "[CRASH][ISR UsageFault] UsageFault"
                                 "\r\n\tr0 : a0000000\r\n\tr1 : a0000001\r\n\tr2 : a0000002\r\n\tr3 : a0000003"
                                 "\r\n\tr4 : a0000004\r\n\tr5 : a0000005\r\n\tr6 : a0000006\r\n\tr7 : a0000007"
                                 "\r\n\tr8 : a0000008\r\n\tr9 : a0000009\r\n\tr10 : a000000a\r\n\tr11 : a000000b"
                                 "\r\n\tlr : 20001235" +
                                 std::string(kHeapLine);
    EXPECT_EXIT(
        {
            CoreRun run = core_run(
                [] {
                    sim::CoreRegisters& regs = sim::registers();
                    for(uint32_t n = 0; n < 13; n++) regs.r[n] = 0xA0000000u + n;
                    regs.lr = 0x20001235;
                    regs.pc = 0x20001240;
                    sim::raise_fault(sim::kExceptionUsageFault, SCB_CFSR_INVSTATE);
                },
                image_start(true));
            const sim::CoreRegisters& frame = sim::crash_frame();
            exit_with_run(run, expected, frame.r[12] == 0xA000000Cu && frame.pc == 0x20001240u);
        },
        ExitedWithCode(2), "");
}

// A failed check in a thread: the registers are the thread's own, lr is the failing call site as an
// image address (inside the function that made the check), and the stack watermark line is there.
TEST_F(TavoFault, FailedCheckReportsTheCallSite) {
    EXPECT_EXIT(
        {
            CoreRun run = core_run([] {
                sim::registers().r[4] = 0x1234;
                test_image_check_positive(-1);
            });
            uint32_t function = sim::code_address(reinterpret_cast<const void*>(&test_image_check_positive));
            uint32_t lr = std::strtoul(run.log.substr(run.log.find("\tlr : ") + 6).c_str(), nullptr, 16);
            exit_with_run(run, "[CRASH][Test] tavo_check failed\r\n\tr0 : 0\r\n\tr1 : 0\r\n\tr2 : 0\r\n\tr3 : 0\r\n\tr4 : 1234",
                          lr == sim::crash_frame().lr && lr > function && lr < function + 0x100 &&
                              run.log.find("\r\n\tstack watermark: ") != std::string::npos);
        },
        ExitedWithCode(2), "");
}

// The core's cycle counter counts SYSCLK: 4 MHz from reset, 16 MHz once the clock tree switches to
// HSI16; a delay made before and after the switch lasts what it says in virtual time.
TEST_F(TavoFault, CycleCounterDelaysFollowTheSystemClock) {
    uint64_t before_switch = 0, after_switch = 0;
    uint64_t hz_at_reset = 0, hz_after = 0;
    sim::RunResult r = on_board([&] {
        hz_at_reset = sim::cycle_counter_hz();
        SystemCoreClock = 4000000U;
        uint64_t t = sim::now_ns();
        tavo_hal_cortex_delay_us(1000);
        before_switch = sim::now_ns() - t;
        RCC->CR |= RCC_CR_HSION;
        while(!(RCC->CR & RCC_CR_HSIRDY)) {
        }
        RCC->CFGR1 = (RCC->CFGR1 & ~RCC_CFGR1_SW) | (RCC_CFGR1_SW_HSI16 << RCC_CFGR1_SW_Pos);
        hz_after = sim::cycle_counter_hz();
        SystemCoreClock = 16000000U;
        t = sim::now_ns();
        tavo_hal_cortex_delay_us(1000);
        after_switch = sim::now_ns() - t;
    });
    SystemCoreClock = 4000000U;
    EXPECT_EQ(r.reason, sim::StopReason::Returned);
    EXPECT_EQ(hz_at_reset, 4'000'000u);
    EXPECT_EQ(hz_after, 16'000'000u);
    for(uint64_t took : {before_switch, after_switch}) {
        EXPECT_GE(took, 1 * kMs);
        EXPECT_LT(took, 1 * kMs + 50'000); // a few counter reads past the end
    }
    board().system_reset();
    EXPECT_EQ(sim::cycle_counter_hz(), 4'000'000u) << "a system reset brings MSIS back";
}

} // namespace
