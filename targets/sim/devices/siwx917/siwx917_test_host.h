#pragma once
// The MCU's end of USART2 and of the reset and boot-select lines, for tests and benchmarks of the
// SiWx917 model without the simulator: a small virtual-time event queue, a host transmitter at its
// own baud rate, a receiver that misreads frames sent at another rate, and the Kermit sender.
#include "siwx917_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sim::siwx917::testing {

// Stands in for sim::schedule_at / sim::cancel: events at the same time run in the order made.
class EventQueue {
public:
    uint64_t now() const { return now_; }
    uint64_t schedule_at(uint64_t at_ns, std::function<void()> fn);
    void cancel(uint64_t id);
    // Runs the next event (time jumps to it); false when nothing is due before `limit_ns`.
    bool run_one(uint64_t limit_ns);
    // Runs every event up to `at_ns`, then stands at `at_ns`.
    void run_until(uint64_t at_ns);
    bool idle() const { return events_.empty(); }

private:
    uint64_t now_ = 0;
    uint64_t next_id_ = 1;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> events_; // (time, id)
};

// What a UART receiving at `rx_baud` reads from one 8N1 frame sent at `tx_baud`: the line is sampled
// in the middle of each receive bit period from the falling start edge. Rates within 3 % read the
// byte as sent. Empty when the receiver sees no start bit.
std::optional<uint8_t> uart_line_read(uint8_t byte, uint32_t tx_baud, uint32_t rx_baud);

struct KermitOutcome {
    bool sender_done = false;   // the sender saw its last ACK
    bool sender_failed = false; // a feed call returned false
    bool stalled = false;       // nothing more happened on the line
    std::string log;            // the sender's log lines
};

class TestHost {
public:
    explicit TestHost(Config config = {});

    EventQueue& clock() { return clock_; }
    Model& model() { return model_; }

    uint32_t host_baud() const { return host_baud_; }
    void set_host_baud(uint32_t baud) { host_baud_ = baud; }

    // Queues bytes on the MCU's transmitter; each reaches the model one byte time after the last.
    void send(const Bytes& bytes);
    void send(char c) { send(Bytes{uint8_t(c)}); }
    const Bytes& sent() const { return sent_; }
    uint64_t wire_bytes_sent() const { return sent_total_; }

    // Everything the MCU read on its RX since the last match of wait_for (or since start).
    const std::string& pending_text() const { return pending_; }
    const std::string& all_text() const { return all_; }
    // The time the most recent byte arrived, and the first byte after the last clear.
    uint64_t last_rx_ns() const { return last_rx_ns_; }
    void clear_text() { pending_.clear(); }

    // Part of the MCU's reset of the co-processor (both lines high, boot-select low if asked, reset
    // low 20 ms, released, 150 ms more into the boot loader, then both lines let go to their pull-ups).
    void reset_co_processor(bool into_boot_loader);

    // Runs until `text` has arrived since the last match; then drops all text collected, as the
    // session does. False when `timeout_ns` of virtual time passes first.
    bool wait_for(const std::string& text, uint64_t timeout_ns = 3 * kSecond);
    // Runs until the line has been silent and no event is due for `quiet_ns`.
    void run_quiet(uint64_t quiet_ns);

    // The MCU's answers from reset to the Kermit prompt, at the given baud choice. Sends one leader
    // 'U' at the new rate and one more for every chunk until the rate change is confirmed.
    bool walk_menu(ImageType type, char baud_choice, uint32_t baud, uint8_t slot_char);
    // Sends `file` with the image's Kermit sender; returns when it is done, failed or stuck.
    KermitOutcome send_file(const Bytes& file, uint64_t stall_ns = 3 * kSecond);

private:
    void on_model_byte(uint8_t byte, uint32_t baud);

    EventQueue clock_;
    Model model_;
    uint32_t host_baud_;
    uint64_t host_tx_free_ns_ = 0;
    Bytes sent_;
    uint64_t sent_total_ = 0;
    std::string pending_;
    std::string all_;
    uint64_t last_rx_ns_ = 0;
    std::function<void(uint8_t)> byte_sink_;
};

} // namespace sim::siwx917::testing
