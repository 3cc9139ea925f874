/*
 * Tests the crash report text, the names printed for the running exception, the interrupt
 * registry's lines and priorities, and how a failed check ends the process. write_report captures
 * the log output of one tavo_crash_report_write call into a string. sample fills in registers and
 * heap figures whose printed form is fixed in kRegisters and kHeapAndEnd. The installed board
 * decides whether an interrupt is printed by name or by number, so tests that print one install a
 * board first. Death tests expect exit code 2 with the report on the output.
 */
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "log_capture.h"
#include "tavo/core/check_i.h"
#include "image_vectors.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/log.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The capture is added and removed around this one call, so only the report's output lands in out.
std::string write_report(const TavoCrashReport& report) {
    std::string out;
    tavo_log_add_handler(log_capture(&out));
    tavo_crash_report_write(&report);
    tavo_log_remove_handler(log_capture(&out));
    return out;
}

TavoCrashReport sample() {
    TavoCrashReport r = {};
    r.message = "tavo_check failed";
    // r0 to r11 get 0x20000000 plus their index and print as 20000000 through 2000000b. Slot 12 is
    // lr; it prints as 800abcd, so the hex carries no leading zeros.
    for(uint32_t i = 0; i < 13; i++) r.registers[i] = 0x20000000u + i;
    r.registers[12] = 0x0800ABCDu;
    r.heap_total = 2097936;
    r.heap_free = 1000;
    r.heap_watermark = 800;
    return r;
}

// Each register line is CR LF, a tab, the name, " : " and the value in lowercase hex.
const char* kRegisters = "\r\n\tr0 : 20000000\r\n\tr1 : 20000001\r\n\tr2 : 20000002\r\n\tr3 : 20000003"
                         "\r\n\tr4 : 20000004\r\n\tr5 : 20000005\r\n\tr6 : 20000006\r\n\tr7 : 20000007"
                         "\r\n\tr8 : 20000008\r\n\tr9 : 20000009\r\n\tr10 : 2000000a\r\n\tr11 : 2000000b"
                         "\r\n\tlr : 800abcd";
// The heap labels are right-aligned; after the closing lines the text ends with the ANSI reset
// that undoes the red opened in the header.
const char* kHeapAndEnd = "\r\n\t     heap total: 2097936\r\n\t      heap free: 1000\r\n\t heap watermark: 800\r\n\n"
                          "No additional crash handler defined.\r\n"
                          "\r\nSystem halted. Connect debugger for more info\r\n\x1b[0m\r\n";

TEST(CrashReport, ThreadContextHasTaskNameAndStackWatermark) {
    TavoCrashReport r = sample();
    r.task_name = "Gui";
    r.stack_watermark = 1234;
    // In a thread the header names the task, and the stack watermark line sits between lr and the
    // heap lines.
    EXPECT_EQ(write_report(r), std::string("\r\n\x1b[0;31m[CRASH][Gui] tavo_check failed") + kRegisters +
                                   "\r\n\tstack watermark: 1234" + kHeapAndEnd);
}

TEST(CrashReport, InterruptContextIsNamedAndHasNoStackLine) {
    TavoCrashReport r = sample();
    r.task_name = "Gui";
    r.exception = 16 + 78; // SDMMC1
    install_image_board();
    EXPECT_EQ(write_report(r), std::string("\r\n\x1b[0;31m[CRASH][ISR SDMMC1] tavo_check failed") + kRegisters + kHeapAndEnd);
    // An exception without a name is printed as its bare number.
    r.exception = 7; // reserved core exception: printed by number
    EXPECT_TRUE(write_report(r).starts_with("\r\n\x1b[0;31m[CRASH][ISR 7] tavo_check failed\r\n"));
}

// The names are the hardware layer's: a program on the default board prints the number.
TEST(CrashReport, OnTheDefaultBoardAnInterruptIsNamedByItsNumber) {
    // The same exception 94 prints as "ISR 94" on the default board and as "ISR SDMMC1" once the
    // image board is installed.
    tavo_board_install(&tavo_board_default);
    TavoCrashReport r = sample();
    r.exception = 16 + 78;
    EXPECT_TRUE(write_report(r).starts_with("\r\n\x1b[0;31m[CRASH][ISR 94] tavo_check failed\r\n"));
    install_image_board();
    EXPECT_TRUE(write_report(r).starts_with("\r\n\x1b[0;31m[CRASH][ISR SDMMC1] tavo_check failed\r\n"));
}

