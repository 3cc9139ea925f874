// The boot loader's menu, baud change, lines and timing, driven byte by byte from the MCU's side.
#include "siwx917_model.h"
#include "siwx917_test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace sim::siwx917 {
namespace {

using testing::TestHost;

// Bytes as a string, embedded NULs included, so the 0x00 the host sends compares like any other
// character.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Answers from the MCU: 0x00, 'U', 'b', the rate, 'U', one or more 'U', type, slot.
void expect_answers(const Bytes& sent, char rate, char type, char slot) {
    // Eight bytes is the shortest such reply: NUL, 'U', 'b', rate key, 'U' at the new rate, one
    // more 'U', type and slot.
    std::string s = text(sent);
    ASSERT_GE(s.size(), 8u) << s;
    // The length argument is needed, because a literal starting with NUL would otherwise read as
    // empty.
    EXPECT_EQ(s.substr(0, 5), std::string("\0Ub", 3) + rate + "U");
    size_t leaders = s.find_first_not_of('U', 5);
    ASSERT_NE(leaders, std::string::npos);
    // Index 5 must still be 'U': at least one menu leader follows the one sent at the new rate.
    EXPECT_GE(leaders, 6u);
    EXPECT_EQ(s.substr(leaders), std::string(1, type) + slot);
}

// Choice '4' is 921600 in the model's table; the walk must end at that rate, in the Kermit
// receiver, after exactly one boot-loader session.
TEST(Siwx917Menu, RadioStackDialogueAtTheFastestRate) {
    TestHost host;
    ASSERT_TRUE(host.walk_menu(ImageType::RadioStack, '4', 921600, '0'));
    expect_answers(host.sent(), '4', 'B', '0');
    EXPECT_EQ(host.model().baud_rate(), 921600u);
    EXPECT_EQ(host.model().boot_loader_state(), BootLoaderState::KermitReceive);
    EXPECT_EQ(host.model().boot_loader_sessions(), 1u);
}

// Image key '4' selects the application, so only the M4 slot prompt may appear on the line.
TEST(Siwx917Menu, ApplicationDialogueAsksForTheM4Slot) {
    TestHost host;
    ASSERT_TRUE(host.walk_menu(ImageType::Application, '4', 921600, '1'));
    expect_answers(host.sent(), '4', '4', '1');
    EXPECT_NE(host.all_text().find(kPromptM4Slot), std::string::npos);
    EXPECT_EQ(host.all_text().find(kPromptWirelessSlot), std::string::npos);
}

// Slot 0 is below the application's range; the model prints the invalid text and returns to the
// menu, so the walk fails.
TEST(Siwx917Menu, ApplicationSlotZeroIsRefused) {
    TestHost host;
    ASSERT_FALSE(host.walk_menu(ImageType::Application, '4', 921600, '0'));
    EXPECT_NE(host.all_text().find("Invalid Image No"), std::string::npos);
    EXPECT_EQ(host.model().boot_loader_state(), BootLoaderState::Menu);
}

struct RateCase {
    char choice;
    uint32_t baud;
};

class Siwx917Rates : public ::testing::TestWithParam<RateCase> {};

// Each choice must leave the model at its rate once the walk has finished at the new rate.
TEST_P(Siwx917Rates, ChoiceSwitchesToItsRate) {
    TestHost host;
    ASSERT_TRUE(host.walk_menu(ImageType::RadioStack, GetParam().choice, GetParam().baud, '0'));
    EXPECT_EQ(host.model().baud_rate(), GetParam().baud);
}

// Mirrors kBaudChoices key for key, the boot rate included as choice '5'; a change to the model's
// table must be made here too.
INSTANTIATE_TEST_SUITE_P(Table, Siwx917Rates,
                         ::testing::Values(RateCase{'0', 9600}, RateCase{'1', 38400}, RateCase{'2', 230400},
                                           RateCase{'3', 460800}, RateCase{'4', 921600}, RateCase{'5', 115200}));

class Siwx917Line : public ::testing::Test {
protected:
    // Up to the rate list, at 115200.
    void to_rate_list() {
        // true brings the chip up in the boot loader; the firmware test below passes false and
        // expects Mode::Firmware.
        host_.reset_co_processor(true);
        // Whether this lands before the boot or in AwaitLeader, it gets no reply, since only 'U'
        // leaves AwaitLeader.
        host_.send(Bytes{0x00});
        ASSERT_TRUE(host_.wait_for(kPromptLeader));
        host_.send('U');
        ASSERT_TRUE(host_.wait_for(kMenuBaudLine));
        host_.send('b');
        ASSERT_TRUE(host_.wait_for(kBaudListLastLine));
    }
    TestHost host_;
};

TEST_F(Siwx917Line, NewRateIsConfirmedWithA0x55FrameThenTheText) {
    to_rate_list();
    host_.send('4');
    // The list has already left, so the model switched as soon as '4' arrived; the host follows
    // before sending the leader.
    host_.set_host_baud(921600);
    host_.send('U');
    uint64_t sent_at = host_.clock().now();
    host_.clear_text();
    while(host_.all_text().back() != 0x55 || host_.pending_text().empty()) ASSERT_TRUE(host_.clock().run_one(~0ull));
    // The 0x55 frame is read as 'U', since that is its character code.
    EXPECT_EQ(host_.pending_text(), "U");
    // '4' at 115200, then 'U' at 921600, then our 0x55 back at 921600.
    EXPECT_EQ(host_.last_rx_ns(), sent_at + byte_time_ns(115200) + 2 * byte_time_ns(921600));
    // byte_time_ns gives 86,806 ns at 115200 and 10,851 ns at 921600, so the 0x55 ends 108,508 ns
    // after sent_at; the 39-byte text then needs about 0.42 ms, well within 10 ms.
    EXPECT_TRUE(host_.wait_for(kBaudUpdated, 10 * kMs));
}

TEST_F(Siwx917Line, LeaderAtTheOldRateIsNotUnderstood) {
    to_rate_list();
    host_.send('4');
    host_.send('U'); // the MCU forgot to switch
    // A 'U' sent at 115200 is not read as 'U' at 921600 (see the line test below), so
    // AwaitRateLeader waits through all 3 s.
    EXPECT_FALSE(host_.wait_for(kBaudUpdated, 3 * kSecond));
    EXPECT_EQ(host_.model().boot_loader_state(), BootLoaderState::AwaitRateLeader);
}

TEST_F(Siwx917Line, BannerGoesOutAtTheBootRateAfterTheBootDelay) {
    uint64_t start = host_.clock().now();
    host_.reset_co_processor(true);
    ASSERT_TRUE(host_.wait_for(kPromptLeader));
    std::string banner = std::string("\r\n") + kPromptLeader + "\r\n";
    EXPECT_EQ(host_.all_text(), banner);
    // The banner is 13 bytes, so it ends 13 × 86,806 = 1,128,478 ns after the boot begins
    // printing.
    EXPECT_EQ(host_.last_rx_ns(), start + 20 * kMs + Config{}.boot_delay_ns + banner.size() * byte_time_ns(115200));
}

TEST_F(Siwx917Line, BootSelectHighRunsTheFirmwareWhichIgnoresTheLine) {
    // false keeps boot-select high, so boot() takes the firmware path and on_rx_byte drops the
    // 'U'.
    host_.reset_co_processor(false);
    host_.clock().run_until(host_.clock().now() + kSecond);
    host_.send('U');
    host_.run_quiet(kSecond);
    EXPECT_EQ(host_.model().mode(), Mode::Firmware);
    EXPECT_EQ(host_.model().firmware_boots(), 1u);
    EXPECT_EQ(host_.model().boot_loader_sessions(), 0u);
    EXPECT_TRUE(host_.all_text().empty());
}

TEST_F(Siwx917Line, BootSelectIsReadWhenTheChipBootsNotAtTheResetEdge) {
    Model& model = host_.model();
    // Driven on the model directly: reset goes low at 0 with boot-select low, is released at 20
    // ms, and boot-select rises at once, before boot() runs boot_delay_ns later, so the firmware
    // path is taken.
    model.set_boot_select_line(false, 0);
    model.set_reset_line(false, 0);
    host_.clock().run_until(20 * kMs);
    model.set_reset_line(true, host_.clock().now());
    model.set_boot_select_line(true, host_.clock().now()); // let go before the boot loader looked
    host_.run_quiet(kSecond);
    EXPECT_EQ(model.mode(), Mode::Firmware);
    EXPECT_TRUE(host_.all_text().empty());
}

TEST_F(Siwx917Line, ResetSilencesOutputAtOnceAndReturnsToTheBootRate) {
    ASSERT_TRUE(host_.walk_menu(ImageType::RadioStack, '4', 921600, '0'));
    host_.send('U');
    // Reset low cancels the transmit event and empties the queue, so not even a byte already in
    // flight reaches the host.
    host_.model().set_reset_line(false, host_.clock().now());
    size_t before = host_.all_text().size();
    host_.run_quiet(kSecond);
    EXPECT_EQ(host_.all_text().size(), before);
    EXPECT_EQ(host_.model().mode(), Mode::Reset);
    // The rate returns to the boot rate at the reset edge, not at the next boot.
    EXPECT_EQ(host_.model().baud_rate(), 115200u);
}

TEST_F(Siwx917Line, SilenceFaultStopsTheDialogue) {
    Config config;
    config.faults.silent_after_bytes = 3; // 0x00, 'U', then 'b' is never answered
    TestHost host(config);
    // Muting happens before 'b' is handled, so the rate list never starts.
    EXPECT_FALSE(host.walk_menu(ImageType::RadioStack, '4', 921600, '0'));
    EXPECT_EQ(host.all_text().find("5 115200"), std::string::npos);
}

TEST(Siwx917UartLine, MatchingRatesReadTheByteOtherRatesDoNot) {
    // About 0.22 % apart (921600 / 919540) still reads; an eightfold mismatch in either direction
    // does not.
    EXPECT_EQ(testing::uart_line_read('U', 921600, 919540), 'U'); // the STM32's nearest divider
    EXPECT_NE(testing::uart_line_read('U', 115200, 921600), 'U');
    EXPECT_NE(testing::uart_line_read('U', 921600, 115200), 'U');
    EXPECT_EQ(testing::uart_line_read(0xFF, 921600, 9600), std::nullopt); // no start bit seen
}

// The receiver on its own: what a real Kermit receiver does with damaged or repeated packets.
class Siwx917KermitReceiver : public ::testing::Test {
protected:
    // Feeds every byte and keeps the last completed step; each call here carries one packet.
    std::optional<KermitReceiverStep> push(const Bytes& bytes) {
        std::optional<KermitReceiverStep> step;
        for(uint8_t b : bytes) {
            auto s = rx_.push(b);
            if(s) step = s;
        }
        return step;
    }
    // The tenth parameter, '"', is the capability byte offering long packets, the same position
    // RuleCase::capas fills.
    Bytes init() { return KermitReceiver::make_packet(0, 'S', {'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'}); }
    KermitReceiver rx_{KermitReceiverLimits{}};
};

TEST_F(Siwx917KermitReceiver, AnswersInitWithItsThirteenParameters) {
    auto step = push(init());
    ASSERT_TRUE(step);
    EXPECT_EQ(step->answer, KermitReceiver::make_packet(0, 'Y', rx_.init_params()));
    EXPECT_EQ(rx_.init_params().size(), 13u);
}

// Flips a bit of the block check, the byte before the end character; nothing was accepted yet, so
// the NAK carries 0.
TEST_F(Siwx917KermitReceiver, DamagedCheckByteIsNakedWithTheExpectedNumber) {
    Bytes packet = init();
    packet[packet.size() - 2] ^= 1;
    auto step = push(packet);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->answer, KermitReceiver::make_packet(0, 'N', {}));
}

