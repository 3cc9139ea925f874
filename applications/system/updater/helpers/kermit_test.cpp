/*
 * Tests of the Kermit sender against a receiver written out by hand. The fixture serves file bytes
 * from a vector, records every packet the sender pushes, and captures the log so error paths can
 * be checked by message. Most tests follow one order: negotiate() calls kermit_start and feeds a
 * hand-built Send-Init answer, then each ack_last() answers the packet just sent, which moves the
 * sender one step through file name, data, EOF and break. Parameterised suites cover byte
 * encoding, worst-case packet sizing and framing errors, and death tests cover the size checks in
 * packet creation.
 */
#include "kermit.h"
#include "log_capture.h"

#include "tavo/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The receiver's side, written out by hand: a short packet with a type-1 check.
Bytes answer(uint8_t seq, char type, const Bytes& data = {}) {
    // The length character counts sequence, type, data and check, so an empty answer gets '#' (3 +
    // 32).
    Bytes packet = {0x01, uint8_t(data.size() + 3 + 32), uint8_t(seq + 32), uint8_t(type)};
    packet.insert(packet.end(), data.begin(), data.end());
    // The type-1 check sums from the length character onwards, leaving out the mark, and folds
    // bits 6–7 into the low six. For answer(0, 'Y'): '#' + ' ' + 'Y' = 156, plus (156 >> 6) & 3 =
    // 2 gives 158, and 158 & 63 = 30 goes on the line as '>'.
    uint32_t s = 0;
    for(size_t i = 1; i < packet.size(); i++) s += packet[i];
    packet.push_back(uint8_t(((s + ((s >> 6) & 3)) & 63) + 32));
    packet.push_back(0x0D);
    return packet;
}

// Receiver parameters: max short length, extended length.
Bytes params(uint8_t maxl, uint32_t maxlx) {
    // Fields follow kermit_init_packet_t's order, and the extended limit is split in base 95 into
    // its last two characters: 9024 becomes 94 and 94, written as '~' '~'.
    return {uint8_t(maxl + 32), '"', ' ', '@', '-', '#', 'Y', '1', ' ', '"', ' ', uint8_t(maxlx / 95 + 32),
            uint8_t(maxlx % 95 + 32)};
}

class KermitSender : public ::testing::Test {
protected:
    void SetUp() override {
        tavo_log_init();
        tavo_log_add_handler(log_capture(&log_));
        // The fixture itself is the I/O context, so the static callbacks can reach the file, the
        // recorded packets and the send_short_ switch.
        kermit_ = kermit_alloc(&io_, this);
    }
    void TearDown() override {
        kermit_free(kermit_);
        tavo_log_remove_handler(log_capture(&log_));
    }

    static int32_t read(void* context, uint8_t* buffer, uint32_t length) {
        auto* self = static_cast<KermitSender*>(context);
        // Recording each requested length lets the data-limit test check how many file bytes a
        // data packet asks for. A read past the end returns 0.
        self->read_sizes_.push_back(length);
        uint32_t n = std::min<uint32_t>(length, uint32_t(self->file_.size() - self->file_pos_));
        std::copy_n(self->file_.begin() + long(self->file_pos_), n, buffer);
        self->file_pos_ += n;
        return int32_t(n);
    }
    static int32_t send(void* context, const uint8_t* data, uint32_t length) {
        auto* self = static_cast<KermitSender*>(context);
        self->sent_.emplace_back(data, data + length);
        // One byte short of the requested length is enough for the sender to treat the send as
        // failed.
        return self->send_short_ ? int32_t(length) - 1 : int32_t(length);
    }

