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
    uint8_t maxl = 94;      // longest short packet we accept: its length field (sequence to check)
    uint16_t maxlx = 9024;  // longest extended packet we accept: its length field (data and check)
    uint8_t timeout_s = 10; // what we ask the sender to wait for us
};

// One packet as it came off the line.
struct KermitFrame {
    uint8_t seq = 0;
    uint8_t type = 0;
    Bytes data;
    bool valid = false;         // every framing rule kept
    const char* fault = nullptr; // the rule broken, when not valid
};

// Reassembles packets from single bytes. A mark restarts the packet, as Kermit resynchronises. A
// packet that breaks a rule before its end is given up at once (returned invalid) and the rest of
// it ignored up to the next mark, since its length can no longer be trusted.
class KermitFramer {
public:
    explicit KermitFramer(KermitReceiverLimits limits) : limits_(limits) {}
    void reset();
    // Extended packets are taken only once both sides' Send-Init offered them.
    void set_long_packets(bool agreed) { long_packets_ = agreed; }
    std::optional<KermitFrame> push(uint8_t byte);

private:
    enum class State { Mark, Len, Seq, Type, Lx1, Lx2, HeaderCheck, Data, Check, End };
    std::optional<KermitFrame> refuse(const char* fault);

    KermitReceiverLimits limits_;
    State state_ = State::Mark;
    Bytes raw_; // everything after the mark, for the checks
    KermitFrame frame_;
    size_t data_left_ = 0;
    bool extended_ = false;
    bool long_packets_ = false;
};

enum class KermitReceiverEvent { None, Answered, FileComplete, TransferComplete, Aborted };

// What the receiver makes of one complete packet: the answer to transmit and what happened.
struct KermitReceiverStep {
    KermitReceiverEvent event = KermitReceiverEvent::None;
    uint8_t packet_type = 0;
    uint8_t packet_seq = 0;
    Bytes answer;
    size_t stored = 0;           // file bytes this packet added, to be written before its answer
    const char* fault = nullptr; // why the packet was refused, when it was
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
    static bool offers_long_packets(const Bytes& init);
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