// A resent Send-Init, as after a lost ACK, must get an identical answer.
TEST_F(Siwx917KermitReceiver, RepeatedPacketGetsTheSameAnswerAgain) {
    auto first = push(init());
    auto again = push(init());
    ASSERT_TRUE(first && again);
    EXPECT_EQ(again->answer, first->answer);
}

TEST_F(Siwx917KermitReceiver, PacketLongerThanAdvertisedIsNaked) {
    push(init());
    push(KermitReceiver::make_packet(1, 'F', {'A'}));
    Bytes data(9025, 'x');
    // Length character ' ' marks an extended packet; 9026 counts 9025 data bytes and the check,
    // two more than the default maxlx of 9024, written as 95 × 95 + 1.
    Bytes packet = {0x01, ' ', '"', 'D', uint8_t(9026 / 95 + 32), uint8_t(9026 % 95 + 32)};
    packet.push_back(kermit_check1(&packet[1], 5));
    packet.insert(packet.end(), data.begin(), data.end());
    packet.push_back(kermit_check1(&packet[1], packet.size() - 1));
    packet.push_back(0x0D);
    auto step = push(packet);
    ASSERT_TRUE(step);
    // The NAK names 2, the number expected after Send-Init and the file header.
    EXPECT_EQ(step->answer, KermitReceiver::make_packet(2, 'N', {}));
}