    bool feed(const Bytes& data) { return kermit_feed_serial_data(kermit_, data.data(), data.size()); }
    bool logged(const char* level, const std::string& text) const {
        // Matches one captured line exactly, including the level, tag, colour-reset sequence and
        // CRLF, so a change in the log format breaks every logged() check.
        return log_.find(std::string("[") + level + "][Kermit] \x1b[0m" + text + "\r\n") != std::string::npos;
    }
    char last_type() const { return char(sent_.back()[3]); }
    uint8_t last_seq() const { return uint8_t(sent_.back()[2] - 32); }
    // Decoded view of the data field of the last packet sent (short or extended).
    Bytes last_data() const {
        const Bytes& p = sent_.back();
        // An extended packet has a blank length character and a 7-byte header, while a short one
        // has 4 bytes; the check byte and end of line are the last two.
        size_t start = p[1] == ' ' ? 7 : 4;
        return Bytes(p.begin() + long(start), p.end() - 2);
    }
    // Through Send-Init and the file-name packet, with the receiver's limits.
    void negotiate(uint8_t maxl = 94, uint32_t maxlx = 9024) {
        ASSERT_TRUE(kermit_start(kermit_, 2));
        ASSERT_TRUE(feed(answer(0, 'Y', params(maxl, maxlx))));
        ASSERT_EQ(last_type(), 'F');
        ASSERT_EQ(last_data(), bytes("FIRMWA.RPS"));
    }
    // Answering with the last packet's own sequence number is what the sender accepts as an
    // acknowledgement.
    bool ack_last() { return feed(answer(last_seq(), 'Y')); }

    kermit_io_t io_ = {read, send};
    kermit_t* kermit_ = nullptr;
    std::string log_;
    Bytes file_;
    size_t file_pos_ = 0;
    std::vector<uint32_t> read_sizes_;
    std::vector<Bytes> sent_;
    bool send_short_ = false;
};

TEST_F(KermitSender, SendInitForTwoSecondTimeoutIsTheNineteenDocumentedBytes) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    ASSERT_EQ(sent_.size(), 1u);
    // 19 bytes: mark, length '0' (13 parameters + 3), sequence 0, type, thirteen parameters, check
    // and end of line.
    Bytes expected = {0x01, '0', ' ', 'S', 0x7E, 0x22, 0x20, 0x40, 0x2D, 0x23,
                      0x4E, 0x31, 0x20, 0x22, 0x20, 0x7E, 0x7E, '3', 0x0D};
    EXPECT_EQ(sent_[0], expected);
    EXPECT_EQ(kermit_get_file_transfer_state(kermit_), KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS);
}

struct EncodingCase {
    uint8_t byte;
    Bytes encoded;
};

class KermitEncoding : public KermitSender, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(KermitEncoding, FileByteIsPrefixedOnlyWhenItIsAControlOrThePrefix) {
    file_ = {GetParam().byte};
    negotiate();
    ASSERT_TRUE(ack_last());
    ASSERT_EQ(last_type(), 'D');
    EXPECT_EQ(last_data(), GetParam().encoded);
}

// Controls, DEL and their high-bit twins are prefixed by XOR 64 with the high bit kept, so 0x8D
// becomes '#' 0xCD; the prefix '#' is doubled, and 0x20, 0xA0 and 0xFF pass unchanged.
INSTANTIATE_TEST_SUITE_P(Bytes, KermitEncoding,
                         ::testing::Values(EncodingCase{0x0D, {'#', 'M'}}, EncodingCase{0x23, {'#', '#'}},
                                           EncodingCase{0x8D, {'#', 0xCD}}, EncodingCase{0xFF, {0xFF}},
                                           EncodingCase{0x00, {'#', '@'}}, EncodingCase{0x1F, {'#', '_'}},
                                           EncodingCase{0x7F, {'#', '?'}}, EncodingCase{0x9F, {'#', 0xDF}},
                                           EncodingCase{0x80, {'#', 0xC0}}, EncodingCase{0x20, {' '}},
                                           EncodingCase{0xA0, {0xA0}}, EncodingCase{'A', {'A'}}));

TEST_F(KermitSender, DataPacketIsExtendedWithCheckedHeaderAndLengthCountingTheCheckByte) {
    file_.assign(200, 'x');
    negotiate();
    ASSERT_TRUE(ack_last());
    const Bytes& p = sent_.back();
    ASSERT_EQ(p.size(), 7u + 200 + 2);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[1], ' ');
    EXPECT_EQ(p[2], ' ' + 2); // S was 0, F 1
    EXPECT_EQ(p[3], 'D');
    // 201 is 200 data bytes plus the check byte, written in base 95 as 2 and 11, each plus 32.
    EXPECT_EQ(p[4], 201 / 95 + 32);
    EXPECT_EQ(p[5], 201 % 95 + 32);
    // The header check covers the five bytes between the mark and itself.
    EXPECT_EQ(p[6], kermit_checksum(&p[1], 5));
    EXPECT_EQ(p[p.size() - 2], kermit_checksum(&p[1], p.size() - 3));
    EXPECT_EQ(p.back(), 0x0D);
}

