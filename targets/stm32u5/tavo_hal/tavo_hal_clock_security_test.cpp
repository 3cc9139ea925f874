// Clock-security events on the virtual board: the 16 MHz crystal stopping raises NMI, the 32 kHz
// crystal's security raises the tamper line; the handlers reset the system or carry on.
#include "tavo_hal_test_support.h"

#include "board_fixture.h"
#include "regs/stm32u5.h"
#include "rtos_sim.h"
#include "tavo/core/log.h"
#include "tavo/core/thread.h"
#include "tavo/tavo.h"

#include <FreeRTOS.h>
#include <task.h>

#include <functional>
#include <string>

namespace {

constexpr uint32_t kRccCifr = 0x54;
constexpr uint32_t kRccBdcr = 0xF0;
constexpr uint32_t kKept = 0xB0CA1234;
const std::string kErrorLine = "\x1b[0;31m[E][TavoHalInterrupt] \x1b[0m";

// A requested reset stops the run inside the handler that asked for it, where the runtime must not be
// touched again (core_run removes its log handler after the run). These runs start the runtime the
// way core_run does, then put the core back into thread mode. The log goes to a string that outlives
// every run, since only the runtime's next start drops the handler.
struct ImageRun {
    sim::RunResult result;
    std::string log;
};

std::string& captured_log() {
    static std::string log;
    return log;
}

void capture(const uint8_t* data, size_t size, void*) {
    captured_log().append(reinterpret_cast<const char*>(data), size);
}

int32_t thread_body(void* context) {
    (*static_cast<std::function<void()>*>(context))();
    vTaskEndScheduler();
    return 0;
}

// `boot` runs before the scheduler starts, `body` in thread "Test" once it runs; the run ends when
// `body` returns.
ImageRun run_image(const std::function<void()>& boot, std::function<void()> body = [] {}) {
    captured_log().clear();
    ImageRun run;
    run.result = rtos_sim_run([&] {
        tavo_init();
        tavo_log_add_handler({capture, nullptr});
        boot();
        tavo_thread_start(tavo_thread_alloc_ex("Test", 16384, thread_body, &body));
    });
    sim::reset_core();
    run.log = captured_log();
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The backup-domain control register is kept apart from the others in the model.
uint32_t bdcr(sim::Board& board) {
    return board.rcc().read(kRccBdcr, 4);
}

// Where the crystal stops: during start-up, or while a thread runs (interrupt handlers' formatted
// lines are dropped once the kernel runs, so only the reset shows).
class HseFailureTest : public sim::BoardFixture, public testing::WithParamInterface<bool> {};

TEST_P(HseFailureTest, RaisesNmiWhichClearsTheFlagAndResets) {
    const bool before_scheduler = GetParam();
    auto fail = [&] { board().rcc().hse_failure(); };
    bool after_failure = false;
    ImageRun run = run_image(
        [&] {
            bring_up_board();
            if(before_scheduler) fail();
        },
        [&] {
            fail();
            after_failure = true;
        });

    EXPECT_EQ(run.result.reason, sim::StopReason::Reset) << run.log;
    EXPECT_FALSE(after_failure);
    EXPECT_EQ(board().reset_cause(), sim::Board::ResetCause::SystemResetRequest);
    EXPECT_EQ(board().rcc().reg(kRccCifr) & RCC_CIFR_HSECSSF, 0u) << "flag left set";
    EXPECT_EQ(contains(run.log, kErrorLine + "HSE CSS fired: resetting system\r\n"), before_scheduler) << run.log;
    // The system clock fell back to HSI16 when the crystal behind PLL1 stopped.
    EXPECT_EQ(board().rcc().sysclk_hz(), sim::RccModel::kHsi16Hz);
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfterSchedulerStart, HseFailureTest, testing::Bool());

class ClockSecurityTest : public sim::BoardFixture {};

// Without the flag (a spurious NMI, or the tamper line raised for a tamper event) both handlers
// return and nothing changes.
TEST_F(ClockSecurityTest, VectorsWithoutAFailureReturnAndTheRunGoesOn) {
    bool ran_on = false;
    ImageRun run = run_image(
        [&] {
            bring_up_board();
            sim::exception_set_pending(sim::kExceptionNMI);
            sim::nvic_set_pending(sim::TampModel::kTampIrq);
        },
        [&] {
            sim::exception_set_pending(sim::kExceptionNMI);
            sim::nvic_set_pending(sim::TampModel::kTampIrq);
            ran_on = true;
        });

    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_TRUE(ran_on);
    EXPECT_EQ(board().reset_cause(), sim::Board::ResetCause::None);
    EXPECT_NE(bdcr(board()) & RCC_BDCR_LSECSSON, 0u);
    EXPECT_FALSE(contains(run.log, "CSS fired")) << run.log;
}

struct LseCase {
    bool lse_alive;
    sim::StopReason reason;
    sim::Board::ResetCause cause;
    const char* line;
    bool css_on_after;
};

class LseFailureTest : public sim::BoardFixture, public testing::WithParamInterface<LseCase> {};

TEST_P(LseFailureTest, ResetsOnlyWhenTheCrystalIsDead) {
    const LseCase& c = GetParam();
    bool after_failure = false;
    ImageRun run = run_image([&] {
        bring_up_board();
        TAMP->BKPR[1] = kKept;
        board().backup_sram().contents()[0] = 0x5A;
        board().rcc().lse_failure(c.lse_alive);
        after_failure = true;
    });

    EXPECT_EQ(run.result.reason, c.reason) << run.log;
    EXPECT_EQ(after_failure, c.lse_alive);
    EXPECT_EQ(board().reset_cause(), c.cause);
    EXPECT_TRUE(contains(run.log, kErrorLine + c.line + "\r\n")) << run.log;
    EXPECT_EQ(contains(run.log, "resetting"), !c.lse_alive) << run.log;
    EXPECT_EQ((bdcr(board()) & RCC_BDCR_LSECSSON) != 0, c.css_on_after);
    // The event is a tamper event, which must not cost the backup domain the persistent record.
    EXPECT_EQ(board().tamp().backup_register(1), kKept);
    EXPECT_EQ(board().backup_sram().contents()[0], 0x5A);
    EXPECT_EQ(board().tamp().read(0x30, 4) & TAMP_SR_ITAMP3F, 0u) << "tamper flag left set";
}

INSTANTIATE_TEST_SUITE_P(
    DeadAndAlive, LseFailureTest,
    testing::Values(LseCase{false, sim::StopReason::Reset, sim::Board::ResetCause::SystemResetRequest,
                            "LSE CSS fired: resetting system", false},
                    LseCase{true, sim::StopReason::Returned, sim::Board::ResetCause::None,
                            "LSE CSS fired: but LSE is alive", true}));

} // namespace