// A long packet as written on the line, length characters given, header and block checks right.
Bytes long_packet(uint8_t seq_char, uint8_t lx1, uint8_t lx2, const Bytes& data) {
    // Mark, length ' ' (zero, so the extended header follows), sequence, type 'D' and the two
    // length characters, then a header check over the five bytes after the mark.
    Bytes packet = {0x01, ' ', seq_char, 'D', lx1, lx2};
    packet.push_back(kermit_check1(&packet[1], 5));
    packet.insert(packet.end(), data.begin(), data.end());
    // The block check covers everything after the mark, header check included; the end character
    // follows.
    packet.push_back(kermit_check1(&packet[1], packet.size() - 1));
    packet.push_back(0x0D);
    return packet;
}

Bytes long_packet(const Bytes& data) {
    // The extended length counts the check byte: 1000 data bytes give n = 1001, written as 10 + 32
    // and 51 + 32.
    uint32_t n = uint32_t(data.size()) + 1;
    return long_packet('"', uint8_t(n / 95 + 32), uint8_t(n % 95 + 32), data);
}

Bytes short_packet(uint8_t seq_char, const Bytes& data) {
    // Built with number 2, then given a raw sequence character, even one make_packet would not
    // produce, with the check recomputed over length through data.
    Bytes packet = KermitReceiver::make_packet(2, 'D', data);
    packet[2] = seq_char;
    packet[packet.size() - 2] = kermit_check1(&packet[1], packet.size() - 3);
    return packet;
}