TEST_F(KermitSender, EmptyFileSendsInitNameEofAndBreak) {
    negotiate();
    ASSERT_TRUE(ack_last());
    EXPECT_EQ(last_type(), 'Z');
    // The EOF packet is expected straight after the file-name answer, because the first read
    // returns 0.
    EXPECT_TRUE(logged("I", "EOF packet"));
    ASSERT_TRUE(ack_last());
    EXPECT_EQ(last_type(), 'B');
    EXPECT_TRUE(kermit_is_active(kermit_));
    ASSERT_TRUE(ack_last());
    EXPECT_FALSE(kermit_is_active(kermit_));
    EXPECT_TRUE(logged("I", "File transfer done"));
    std::string types;
    for(const Bytes& p : sent_) types += char(p[3]);
    EXPECT_EQ(types, "SFZB");
    EXPECT_TRUE(sent_[2][1] == '#' && sent_[3][1] == '#'); // short, no data
}

struct LimitCase {
    uint32_t maxlx; // the receiver's extended limit
    uint32_t chunk; // file bytes a data packet reads
};

class KermitDataLimit : public KermitSender, public ::testing::WithParamInterface<LimitCase> {};

// Every file byte prefixed is the worst case: the length field (data plus check byte) must still be
// within the receiver's limit and written in printable characters, and so must the whole packet
// from its mark to its check byte, as some receivers count it.
TEST_P(KermitDataLimit, WorstCaseDataPacketFillsButNeverExceedsTheReceiversLimit) {
    const LimitCase& c = GetParam();
    // chunk is the limit less the 8-byte frame, halved because every 0x0D doubles. For 9024, (9024
    // − 8) / 2 = 4508; for 9023, (9023 − 8) / 2 = 4507, leaving one byte unused; for 10, 1. Two
    // full chunks and one extra byte make three data packets.
    file_.assign(2 * c.chunk + 1, 0x0D);
    negotiate(94, c.maxlx);
    uint32_t longest = 0;
    while(last_type() != 'Z') {
        ASSERT_TRUE(ack_last());
        if(last_type() != 'D') continue;
        const Bytes& p = sent_.back();
        ASSERT_EQ(p[1], ' ');
        for(size_t i : {4, 5}) {
            EXPECT_GE(p[i], 0x20) << i;
            EXPECT_LE(p[i], 0x7E) << i;
        }
        uint32_t length_field = uint32_t(p[4] - 32) * 95 + uint32_t(p[5] - 32);
        EXPECT_EQ(length_field, last_data().size() + 1);
        EXPECT_LE(length_field, c.maxlx);
        // p.size() − 1 counts from the mark to the check byte, which is the whole-packet reading
        // that some receivers use.
        EXPECT_LE(p.size() - 1, c.maxlx); // all but the end of line
        longest = std::max(longest, uint32_t(p.size() - 1));
    }
    // The bound is maxlx − 1 rather than maxlx because an odd room, such as 9015 for 9023, cannot
    // be filled by two-byte encodings.
    EXPECT_GE(longest, c.maxlx - 1); // and no smaller than it must be
    // Four reads of the same size are expected: three fill data packets, and the fourth returns 0
    // and leads to EOF.
    EXPECT_EQ(read_sizes_, (std::vector<uint32_t>{c.chunk, c.chunk, c.chunk, c.chunk}));
}

INSTANTIATE_TEST_SUITE_P(Limits, KermitDataLimit,
                         ::testing::Values(LimitCase{9024, 4508}, LimitCase{9023, 4507}, LimitCase{1000, 496},
                                           LimitCase{97, 44}, LimitCase{10, 1}));

TEST_F(KermitSender, FileNamePacketFitsTheSmallestShortLimitItsLengthFieldAllows) {
    // 13 is the smallest short limit whose file-name packet fits: ten characters plus sequence,
    // type and check.
    negotiate(13, 9024);
    EXPECT_EQ(sent_.back()[1] - 32, 13); // sequence, type, ten name characters, check
}

