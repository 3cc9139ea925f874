// Serial ports and the serial control service on the virtual board's U(S)ART models, on the kernel.
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"
#include "tavo_hal_serial.h"
#include "tavo_hal_serial_control.h"
#include "tavo_hal_test_support.h"

#include "board_fixture.h"
#include "kernel_fixture.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "regs/stm32u5.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// What one simulated port has sent, and the baud the model reported with the last byte.
struct Line {
    std::string text;
    uint32_t last_baud = 0;
};

class SerialTest : public sim::BoardFixture {
protected:
    // Replaces the port's on_tx hook. The returned reference points into `lines_`, so the lambda's
    // captured reference stays valid while the fixture lives.
    Line& listen(sim::SerialPort port) {
        Line& line = lines_[size_t(port)];
        board().serial(port).on_tx = [&line](uint8_t byte, uint32_t baud) {
            line.text += char(byte);
            line.last_baud = baud;
        };
        return line;
    }
    // One slot for each of the six ports, indexed by sim::SerialPort.
    Line lines_[6];
};

// Routes the log to Usart6 at 230400 baud. It then holds the port, checks that a second acquire
// fails and that "held" never reaches the line, and checks that after release "after" goes out
// within 1% of the log baud.
TEST_F(SerialTest, AcquiringTheLogPortMovesTheLogOffAndReleasingBringsItBack) {
    in_fresh_image([&] {
        Line& log_line = listen(sim::SerialPort::Usart6);
        TavoHalSerialHandle* first = nullptr;
        TavoHalSerialHandle* second = nullptr;
        bool busy_while_held = false, busy_after = true;
        std::string while_held;
        CoreRun run = core_run([&] {
            bring_up_board();
            tavo_hal_serial_control_init();
            tavo_hal_serial_control_set_logging_config(TavoHalSerialIdUsart6, 230400);
            TAVO_LOG_I("Test", "before");
            // Gives the model time to pass the sent bytes to on_tx before the text is read.
            tavo_delay_ms(5);
            first = tavo_hal_serial_control_acquire(TavoHalSerialIdUsart6);
            second = tavo_hal_serial_control_acquire(TavoHalSerialIdUsart6);
            busy_while_held = tavo_hal_serial_control_is_busy(TavoHalSerialIdUsart6);
            TAVO_LOG_I("Test", "held");
            tavo_delay_ms(5);
            // Snapshot taken before release, so it shows that "before" had already reached the
            // line.
            while_held = log_line.text;
            tavo_hal_serial_control_release(first);
            busy_after = tavo_hal_serial_control_is_busy(TavoHalSerialIdUsart6);
            TAVO_LOG_I("Test", "after");
            tavo_delay_ms(5);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->id, TavoHalSerialIdUsart6);
        EXPECT_EQ(second, nullptr);
        EXPECT_TRUE(busy_while_held);
        EXPECT_FALSE(busy_after);
        EXPECT_NE(while_held.find("before"), std::string::npos) << while_held;
        EXPECT_EQ(log_line.text.find("held"), std::string::npos) << log_line.text;
        EXPECT_NE(log_line.text.find("after"), std::string::npos) << log_line.text;
        EXPECT_NEAR(double(log_line.last_baud), 230400.0, 230400.0 * 0.01);
    });
}

// Parameterised over rates just outside the log range.
class LogRateTest : public SerialTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(LogRateTest, OutsideTheLogRangeIsFatal) {
    uint32_t baud = GetParam();
    // A failed tavo_check ends the process with exit code 2 and prints "tavo_check failed".
    EXPECT_EXIT(core_run_and_exit([baud] {
                    bring_up_board();
                    tavo_hal_serial_control_init();
                    tavo_hal_serial_control_set_logging_config(TavoHalSerialIdUsart6, baud);
                }),
                testing::ExitedWithCode(2), "tavo_check failed");
}

// One past each end of the 9600..4,000,000 range.
INSTANTIATE_TEST_SUITE_P(Rates, LogRateTest, testing::Values(4'000'001u, 9'599u));

// Expected register state for a requested rate: whether CR1.OVER8 is set, and the value in PRESC.
struct RateCase {
    uint32_t baud;
    bool over8;
    uint32_t presc; // prescaler index
};

class BaudRegisterTest : public SerialTest, public testing::WithParamInterface<RateCase> {};

// For each rate, checks the oversampling bit and PRESC, that the read-back rate matches what the
// model runs at (within 1 baud), and that it lies within 3% of the request.
TEST_P(BaudRegisterTest, PrescalerOversamplingAndReadBackAgreeWithThePort) {
    in_fresh_image([&] {
        const RateCase c = GetParam();
        uint32_t read_back = 0, cr1 = 0, presc = 0, on_the_line = 0;
        CoreRun run = core_run([&] {
            bring_up_board();
            TavoHalSerialHandle handle = {TavoHalSerialIdUsart2, true};
            tavo_hal_serial_init(&handle, c.baud);
            read_back = tavo_hal_serial_get_baud_rate(&handle);
            cr1 = USART2->CR1;
            presc = USART2->PRESC;
            on_the_line = board().serial(sim::SerialPort::Usart2).baud_rate();
            tavo_hal_serial_deinit(&handle);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_EQ(bool(cr1 & USART_CR1_OVER8), c.over8);
        EXPECT_EQ(presc, c.presc);
        EXPECT_NEAR(double(read_back), double(on_the_line), 1.0);
        // Oversampling by 8 drops the divider's lowest bit, so 12 Mbaud lands on 12.3 Mbaud.
        EXPECT_NEAR(double(read_back), double(c.baud), double(c.baud) * 0.03);
    });
}

// Slow rates need a nonzero prescaler index (10 baud needs 11, 300 baud needs 5). The two fastest
// rates need oversampling by 8.
INSTANTIATE_TEST_SUITE_P(Rates, BaudRegisterTest,
                         testing::Values(RateCase{115200, false, 0}, RateCase{921600, false, 0},
                                         RateCase{10, false, 11}, RateCase{300, false, 5},
                                         RateCase{12'000'000, true, 0}, RateCase{20'000'000, true, 0}));

// The read-back must equal the exact baud the model sends at, not only a near value.
TEST_F(SerialTest, BaudReadBackIsWhatTheLineCarries) {
    in_fresh_image([&] {
        Line& line = listen(sim::SerialPort::Usart2);
        uint32_t read_back = 0;
        CoreRun run = core_run([&] {
            bring_up_board();
            TavoHalSerialHandle handle = {TavoHalSerialIdUsart2, true};
            tavo_hal_serial_init(&handle, 1'000'000);
            read_back = tavo_hal_serial_get_baud_rate(&handle);
            uint8_t byte = 0x5A;
            tavo_hal_serial_tx(&handle, &byte, 1, 10);
            tavo_delay_ms(1);
            tavo_hal_serial_deinit(&handle);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_EQ(line.text, "\x5A");
        EXPECT_EQ(line.last_baud, read_back);
    });
}

// At 9600 baud, a 10-bit frame takes about 1.04 ms. A 0 ms time-out sends nothing, and 10 ms sends
// the FIFO plus a few frames, more than 8 and fewer than 25 bytes. The wait-forever call sends all
// 64. Every byte the calls counted does reach the line.
TEST_F(SerialTest, PolledTransmitStopsAtItsTimeOutAndWaitsForEverWhenAskedTo) {
    in_fresh_image([&] {
        Line& line = listen(sim::SerialPort::Usart2);
        size_t with_zero = 99, with_short = 0, forever = 0;
        const std::string text(64, 'x');
        CoreRun run = core_run([&] {
            bring_up_board();
            TavoHalSerialHandle handle = {TavoHalSerialIdUsart2, true};
            tavo_hal_serial_init(&handle, 9600);
            auto data = reinterpret_cast<const uint8_t*>(text.data());
            with_zero = tavo_hal_serial_tx(&handle, data, text.size(), 0);
            with_short = tavo_hal_serial_tx(&handle, data, text.size(), 10); // ~1 ms per byte at 9600
            forever = tavo_hal_serial_tx(&handle, data, text.size(), 0xFFFFFFFFu);
            tavo_delay_ms(100);
            tavo_hal_serial_deinit(&handle);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_EQ(with_zero, 0u);
        EXPECT_GT(with_short, 8u);  // the FIFO and some frames
        EXPECT_LT(with_short, 25u); // not the whole buffer
        EXPECT_EQ(forever, text.size());
        EXPECT_EQ(line.text.size(), with_short + forever);
    });
}

struct RxRecord {
    std::vector<uint32_t> events;
    std::string bytes;
};

// Drains every byte available at each event, so events and bytes are recorded separately.
void record_rx(TavoHalSerialHandle* handle, TavoHalSerialRxEvent events, void* context) {
    auto* r = static_cast<RxRecord*>(context);
    r->events.push_back(events);
    while(tavo_hal_serial_rx_available(handle)) r->bytes += char(tavo_hal_serial_rx(handle));
}

// Three bytes are scheduled at 100,000, 200,000 and 300,000 in the simulator's time units. The
// test expects one callback per byte, with noise and framing errors ORed into Data.
TEST_F(SerialTest, ReceptionInterruptReportsDataAndLineErrors) {
    in_fresh_image([&] {
        RxRecord record;
        CoreRun run = core_run([&] {
            bring_up_board();
            TavoHalSerialHandle handle = {TavoHalSerialIdUsart2, true};
            tavo_hal_serial_init(&handle, 115200);
            tavo_hal_serial_set_callback(&handle, nullptr, record_rx, &record);
            tavo_hal_serial_async_rx_start(&handle, true);
            sim::UsartModel& port = board().serial(sim::SerialPort::Usart2);
            sim::schedule_in(100'000, [&port] { port.receive('A', 115200); });
            sim::schedule_in(200'000, [&port] { port.receive('B', 115200, sim::UsartModel::RxNoise); });
            // A sender at half the rate: the stop bit samples low, a framing error.
            sim::schedule_in(300'000, [&port] { port.receive(0x00, 57600); });
            tavo_delay_ms(2);
            tavo_hal_serial_async_rx_stop(&handle);
            tavo_hal_serial_deinit(&handle);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        ASSERT_EQ(record.events.size(), 3u);
        EXPECT_EQ(record.events[0], uint32_t(TavoHalSerialRxEventData));
        EXPECT_EQ(record.events[1], uint32_t(TavoHalSerialRxEventData | TavoHalSerialRxEventNoiseError));
        EXPECT_EQ(record.events[2], uint32_t(TavoHalSerialRxEventData | TavoHalSerialRxEventFrameError));
        // Only the first two bytes are compared, because the byte value behind the framing error
        // is not asserted.
        EXPECT_EQ(record.bytes.substr(0, 2), "AB");
    });
}

// Expects 12 channels, handed out from 11 down to 0. Allocation then fails, and freeing channel 4
// makes 4 the next channel given. The cap of 16 stops the loop if allocation never fails.
TEST_F(SerialTest, GpdmaChannelsAreHandedOutFrom11DownTo0ThenNone) {
    in_fresh_image([&] {
        std::vector<uint32_t> got;
        bool after_last = true;
        CoreRun run = core_run([&] {
            tavo_hal_dma_init_early();
            uint32_t channel = 99;
            while(got.size() < 16 && tavo_hal_dma_allocate_gpdma_channel(&channel)) got.push_back(channel);
            after_last = tavo_hal_dma_allocate_gpdma_channel(&channel);
            tavo_hal_dma_free_gpdma_channel(4);
            tavo_check(tavo_hal_dma_allocate_gpdma_channel(&channel) && channel == 4);
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_EQ(got, (std::vector<uint32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        EXPECT_FALSE(after_last);
    });
}

} // namespace