TEST(BoardDeath, ATableWithoutAnAnswerIsRefused) {
    static TavoBoard board;
    // Each case starts from a fresh copy of the default table, so only one entry is missing at a
    // time.
    board = tavo_board_default;
    board.delay_us = nullptr;
    EXPECT_EXIT(tavo_board_install(&board), ::testing::ExitedWithCode(2), "\\[CRASH\\]\\[main\\] tavo_check failed");
    board = tavo_board_default;
    board.memory_region = nullptr;
    EXPECT_EXIT(tavo_board_install(&board), ::testing::ExitedWithCode(2), "tavo_check failed");
}

TEST(CrashReport, BeforeTheFirstTaskTheContextIsMain) {
    // sample zero-initialises the report, so task_name is null and the context prints as main.
    EXPECT_TRUE(write_report(sample()).starts_with("\r\n\x1b[0;31m[CRASH][main] tavo_check failed\r\n\tr0"));
}

TEST(CrashReport, MessageCodes) {
    // The three codes map to fixed texts; any other text is returned as given.
    EXPECT_STREQ(tavo_crash_message_text(TAVO_CRASH_CODE_NONE), "Fatal Error");
    EXPECT_STREQ(tavo_crash_message_text(TAVO_CRASH_CODE_ASSERT), "tavo_assert failed");
    EXPECT_STREQ(tavo_crash_message_text(TAVO_CRASH_CODE_CHECK), "tavo_check failed");
    EXPECT_STREQ(tavo_crash_message_text("Kernel is Dead"), "Kernel is Dead");
}

TEST(CrashReport, ExceptionNames) {
    struct Case {
        uint32_t number;
        const char* name;
    };
    // Numbers 2 to 15 are core exceptions; from 16 on, a number names interrupt line number - 16.
    for(Case c : {Case{2, "NMI"}, Case{3, "HardFault"}, Case{4, "MemMgmt"}, Case{5, "BusFault"}, Case{6, "UsageFault"},
                  Case{11, "SVC"}, Case{12, "DebugMon"}, Case{14, "PendSV"}, Case{15, "SysTick"}, Case{16, "WWDG"},
                  Case{17, "PVD_PVM"}, Case{18, "RTC"}, Case{20, "TAMP"}, Case{16 + 126, "USART6"},
                  Case{16 + 106, "UCPD1"}, Case{16 + 73, "OTG_HS"}}) {
        // ASSERT stops the test before EXPECT_STREQ can receive a null name, and << c.number shows
        // which case failed.
        ASSERT_NE(tavo_hal_interrupt_get_name(c.number), nullptr) << c.number;
        EXPECT_STREQ(tavo_hal_interrupt_get_name(c.number), c.name);
    }
    // Reserved core slots and a number past the table give null; the report then prints the
    // number.
    for(uint32_t none : {0u, 1u, 7u, 8u, 9u, 10u, 13u, 16u + 1000u}) EXPECT_EQ(tavo_hal_interrupt_get_name(none), nullptr);
}

TEST(InterruptRegistry, LinesAndPriorities) {
    EXPECT_EQ(TavoHalInterruptIdMax, 38);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdSdMmc1], 78);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdGPDMA1Channel7], 36);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdGPDMA1Channel8], 80);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdLPDMA1Channel3], 117);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdUsart6], 126);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdUart5], 65);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdRcc], 9);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdLPTIM4], 110);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdUSBHS], 73);
    EXPECT_EQ(tavo_hal_interrupt_irqn[TavoHalInterruptIdGPU2D], -1);
    // A higher priority maps to a lower NVIC number: Highest 7, Normal 10, Lowest 13, and KamiSama
    // 4, the lowest of all.
    EXPECT_EQ(tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriorityNormal), 10);
    EXPECT_EQ(tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriorityHighest), 7);
    EXPECT_EQ(tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriorityLowest), 13);
    EXPECT_EQ(tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriorityKamiSama), 4);
}

TEST(CrashDeath, FailedCheckPrintsTheReportAndEndsWithTheCrashCode) {
    // The alternatives let the pattern run across the report's line breaks and tabs, from the
    // header to the halt line.
    EXPECT_EXIT(tavo_check(1 + 1 == 3), ::testing::ExitedWithCode(2),
                "\\[CRASH\\]\\[main\\] tavo_check failed(.|\r|\n|\t)*heap watermark(.|\r|\n)*System halted");
    EXPECT_EXIT(tavo_assert(false), ::testing::ExitedWithCode(2), "tavo_assert failed");
    EXPECT_EXIT(tavo_crash("Kernel is Dead"), ::testing::ExitedWithCode(2), "Kernel is Dead");
    // A null message still yields a report, with "Fatal Error" as its text.
    EXPECT_EXIT(tavo_crash(nullptr), ::testing::ExitedWithCode(2), "Fatal Error");
}

} // namespace
