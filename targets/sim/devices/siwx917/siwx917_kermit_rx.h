#pragma once
// The SiWx917 boot loader's Kermit receiver: splits the line into packets, checks them, answers
// with ACK or NAK and rebuilds the file. Knows nothing of time or of the menu around it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::siwx917 {

using Bytes = std::vector<uint8_t>;

struct KermitReceiverLimits {
    uint8_t maxl = 94;      // longest short-packet data we accept
    uint16_t maxlx = 9024;  // longest extended-packet data we accept
    uint8_t timeout_s = 10; // what we ask the sender to wait for us
};

// One packet as it came off the line.
struct KermitFrame {
    uint8_t seq = 0;
    uint8_t type = 0;
    Bytes data;
    bool valid = false; // check bytes, length limit and end-of-line all right
};

// Reassembles packets from single bytes. A mark restarts the packet, as Kermit resynchronises.
class KermitFramer {
public:
    explicit KermitFramer(KermitReceiverLimits limits) : limits_(limits) {}
    void reset();
    std::optional<KermitFrame> push(uint8_t byte);

private:
    enum class State { Mark, Len, Seq, Type, Lx1, Lx2, HeaderCheck, Data, Check, End };
    KermitReceiverLimits limits_;
    State state_ = State::Mark;
    Bytes raw_; // everything after the mark, for the checks
    KermitFrame frame_;
    size_t data_left_ = 0;
    bool extended_ = false;
    bool too_long_ = false;
};

enum class KermitReceiverEvent { None, Answered, FileComplete, TransferComplete, Aborted };

// What the receiver makes of one complete packet: the answer to transmit and what happened.
struct KermitReceiverStep {
    KermitReceiverEvent event = KermitReceiverEvent::None;
    uint8_t packet_type = 0;
    uint8_t packet_seq = 0;
    Bytes answer;
};

class KermitReceiver {
public:
    explicit KermitReceiver(KermitReceiverLimits limits) : limits_(limits), framer_(limits) {}
    void reset();
    // Returns a step when `byte` completed a packet.
    std::optional<KermitReceiverStep> push(uint8_t byte);

    const Bytes& file() const { return file_; }
    const std::string& file_name() const { return file_name_; }
    uint32_t packets() const { return packets_; }

    // Answer builders, also used to inject faults.
    static Bytes make_packet(uint8_t seq, uint8_t type, const Bytes& data);
    Bytes init_params() const;

private:
    enum class Phase { Init, FileHeader, Data, Break };
    KermitReceiverStep answer(const KermitFrame& frame);
    bool decode(const Bytes& data, Bytes& out) const;

    KermitReceiverLimits limits_;
    KermitFramer framer_;
    Phase phase_ = Phase::Init;
    uint8_t expected_seq_ = 0;
    uint8_t qctl_ = '#';
    Bytes last_answer_;
    Bytes file_;
    std::string file_name_;
    uint32_t packets_ = 0;
};

uint8_t kermit_check1(const uint8_t* data, size_t length);

} // namespace sim::siwx917