TEST_F(KermitSender, SequenceNumbersWrapAfterSixtyThree) {
    file_.assign(70 * 4, 'a');
    // A limit of 16 leaves 8 encoded bytes after the 8-byte frame, which holds four plain 'a'
    // bytes.
    negotiate(94, 16); // four file bytes a packet
    while(last_type() != 'B') ASSERT_TRUE(ack_last());
    ASSERT_TRUE(ack_last());
    EXPECT_FALSE(kermit_is_active(kermit_));
    // The count is Send-Init, the file name, 70 data packets, EOF and break.
    ASSERT_EQ(sent_.size(), 2u + 70 + 2);
    // Sequence numbers count packets modulo 64, starting with 0 at Send-Init.
    for(size_t i = 0; i < sent_.size(); i++) EXPECT_EQ(sent_[i][2] - 32, int(i % 64)) << i;
}

TEST_F(KermitSender, AnswerToAnyButTheLastPacketIsBrokenSequencing) {
    negotiate();
    // After negotiate the expected sequence is 1, so earlier, later and wrapped numbers are all
    // rejected.
    for(uint8_t seq : {0, 2, 63}) {
        EXPECT_FALSE(feed(answer(seq, 'Y')));
        EXPECT_TRUE(logged("E", "Broken sequencing"));
    }
    EXPECT_TRUE(ack_last()); // the parser is back at the mark after a processed packet
}

TEST_F(KermitSender, NakFailsTheTransfer) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    EXPECT_FALSE(feed(answer(0, 'N')));
    EXPECT_TRUE(logged("E", "NAK received"));
    // After a NAK the sender sends nothing further.
    EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(KermitSender, UnknownAnswerTypeFails) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    EXPECT_FALSE(feed(answer(0, 'E', bytes("oops"))));
    EXPECT_TRUE(logged("E", "Unsupported packet type: 'E' (45h)"));
}

TEST_F(KermitSender, InitAckWithNineBytesFailsAfterTheFileNameIsSent) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    // Nine parameter bytes instead of thirteen. The file name still goes out before the failure,
    // and the extended limit stays at its default.
    EXPECT_FALSE(feed(answer(0, 'Y', bytes("~* @-#Y1 "))));
    EXPECT_TRUE(logged("E", "Invalid ACK packet size: 9"));
    EXPECT_EQ(last_type(), 'F');
    EXPECT_EQ(kermit_get_max_ext_packet_length(kermit_), 9024u);
}

TEST_F(KermitSender, InitAckWithLimitsThePacketsCannotHonourFailsWithoutCrashing) {
    // Too short for the file-name packet, too short for one prefixed byte in a packet, not characters.
    for(const Bytes& bad :
        {params(9, 9024), params(12, 9024), params(94, 1), params(94, 9), Bytes(13, 0x00), Bytes(13, 0xFF)}) {
        // Each failure leaves the sender in the error state, so it is reset before every start.
        kermit_reset_state(kermit_);
        ASSERT_TRUE(kermit_start(kermit_, 2));
        EXPECT_FALSE(feed(answer(0, 'Y', bad)));
        EXPECT_EQ(last_type(), 'F');
        // A rejected answer leaves both limits at their defaults.
        EXPECT_EQ(kermit_get_max_packet_length(kermit_), 94u);
        EXPECT_EQ(kermit_get_max_ext_packet_length(kermit_), 9024u);
    }
}

TEST_F(KermitSender, AckInAStateThatSentNothingIsRejected) {
    // Before start the sequence counter is 0, so an answer numbered 63 passes the order check.
    EXPECT_FALSE(feed(answer(63, 'Y')));
    EXPECT_TRUE(logged("E", "Invalid state for ACK packet: 0"));
}

TEST_F(KermitSender, NoiseBetweenPacketsIsIgnored) {
    negotiate();
    // The noise contains a CR but no mark byte, so the parser skips all of it while waiting for
    // 0x01.
    Bytes noisy = bytes("\r\nnoise \x7f\xff");
    Bytes ack = answer(last_seq(), 'Y');
    noisy.insert(noisy.end(), ack.begin(), ack.end());
    EXPECT_TRUE(feed(noisy));
    EXPECT_EQ(last_type(), 'Z');
}

