// Receiving side of Kermit as the SiWx917 boot loader runs it: type-1 checks, control prefixing,
// long packets once agreed, duplicate re-acknowledgement; never 8-bit prefixing or repeat counts.
// The rules it holds a sender to are listed in README.md beside this file.
#include "siwx917_kermit_rx.h"

namespace sim::siwx917 {

namespace {
constexpr uint8_t kMark = 0x01;
constexpr uint8_t kEol = 0x0D;

// Kermit's printable encoding of small numbers: tochar(0) is a space, and unchar undoes it modulo
// 256.
uint8_t tochar(uint32_t x) {
    return uint8_t(x + 32);
}
uint32_t unchar(uint8_t x) {
    return uint32_t(uint8_t(x - 32));
}
} // namespace

// The type-1 check adds bits 6 and 7 of the sum back in and keeps six bits. Bytes summing to 200
// give (200 + 3) & 63 = 11, which is sent as tochar(11).
uint8_t kermit_check1(const uint8_t* data, size_t length) {
    uint32_t s = 0;
    for(size_t i = 0; i < length; i++) s += data[i];
    return tochar((s + ((s >> 6) & 3)) & 63);
}

namespace {
// Characters that may stand in a length, sequence or type field: tochar(0) to tochar(94).
bool printable(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}
// C0 controls, DEL and C1 controls never travel bare inside a packet: the sender prefixes them.
bool control(uint8_t b) {
    // The mask test catches 0x00 to 0x1F and 0x80 to 0x9F; DEL is checked separately.
    return (b & 0x60) == 0 || b == 0x7F;
}
} // namespace

void KermitFramer::reset() {
    state_ = State::Mark;
    raw_.clear();
    frame_ = {};
    // Long packets stay off until the receiver's handling of S turns them on again.
    long_packets_ = false;
}

// Returns the partly filled frame marked invalid, so the receiver answers it with a NAK, and goes
// back to waiting for a mark.
std::optional<KermitFrame> KermitFramer::refuse(const char* fault) {
    state_ = State::Mark;
    frame_.valid = false;
    frame_.fault = fault;
    return frame_;
}

std::optional<KermitFrame> KermitFramer::push(uint8_t b) {
    // A mark anywhere restarts framing and discards any packet in progress.
    if(b == kMark) {
        raw_.clear();
        frame_ = {};
        state_ = State::Len;
        return std::nullopt;
    }
    // The checks cover everything after the mark up to the check character in question.
    bool checked = state_ != State::Mark && state_ != State::HeaderCheck && state_ != State::Check &&
                   state_ != State::End;
    // Check characters and the end byte stay out of raw_. The header check is appended by hand
    // once it is verified, so the block check covers it.
    if(checked) raw_.push_back(b);
    switch(state_) {
    case State::Mark:
        return std::nullopt;
    case State::Len:
        // tochar(0) announces an extended header. Otherwise the length counts seq, type and check,
        // so it is at least 3; tochar(10) leaves 7 data bytes.
        if(b == tochar(0)) {
            if(!long_packets_) return refuse("extended packet without long packets agreed");
            extended_ = true;
        } else if(b < tochar(3) || b > tochar(94)) {
            return refuse("length character out of range");
        } else if(unchar(b) > limits_.maxl) {
            return refuse("length above the announced maximum");
        } else {
            extended_ = false;
            data_left_ = unchar(b) - 3;
        }
        state_ = State::Seq;
        return std::nullopt;
    case State::Seq:
        if(b < tochar(0) || b > tochar(63)) return refuse("sequence character out of range");
        frame_.seq = uint8_t(unchar(b));
        state_ = State::Type;
        return std::nullopt;
    case State::Type:
        if(!printable(b)) return refuse("type character out of range");
        frame_.type = b;
        // A normal packet of length 3 carries no data and goes straight to its check.
        state_ = extended_ ? State::Lx1 : (data_left_ ? State::Data : State::Check);
        return std::nullopt;
    case State::Lx1:
    case State::Lx2:
        if(!printable(b)) return refuse("extended length character out of range");
        state_ = state_ == State::Lx1 ? State::Lx2 : State::HeaderCheck;
        return std::nullopt;
    case State::HeaderCheck: {
        if(b != kermit_check1(raw_.data(), raw_.size())) return refuse("header check mismatch");
        raw_.push_back(b);
        // raw_ holds length, seq, type, both extended digits and the header check, so indexes 3
        // and 4 are base-95 digits. tochar(1) and tochar(5) give 100, of which 99 are data.
        uint32_t total = unchar(raw_[3]) * 95 + unchar(raw_[4]);
        if(total < 1) return refuse("extended length without a check byte");
        if(total > limits_.maxlx) return refuse("extended length above the announced maximum");
        data_left_ = total - 1;
        state_ = data_left_ ? State::Data : State::Check;
        return std::nullopt;
    }
    case State::Data:
        // Control characters must arrive prefixed, so a bare one refuses the packet.
        if(control(b)) return refuse("unprefixed control character in the data");
        frame_.data.push_back(b);
        if(--data_left_ == 0) state_ = State::Check;
        return std::nullopt;
    case State::Check:
        // A bad block check is only noted here. Reading on to the end of line keeps the framer in
        // step, and the frame is returned invalid there.
        if(b != kermit_check1(raw_.data(), raw_.size())) {
            frame_.fault = "block check mismatch";
        }
        state_ = State::End;
        return std::nullopt;
    case State::End:
        // A frame is handed out only at the end byte. A packet whose end is lost stays pending
        // until the next mark restarts framing.
        if(b != kEol && !frame_.fault) frame_.fault = "no end of line after the check";
        frame_.valid = frame_.fault == nullptr;
        state_ = State::Mark;
        return frame_;
    }
    return std::nullopt;
}

void KermitReceiver::reset() {
    framer_.reset();
    phase_ = Phase::Init;
    expected_seq_ = 0;
    // '#' is the control prefix until an S packet names another one.
    qctl_ = '#';
    last_answer_.clear();
    file_.clear();
    file_name_.clear();
    packets_ = 0;
}

// The check covers everything after the mark, just as the framer checks it.
Bytes KermitReceiver::make_packet(uint8_t seq, uint8_t type, const Bytes& data) {
    Bytes packet;
    packet.reserve(data.size() + 6);
    packet.push_back(kMark);
    packet.push_back(tochar(uint32_t(data.size()) + 3));
    packet.push_back(tochar(seq & 63));
    packet.push_back(type);
    for(uint8_t b : data) packet.push_back(b);
    packet.push_back(kermit_check1(packet.data() + 1, packet.size() - 1));
    packet.push_back(kEol);
    return packet;
}

// The reply to S: MAXL, timeout, end of line and the '#' prefix, then the capability field with
// the long-packet bit, and the long maximum as two base-95 digits. A maxlx of 1000 becomes
// tochar(10), tochar(50).
Bytes KermitReceiver::init_params() const {
    return {tochar(limits_.maxl), tochar(limits_.timeout_s), tochar(0), 0x40, tochar(kEol), '#', 'Y', '1', ' ',
            tochar(2), tochar(0), tochar(limits_.maxlx / 95), tochar(limits_.maxlx % 95)};
}

bool KermitReceiver::offers_long_packets(const Bytes& init) {
    // CAPAS is the tenth field; the long-packet bit has the value 2. Absent fields offer nothing.
    constexpr size_t kCapas = 9;
    return init.size() > kCapas && (unchar(init[kCapas]) & 2) != 0;
}

// After the prefix, a character whose low seven bits are 0x3F or 0x40 to 0x5F is flipped by 64, so
// #M gives carriage return. Any other character, including the prefix itself, is taken literally.
bool KermitReceiver::decode(const Bytes& data, Bytes& out) const {
    for(size_t i = 0; i < data.size(); i++) {
        uint8_t c = data[i];
        if(c != qctl_) {
            out.push_back(c);
            continue;
        }
        if(++i == data.size()) return false; // a prefix with nothing after it
        uint8_t x = data[i];
        uint8_t low = x & 0x7F;
        out.push_back((low >= 0x40 && low <= 0x5F) || low == 0x3F ? uint8_t(x ^ 64) : x);
    }
    return true;
}

std::optional<KermitReceiverStep> KermitReceiver::push(uint8_t byte) {
    std::optional<KermitFrame> frame = framer_.push(byte);
    if(!frame) return std::nullopt;
    // Counts every completed frame, valid or not.
    packets_++;
    return answer(*frame);
}

KermitReceiverStep KermitReceiver::answer(const KermitFrame& frame) {
    KermitReceiverStep step;
    step.packet_type = frame.type;
    step.packet_seq = frame.seq;
    step.event = KermitReceiverEvent::Answered;
    // NAKs carry the sequence number the receiver wants, not the one it received.
    auto nak = [&] { step.answer = make_packet(expected_seq_, 'N', {}); };
    if(!frame.valid) {
        step.fault = frame.fault;
        nak();
        return step;
    }
    if(frame.seq != expected_seq_) {
        // A repeat of the previous packet gets the stored answer again, so a lost ACK does not
        // stall the sender. When 0 is expected, the previous number is 63.
        if(frame.seq == (expected_seq_ + 63) % 64 && !last_answer_.empty()) {
            step.answer = last_answer_; // the sender missed our answer
        } else {
            nak();
        }
        return step;
    }
    Bytes ack_data;
    switch(frame.type) {
    case 'S':
        // The sixth init field is the sender's control prefix, which later F and D data are
        // decoded with.
        if(frame.data.size() > 5) qctl_ = frame.data[5];
        framer_.set_long_packets(offers_long_packets(frame.data));
        ack_data = init_params();
        phase_ = Phase::FileHeader;
        break;
    case 'F': {
        Bytes name;
        // An F packet is accepted before the first file or after a Z, never in the middle of a
        // file.
        if((phase_ != Phase::FileHeader && phase_ != Phase::Break) || !decode(frame.data, name)) {
            nak();
            return step;
        }
        file_name_.assign(name.begin(), name.end());
        file_.clear();
        phase_ = Phase::Data;
        break;
    }
    case 'D': {
        size_t before = file_.size();
        if(phase_ != Phase::Data || !decode(frame.data, file_)) {
            // A D packet that fails to decode is rolled back, so a resent copy does not duplicate
            // bytes.
            file_.resize(before);
            nak();
            return step;
        }
        step.stored = file_.size() - before;
        break;
    }
    case 'Z':
        if(phase_ != Phase::Data) {
            nak();
            return step;
        }
        step.event = KermitReceiverEvent::FileComplete;
        phase_ = Phase::Break;
        break;
    case 'B':
        // B is accepted after a Z or straight after S. It ends the session and returns to waiting
        // for S.
        if(phase_ != Phase::Break && phase_ != Phase::FileHeader) {
            nak();
            return step;
        }
        step.event = KermitReceiverEvent::TransferComplete;
        phase_ = Phase::Init;
        break;
    case 'E':
        // An error packet from the sender ends the transfer and gets no answer.
        step.event = KermitReceiverEvent::Aborted;
        return step;
    default: {
        static const char kText[] = "Unknown packet type";
        // An unknown type is answered with an error packet whose text leaves out the terminating
        // NUL, and the transfer is aborted.
        step.answer = make_packet(frame.seq, 'E', Bytes(kText, kText + sizeof(kText) - 1));
        step.event = KermitReceiverEvent::Aborted;
        return step;
    }
    }
    // Only accepted packets advance the expected sequence and replace the answer stored for
    // duplicates.
    step.answer = make_packet(frame.seq, 'Y', ack_data);
    last_answer_ = step.answer;
    expected_seq_ = (frame.seq + 1) % 64;
    return step;
}

} // namespace sim::siwx917