struct RuleCase {
    const char* name;
    KermitReceiverLimits limits;
    uint8_t capas;   // what the sender's Send-Init offers: '"' long packets, ' ' nothing
    Bytes packet;    // the third packet, after Send-Init and the file name
    const char* fault; // the rule it breaks; none: it is taken and acknowledged
    Bytes stored;    // what an acknowledged packet added to the file
};

class Siwx917KermitRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Siwx917KermitRules, BrokenRuleIsNakedWithTheExpectedNumber) {
    const RuleCase& c = GetParam();
    KermitReceiver rx(c.limits);
    auto push = [&](const Bytes& bytes) {
        std::optional<KermitReceiverStep> step;
        for(uint8_t b : bytes) {
            if(auto s = rx.push(b)) step = s;
        }
        return step;
    };
    // The fixture's Send-Init, with only its capability byte taken from the case.
    auto init = push(KermitReceiver::make_packet(0, 'S', {'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', c.capas, ' ', '~', '~'}));
    ASSERT_TRUE(init && init->answer[3] == 'Y');
    auto name = push(KermitReceiver::make_packet(1, 'F', {'F', 'I', 'R', 'M', 'W', 'A', '.', 'R', 'P', 'S'}));
    ASSERT_TRUE(name && name->answer[3] == 'Y');
    auto step = push(c.packet);
    ASSERT_TRUE(step);
    // A refused packet must be NAKed with the expected number 2 and leave the file untouched.
    if(c.fault) {
        EXPECT_EQ(step->answer, KermitReceiver::make_packet(2, 'N', {}));
        ASSERT_NE(step->fault, nullptr);
        EXPECT_STREQ(step->fault, c.fault);
        EXPECT_TRUE(rx.file().empty());
        EXPECT_EQ(step->stored, 0u);
    } else {
        EXPECT_EQ(step->answer, KermitReceiver::make_packet(2, 'Y', {}));
        EXPECT_TRUE(rx.file() == c.stored);
        EXPECT_EQ(step->stored, c.stored.size());
    }
}

