#pragma once
// A USB-C power source with USB Power Delivery, at the message level: it advertises a Type-C current
// on its CC line, sends its Source_Capabilities after attach and after every hard reset, acknowledges
// each message with GoodCRC, accepts or rejects requests, signals PS_RDY once the new voltage is up,
// asks for the sink's capabilities when told to, and hard-resets a PPS contract nobody refreshes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using PdBytes = std::vector<uint8_t>;

// The port at the other end of the cable (the UCPD1 model, or a test).
class PdLine {
public:
    virtual ~PdLine() = default;
    // Type-C voltage states the sink sees on CC1 and CC2 (0 open, 1 default USB, 2 1.5 A, 3 3.0 A).
    virtual void pd_set_cc(uint8_t cc1, uint8_t cc2) = 0;
    // A SOP message (header and data objects) arrives at the sink.
    virtual void pd_deliver(const PdBytes& message) = 0;
    virtual void pd_deliver_hard_reset() = 0;
};

// The port on the source's side: what the sink's controller transmits arrives here.
class PdPartner {
public:
    virtual ~PdPartner() = default;
    virtual void on_message(const PdBytes& message) = 0;
    virtual void on_hard_reset() = 0;
};

struct PdSourceEnv {
    std::function<uint64_t()> now_ns;
    std::function<uint64_t(uint64_t delay_ns, std::function<void()>)> schedule_in; // returns an id
    std::function<void(uint64_t id)> cancel;
};

struct PdSourceConfig {
    std::vector<uint32_t> pdos;   // Source_Capabilities objects, in order
    uint8_t typec_level = 3;      // advertised current: 1 default, 2 1.5 A, 3 3.0 A
    uint8_t cc_line = 1;          // the plug's orientation
    uint8_t revision = 2;         // 1 = PD 2.0, 2 = PD 3.0
    bool pd_capable = true;       // a plain Type-C source never sends capabilities
    bool ask_sink_caps = false;   // send Get_Sink_Cap after the first explicit contract
    uint32_t hard_resets_on_request = 0; // answer this many requests with a hard reset (fault)
};

// One message seen on the wire, for tests and dumps.
struct PdTrace {
    uint64_t at_ns;
    bool from_source;
    std::string what; // "Source_Capabilities", "Request", "GoodCRC", "Hard_Reset", ...
    PdBytes bytes;
};

// Builders for the source's power data objects.
uint32_t pd_fixed_pdo(uint32_t mv, uint32_t ma);
uint32_t pd_pps_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma);

class UsbPdSourceModel : public PdPartner {
public:
    UsbPdSourceModel(PdSourceEnv env, PdSourceConfig config);
    void connect(PdLine* line) { line_ = line; }

    void attach();
    void detach();
    // From the sink's side of the line.
    void on_message(const PdBytes& message) override;
    void on_hard_reset() override;

    // The VBUS the source drives (mV) and the current it allows (mA) whenever the contract changes.
    std::function<void(uint32_t mv, uint32_t ma)> on_vbus;

    bool attached() const { return attached_; }
    uint32_t vbus_mv() const { return vbus_mv_; }
    uint32_t contract_ma() const { return contract_ma_; }
    uint8_t contract_position() const { return contract_position_; }
    const std::vector<uint32_t>& sink_caps() const { return sink_caps_; }
    const std::vector<PdTrace>& trace() const { return trace_; }
    unsigned requests() const { return requests_; }
    unsigned hard_resets_received() const { return hard_resets_received_; }
    unsigned hard_resets_sent() const { return hard_resets_sent_; }

    static constexpr uint64_t kSendCapsDelayNs = 150'000'000;   // after attach or hard reset
    static constexpr uint64_t kTransitionNs = 35'000'000;       // request accepted to PS_RDY
    static constexpr uint64_t kPpsTimeoutNs = 15'000'000'000ULL; // PPS contract without a request
    static constexpr unsigned kCapsCount = 50;

private:
    void send(uint8_t type, const std::vector<uint32_t>& objects, const std::string& what);
    void send_caps();
    void handle_request(uint32_t object);
    void set_vbus(uint32_t mv, uint32_t ma);
    void restart_protocol();
    void cancel_all();
    void record(bool from_source, const std::string& what, const PdBytes& bytes);
    uint64_t later(uint64_t delay, std::function<void()> fn);

    PdSourceEnv env_;
    PdSourceConfig config_;
    PdLine* line_ = nullptr;
    bool attached_ = false;
    bool caps_acked_ = false;
    unsigned caps_sent_ = 0;
    uint8_t msg_id_ = 0;
    uint32_t vbus_mv_ = 0;
    uint32_t contract_ma_ = 0;
    uint8_t contract_position_ = 0;
    bool contract_pps_ = false;
    bool asked_sink_caps_ = false;
    std::vector<uint32_t> sink_caps_;
    std::vector<PdTrace> trace_;
    std::vector<uint64_t> pending_;
    uint64_t pps_timer_ = 0;
    unsigned requests_ = 0;
    unsigned hard_resets_received_ = 0;
    unsigned hard_resets_sent_ = 0;
    unsigned hard_resets_to_send_ = 0;
};

} // namespace sim