struct FramingCase {
    const char* name;
    Bytes input;
    const char* error;
};

class KermitFraming : public KermitSender, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(KermitFraming, FramingErrorFailsEveryByteUntilReset) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    EXPECT_FALSE(feed(GetParam().input));
    // An empty error string means the case checks only that the feed fails, not any message.
    if(GetParam().error[0]) {
        EXPECT_TRUE(logged("E", GetParam().error)) << log_;
    }
    Bytes good = answer(0, 'Y', params(94, 9024));
    // Once in the error state, every byte fails, including those of a valid answer, and nothing
    // further is sent.
    for(uint8_t b : good) {
        EXPECT_FALSE(feed({b}));
    }
    EXPECT_TRUE(logged("E", "Error state"));
    EXPECT_TRUE(logged("E", "Invalid state: 0"));
    EXPECT_EQ(sent_.size(), 1u);
    // Only a reset followed by a new start leaves the error state.
    kermit_reset_state(kermit_);
    ASSERT_TRUE(kermit_start(kermit_, 2));
    EXPECT_TRUE(feed(good));
    EXPECT_EQ(last_type(), 'F');
}

// Length characters decode by subtracting 32: '~' + 1 gives 95, a blank gives 0 because extended
// answers are refused, and 0x05 wraps to 229 in a byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, KermitFraming,
    ::testing::Values(FramingCase{"BadEnd", {0x01, '#', ' ', 'Y', '9', 'X'}, "Invalid end of packet"},
                      FramingCase{"Long", {0x01, '~' + 1}, "Invalid packet length: 95 > 94"},
                      FramingCase{"Short", {0x01, '"'}, "Invalid packet length: 2 < 3"},
                      FramingCase{"Extended", {0x01, ' '}, "Invalid packet length: 0 < 3"},
                      FramingCase{"ControlLength", {0x01, 0x05}, "Invalid packet length: 229 > 94"},
                      FramingCase{"EndInsideData", {0x01, '(', ' ', 'Y', 'a', 0x0D}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KermitSender, ShortSendFailsTheStep) {
    send_short_ = true;
    EXPECT_FALSE(kermit_start(kermit_, 2));
}

TEST_F(KermitSender, ResetMidPacketDropsItAndStartsOver) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    Bytes ack = answer(0, 'Y', params(94, 9024));
    // Eight bytes stop the parser partway through the parameters, so the reset must drop a partly
    // received packet.
    ASSERT_TRUE(feed(Bytes(ack.begin(), ack.begin() + 8)));
    kermit_reset_state(kermit_);
    // Clearing the recorded packets makes last_type() refer only to the second run.
    sent_.clear();
    ASSERT_TRUE(kermit_start(kermit_, 2));
    EXPECT_TRUE(feed(ack));
    EXPECT_EQ(last_type(), 'F');
}

using KermitSenderDeathTest = KermitSender;

TEST_F(KermitSenderDeathTest, StartingTwiceIsAProgrammingError) {
    ASSERT_TRUE(kermit_start(kermit_, 2));
    // The message is the text that tavo_check writes when it aborts.
    EXPECT_DEATH(kermit_start(kermit_, 2), "tavo_check failed");
}

TEST_F(KermitSenderDeathTest, PacketWhoseLengthFieldExceedsTheNegotiatedMaximumIsAProgrammingError) {
    // Short: 92 data bytes make a length field of 95 over the 94 allowed; extended: 9024 data bytes
    // and the check byte make 9025 over 9024.
    Bytes data(9024, 'a');
    EXPECT_DEATH(kermit_create_packet(kermit_, KERMIT_PACKET_TYPE_DATA, data.data(), 92), "tavo_check failed");
    EXPECT_DEATH(kermit_create_ext_packet(kermit_, KERMIT_PACKET_TYPE_DATA, data.data(), 9024), "tavo_check failed");
    // The largest sizes that fit pass and are freed: 91 + 3 = 94, and 9023 + 1 = 9024.
    kermit_packet_free(kermit_create_packet(kermit_, KERMIT_PACKET_TYPE_DATA, data.data(), 91));
    kermit_packet_free(kermit_create_ext_packet(kermit_, KERMIT_PACKET_TYPE_DATA, data.data(), 9023));
}

} // namespace
