// The image's Kermit sender against the SiWx917 model's receiver, by byte exchange in virtual time.
#include "siwx917_model.h"
#include "siwx917_test_host.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace sim::siwx917 {
namespace {

using testing::KermitOutcome;
using testing::TestHost;

// Deterministic content: the same size and seed always give the same bytes, so a failing case can
// be reproduced; each byte keeps the low eight bits of one 32-bit mt19937 draw.
Bytes random_file(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes file(size);
    for(uint8_t& b : file) b = uint8_t(rng());
    return file;
}

// Through the menu at 921600 and the whole transfer; leaves the host waiting for the install result.
KermitOutcome transfer(TestHost& host, const Bytes& file, ImageType type = ImageType::RadioStack) {
    // The radio stack goes to slot '0' and the application to slot '1'; baud choice '4' is paired
    // with 921600, the rate the host moves to once the menu confirms the change.
    bool stack = type == ImageType::RadioStack;
    // EXPECT rather than ASSERT because ASSERT_* only works in functions returning void; a failed
    // menu walk is recorded and the transfer is still tried.
    EXPECT_TRUE(host.walk_menu(type, '4', 921600, stack ? '0' : '1'));
    return host.send_file(file);
}

// The parameter is the file size in bytes.
class Siwx917Transfer : public ::testing::TestWithParam<size_t> {};

TEST_P(Siwx917Transfer, FileArrivesByteIdenticalAndIsInstalled) {
    TestHost host;
    // The seed is the size plus one, so size 0 gets seed 1 and each size gets its own content.
    Bytes file = random_file(GetParam(), uint32_t(GetParam()) + 1);
    KermitOutcome outcome = transfer(host, file);
    ASSERT_TRUE(outcome.sender_done) << outcome.log;
    EXPECT_NE(outcome.log.find("File transfer done"), std::string::npos);
    // The install result only comes after install_ns, so the wait is that time plus a second of
    // margin.
    ASSERT_TRUE(host.wait_for(kInstallSuccess, Config{}.install_ns + kSecond));
    ASSERT_NE(host.model().radio_stack_image(), nullptr);
    EXPECT_TRUE(*host.model().radio_stack_image() == file);
    // Both are pointers: the installed radio stack image must be the very object held in slot 0.
    EXPECT_EQ(host.model().slot_image(ImageType::RadioStack, 0), host.model().radio_stack_image());
    // The receiver keeps the name the sender put in its file-header packet.
    EXPECT_EQ(host.model().kermit().file_name(), "FIRMWA.RPS");
    // Installing the radio stack leaves the application image as it was: none.
    EXPECT_EQ(host.model().application_image(), nullptr);
}

// Empty, one byte, around one data packet (4512 file bytes) and two, and a larger image.
INSTANTIATE_TEST_SUITE_P(Sizes, Siwx917Transfer,
                         ::testing::Values(0, 1, 4511, 4512, 4513, 9023, 9024, 9025, 100003));

// Small packet limits make the sender split the file into many short packets.
TEST(Siwx917TransferLimits, SmallReceiverLimitsAreHonouredAndEveryByteValueSurvives) {
    Config config;
    config.kermit.maxl = 40;
    config.kermit.maxlx = 97; // odd: half of it rounds down
    TestHost host(config);
    Bytes file;
    // Seven rounds of 0 to 255 give 1792 bytes in which every byte value, control characters and
    // 0x80 to 0xFF included, appears seven times.
    for(int round = 0; round < 7; round++) {
        for(int b = 0; b < 256; b++) file.push_back(uint8_t(b));
    }
    KermitOutcome outcome = transfer(host, file, ImageType::Application);
    ASSERT_TRUE(outcome.sender_done) << outcome.log;
    // The sender logs the limits it agreed with the receiver; both must match the configured
    // values.
    EXPECT_NE(outcome.log.find("Established max len: 40, max ext len: 97"), std::string::npos);
    ASSERT_TRUE(host.wait_for(kInstallSuccess, 3 * kSecond));
    // The application is installed into slot 1, the slot chosen by transfer().
    ASSERT_NE(host.model().slot_image(ImageType::Application, 1), nullptr);
    EXPECT_TRUE(*host.model().application_image() == file);
}

TEST(Siwx917TransferLimits, WorstCaseFileFillsEachPacketToTheReceiversLimit) {
    TestHost host;
    // 13540 bytes of carriage return; as the note says, each one needs a prefix, so each packet's
    // data field reaches the receiver's limit with fewer file bytes than random data would need.
    Bytes file(3 * 4511 + 7, 0x0D); // every byte prefixed
    KermitOutcome outcome = transfer(host, file);
    ASSERT_TRUE(outcome.sender_done) << outcome.log;
    ASSERT_TRUE(host.wait_for(kInstallSuccess, Config{}.install_ns + kSecond));
    EXPECT_TRUE(*host.model().radio_stack_image() == file);
    // The receiver must count exactly eight packets for this file.
    EXPECT_EQ(host.model().kermit().packets(), 2u + 4 + 2);
}

// Each data packet's answer waits for its bytes to be written; other packets are answered at once.
TEST(Siwx917TransferTiming, DataPacketIsAnsweredAfterItsFlashWriteTime) {
    Config config;
    // At 3 ms per KiB, the 2 KiB data packet below costs 6 ms of write time.
    config.flash_write_ns_per_kib = 3 * kMs;
    TestHost host(config);
    ASSERT_TRUE(host.walk_menu(ImageType::RadioStack, '4', 921600, '0'));
    const uint64_t byte_ns = byte_time_ns(921600);
    // Returns the delay from the packet's last byte reaching the model to the last byte of its
    // answer arriving. That delay is the answer's own transmission time plus any time the receiver
    // holds the answer back. The calculation assumes the host transmitter is idle when send() is
    // called.
    auto exchange = [&](const Bytes& packet) {
        host.send(packet);
        uint64_t arrived = host.clock().now() + packet.size() * byte_ns;
        // Each answer carries the ACK type 'Y'; wait_for drops the matched text, so the next
        // exchange waits for a new answer.
        EXPECT_TRUE(host.wait_for(std::string("Y"), kSecond));
        return host.last_rx_ns() - arrived;
    };
    Bytes capas_long = {'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'};
    Bytes ack = KermitReceiver::make_packet(0, 'Y', {});
    // The Send-Init answer is an ACK carrying the receiver's parameters; its expected delay is
    // only its own length in byte times, so it is not held back.
    EXPECT_EQ(exchange(KermitReceiver::make_packet(0, 'S', capas_long)),
              KermitReceiver::make_packet(0, 'Y', host.model().kermit().init_params()).size() * byte_ns);
    EXPECT_EQ(exchange(KermitReceiver::make_packet(1, 'F', {'A'})), ack.size() * byte_ns);
    Bytes data(2048, 'x'); // two KiB written
    // n counts the data bytes plus the one check byte: 2049.
    uint32_t n = uint32_t(data.size()) + 1;
    // Mark, LEN ' ' (zero after the offset of 32, which selects the extended length), SEQ '"' (34
    // - 32 = 2), type 'D', then the length as two base-95 digits offset by 32: 2049 = 21 × 95 + 54
    // gives '5' (53) and 'V' (86).
    Bytes packet = {0x01, ' ', '"', 'D', uint8_t(n / 95 + 32), uint8_t(n % 95 + 32)};
    // The header check covers the five bytes after the mark.
    packet.push_back(kermit_check1(&packet[1], 5));
    packet.insert(packet.end(), data.begin(), data.end());
    // The packet check covers everything after the mark, the header check included.
    packet.push_back(kermit_check1(&packet[1], packet.size() - 1));
    packet.push_back(0x0D);
    // Two KiB at 3 ms per KiB is 6 ms of write time, added before the ACK goes out.
    EXPECT_EQ(exchange(packet), 6 * kMs + ack.size() * byte_ns);
    EXPECT_EQ(exchange(KermitReceiver::make_packet(3, 'Z', {})), ack.size() * byte_ns);
}

TEST(Siwx917TransferTiming, InstallResultComesAfterTheInstallTime) {
    Config config;
    config.install_ns = 7 * kSecond;
    TestHost host(config);
    ASSERT_TRUE(transfer(host, random_file(1000, 9)).sender_done);
    uint64_t done = host.clock().now();
    // Waiting 1 ms short of the install time from the end of the transfer must see no result; the
    // next 2 ms must cross it.
    EXPECT_FALSE(host.wait_for(kInstallSuccess, 7 * kSecond - kMs));
    EXPECT_TRUE(host.wait_for(kInstallSuccess, 2 * kMs));
    EXPECT_GE(host.last_rx_ns(), done + 7 * kSecond);
}

struct KermitFaultCase {
    const char* name;
    Faults faults;
    // Tested by its first character: an empty string makes the case one that must succeed.
    const char* sender_error; // logged by the sender; empty: the sender must succeed
};

// Each helper returns default Faults with just one fault set.
Faults nak_at(int packet) {
    Faults f;
    f.nak_at_packet = packet;
    return f;
}
Faults wrong_seq_at(int packet) {
    Faults f;
    f.wrong_seq_at_packet = packet;
    return f;
}
Faults garbage_at(int packet, Bytes garbage) {
    Faults f;
    f.garbage_before_packet = packet;
    f.garbage = std::move(garbage);
    return f;
}

class Siwx917KermitFaults : public ::testing::TestWithParam<KermitFaultCase> {};

TEST_P(Siwx917KermitFaults, FaultEndsTheTransferWithTheSendersError) {
    Config config;
    config.faults = GetParam().faults;
    TestHost host(config);
    KermitOutcome outcome = transfer(host, random_file(20000, 3));
    // An empty error text marks a case in which the fault must not stop the transfer.
    if(GetParam().sender_error[0] == 0) {
        EXPECT_TRUE(outcome.sender_done) << outcome.log;
        return;
    }
    EXPECT_TRUE(outcome.sender_failed);
    EXPECT_FALSE(outcome.sender_done);
    EXPECT_NE(outcome.log.find(GetParam().sender_error), std::string::npos) << outcome.log;
    // After a failed transfer no install result may follow, and no radio stack image is kept.
    EXPECT_FALSE(host.wait_for(kInstallSuccess, 5 * kSecond));
    EXPECT_EQ(host.model().radio_stack_image(), nullptr);
}

// In the noise with a mark, 0x7F follows the mark 0x01 as the length: 127 - 32 = 95, one more than
// the 94 a normal packet allows. The other noise has no mark and the transfer must still succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Siwx917KermitFaults,
    ::testing::Values(KermitFaultCase{"NakAtSendInit", nak_at(0), "[E][Kermit] \x1b[0mNAK received\r\n"},
                      KermitFaultCase{"NakAtData", nak_at(3), "[E][Kermit] \x1b[0mNAK received\r\n"},
                      KermitFaultCase{"WrongSequence", wrong_seq_at(2), "[E][Kermit] \x1b[0mBroken sequencing\r\n"},
                      KermitFaultCase{"NoiseWithAMark", garbage_at(2, {'x', 0x01, 0x7F}),
                                      "Invalid packet length: 95 > 94"},
                      KermitFaultCase{"NoiseWithoutAMark", garbage_at(2, {'\r', '\n', '?', 0xFF, 0x7F}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Siwx917KermitSilence, SilentReceiverLeavesTheSenderWaiting) {
    Config config;
    // After 3000 bytes the receiver stops answering: the sender neither finishes nor reports an
    // error, and send_file returns once the line has stalled.
    config.faults.silent_after_bytes = 3000; // during the data packets
    TestHost host(config);
    KermitOutcome outcome = transfer(host, random_file(20000, 4));
    EXPECT_TRUE(outcome.stalled);
    EXPECT_FALSE(outcome.sender_done);
    EXPECT_FALSE(outcome.sender_failed);
}

TEST(Siwx917Install, FailureIsReportedAndTheSlotKeepsItsOldImage) {
    Config config;
    config.faults.install_fails = true;
    TestHost host(config);
    Bytes file = random_file(5000, 5);
    ASSERT_TRUE(transfer(host, file).sender_done);
    EXPECT_TRUE(host.wait_for(kInstallFailure, 3 * kSecond));
    EXPECT_EQ(host.model().radio_stack_image(), nullptr);
    // The file was received in full even though the slot did not take it.
    EXPECT_TRUE(host.model().last_received_file() == file);
    EXPECT_EQ(host.model().installs_failed(), 1u);
}

TEST(Siwx917Install, SlowInstallOutlastsTheSessionsPatience) {
    Config config;
    config.faults.slow_install_ns = 40 * kSecond;
    TestHost host(config);
    ASSERT_TRUE(transfer(host, random_file(100, 6)).sender_done);
    // For 33 s no result text may arrive; the result then comes within the next 8 s, after the 40
    // s install ends.
    EXPECT_FALSE(host.wait_for("Upgradation", 3 * kSecond + 30 * kSecond));
    EXPECT_TRUE(host.wait_for(kInstallSuccess, 8 * kSecond));
}

TEST(Siwx917Install, ResetDuringInstallLosesTheResult) {
    TestHost host;
    ASSERT_TRUE(transfer(host, random_file(100, 7)).sender_done);
    // A reset without boot-select while the install runs must lose the result: no text, firmware
    // mode, no image.
    host.reset_co_processor(false);
    host.run_quiet(10 * kSecond);
    EXPECT_EQ(host.all_text().find("Upgradation"), std::string::npos);
    EXPECT_EQ(host.model().mode(), Mode::Firmware);
    EXPECT_EQ(host.model().radio_stack_image(), nullptr);
}

TEST(Siwx917Install, FaultsLimitedToTheFirstSessionsLetTheThirdAttemptSucceed) {
    Config config;
    config.faults.install_fails = true;
    // The install fault applies only to the first two boot-loader sessions, so attempts 1 and 2
    // fail and attempt 3 succeeds.
    config.faults.faulty_sessions = 2;
    TestHost host(config);
    Bytes file = random_file(3000, 8);
    for(int attempt = 1; attempt <= 3; attempt++) {
        ASSERT_TRUE(transfer(host, file).sender_done) << attempt;
        EXPECT_TRUE(host.wait_for(attempt < 3 ? kInstallFailure : kInstallSuccess, 3 * kSecond)) << attempt;
        // Each attempt ends with a reset, so the next transfer walks the menu from the start in a
        // new session.
        host.reset_co_processor(false);
    }
    EXPECT_EQ(host.model().boot_loader_sessions(), 3u);
    EXPECT_EQ(host.model().installs_failed(), 2u);
    ASSERT_NE(host.model().radio_stack_image(), nullptr);
    EXPECT_TRUE(*host.model().radio_stack_image() == file);
}

} // namespace
} // namespace sim::siwx917