constexpr KermitReceiverLimits kDefaultLimits{};
// maxl 40 counts sequence, type, data and check: 37 data bytes fit, 38 do not.
constexpr KermitReceiverLimits kShortLimit40{40, 9024, 10};
// maxlx 1000 counts data and check: 999 data bytes fit, 1000 do not.
constexpr KermitReceiverLimits kLongLimit1000{94, 1000, 10};
// Spelled once because several cases expect this same fault text.
const char kControl[] = "unprefixed control character in the data";

// With '#' as control prefix, '#M' decodes to 0x0D, '#@' to 0x00, '#?' to 0x7F, '#' 0xC5 to 0x85
// and '##' to '#', while 0xA0 and 0xFF pass unprefixed; the bare controls are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Siwx917KermitRules,
    ::testing::Values(
        RuleCase{"BareCarriageReturn", kDefaultLimits, '"', long_packet({'a', 0x0D, 'b'}), kControl, {}},
        RuleCase{"BareNul", kDefaultLimits, '"', long_packet({0x00}), kControl, {}},
        RuleCase{"BareDel", kDefaultLimits, '"', short_packet('"', {0x7F}), kControl, {}},
        RuleCase{"BareC1", kDefaultLimits, '"', long_packet({0x85}), kControl, {}},
        // 66 is 2 modulo 64, the number expected next.
        RuleCase{"SequenceAboveSixtyThree", kDefaultLimits, '"', short_packet(66 + 32, {'a'}),
                 "sequence character out of range", {}},
        // 9025 written as 0x7F ' ': 9024 data bytes and the check.
        RuleCase{"LengthCharacterNotPrintable", kDefaultLimits, '"', long_packet('"', 0x7F, ' ', Bytes(9024, 'x')),
                 "extended length character out of range", {}},
        RuleCase{"ExtendedLengthAboveAnnounced", kLongLimit1000, '"', long_packet(Bytes(1000, 'x')),
                 "extended length above the announced maximum", {}},
        RuleCase{"ShortLengthAboveAnnounced", kShortLimit40, '"', short_packet('"', Bytes(38, 'x')),
                 "length above the announced maximum", {}},
        RuleCase{"LongPacketNeverAgreed", kDefaultLimits, ' ', long_packet({'a'}),
                 "extended packet without long packets agreed", {}},
        RuleCase{"DamagedBlockCheck", kDefaultLimits, '"',
                 [] {
                     // Flips a bit of the block check only; the header check still matches, so the
                     // block check is the rule broken.
                     Bytes p = long_packet({'a'});
                     p[p.size() - 2] ^= 1;
                     return p;
                 }(),
                 "block check mismatch", {}},
        RuleCase{"PrefixedControlsAndEightBitGraphics", kDefaultLimits, '"',
                 long_packet({'#', 'M', '#', '@', '#', '?', '#', 0xC5, '#', '#', 0xA0, 0xFF}), nullptr,
                 {0x0D, 0x00, 0x7F, 0x85, '#', 0xA0, 0xFF}},
        RuleCase{"ExtendedLengthAtTheAnnouncedMaximum", kLongLimit1000, '"', long_packet(Bytes(999, 'x')), nullptr,
                 Bytes(999, 'x')},
        RuleCase{"ShortLengthAtTheAnnouncedMaximum", kShortLimit40, '"', short_packet('"', Bytes(37, 'x')), nullptr,
                 Bytes(37, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sim::siwx917
