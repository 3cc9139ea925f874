// MCU side of the SiWx917 link for model tests and benchmarks.
#include "siwx917_test_host.h"
#include "log_capture.h"

#include "kermit.h"
#include "tavo/core/log.h"

#include <cmath>
#include <cstdlib>

namespace sim::siwx917::testing {

// Events are keyed by (time, id) and ids only increase, so events due at the same moment run in
// the order they were scheduled. A time already past is raised to now, so no event runs before the
// current time; the returned id is what cancel takes.
uint64_t EventQueue::schedule_at(uint64_t at_ns, std::function<void()> fn) {
    uint64_t id = next_id_++;
    events_.emplace(std::make_pair(std::max(at_ns, now_), id), std::move(fn));
    return id;
}

// The map is ordered by time rather than id, so finding an id is a linear scan; an unknown or
// already-run id does nothing.
void EventQueue::cancel(uint64_t id) {
    for(auto it = events_.begin(); it != events_.end(); ++it) {
        if(it->first.second == id) {
            events_.erase(it);
            return;
        }
    }
}

// Runs only the earliest event and only if it is due by limit_ns. The node is extracted and now_
// is set to its time before the callback runs, so the callback sees the correct time and can
// schedule or cancel other events.
bool EventQueue::run_one(uint64_t limit_ns) {
    if(events_.empty() || events_.begin()->first.first > limit_ns) return false;
    auto node = events_.extract(events_.begin());
    now_ = node.key().first;
    node.mapped()();
    return true;
}

// Events scheduled by callbacks inside the window also run. The clock then advances to at_ns even
// if nothing was due, and it never moves backwards.
void EventQueue::run_until(uint64_t at_ns) {
    while(run_one(at_ns)) {
    }
    now_ = std::max(now_, at_ns);
}

// Models a byte sent as start bit, 8 data bits LSB first and stop bit at tx_baud, and sampled
// mid-bit at rx_baud. Rates within 3% pass the byte through unchanged. Otherwise, for tx 9600 and
// rx 115200, every sample falls inside the first tx bit, so the result reads as 0x00. For tx
// 115200 and rx 9600, the start sample lands on tx bit 6 (data bit 5): if that bit is 1 the byte
// is lost, otherwise the data samples hit the stop and idle level and read 0xFF.
std::optional<uint8_t> uart_line_read(uint8_t byte, uint32_t tx_baud, uint32_t rx_baud) {
    if(std::fabs(double(tx_baud) - double(rx_baud)) <= 0.03 * double(rx_baud)) return byte;
    const double tx_bit = 1.0 / tx_baud;
    const double rx_bit = 1.0 / rx_baud;
    auto level = [&](double t) {
        int index = int(t / tx_bit);
        if(index == 0) return 0;
        if(index <= 8) return (byte >> (index - 1)) & 1;
        return 1; // stop bit, then the idle line
    };
    if(level(0.5 * rx_bit) != 0) return std::nullopt;
    uint8_t read = 0;
    for(int k = 1; k <= 8; k++) read |= uint8_t(level((k + 0.5) * rx_bit) << (k - 1));
    return read;
}

// The hooks route the model's scheduling and cancelling to the test clock and its transmitted
// bytes to on_model_byte; the host starts at 115200 baud.
TestHost::TestHost(Config config)
    : model_(std::move(config),
             Model::Hooks{
                 [this](uint64_t at, std::function<void()> fn) { return clock_.schedule_at(at, std::move(fn)); },
                 [this](uint64_t id) { clock_.cancel(id); },
                 [this](uint8_t byte, uint32_t baud) { on_model_byte(byte, baud); },
             }),
      host_baud_(115200) {}

// Bytes go out back to back after whatever the host is still sending, each reaching the model one
// byte time after the previous one; three bytes sent on an idle line at t arrive at t+b, t+2b and
// t+3b. The host's rate is captured at send time, but the model's rate is read at delivery.
void TestHost::send(const Bytes& bytes) {
    uint64_t at = std::max(host_tx_free_ns_, clock_.now());
    for(uint8_t b : bytes) {
        at += byte_time_ns(host_baud_);
        sent_.push_back(b);
        sent_total_++;
        clock_.schedule_at(at, [this, b, at, baud = host_baud_] {
            std::optional<uint8_t> read = uart_line_read(b, baud, model_.baud_rate());
            if(read) model_.on_rx_byte(*read, at);
        });
    }
    host_tx_free_ns_ = at;
}

// Bytes from the model are decoded at the host's current rate and unreadable ones are dropped.
// pending_ is what wait_for searches and clears, all_ keeps everything received, and byte_sink_
// passes bytes on during a file transfer.
void TestHost::on_model_byte(uint8_t byte, uint32_t baud) {
    std::optional<uint8_t> read = uart_line_read(byte, baud, host_baud_);
    if(!read) return;
    last_rx_ns_ = clock_.now();
    pending_ += char(*read);
    all_ += char(*read);
    if(byte_sink_) byte_sink_(*read);
}

// Raises both lines, optionally drops boot-select, and holds reset low for 20 ms. For the boot
// loader, boot-select stays low a further 150 ms after release so the ROM samples it low, and it
// is then raised again.
void TestHost::reset_co_processor(bool into_boot_loader) {
    uint64_t t = clock_.now();
    model_.set_reset_line(true, t);
    model_.set_boot_select_line(true, t);
    if(into_boot_loader) model_.set_boot_select_line(false, t);
    model_.set_reset_line(false, t);
    clock_.run_until(t + 20 * kMs);
    model_.set_reset_line(true, clock_.now());
    if(into_boot_loader) clock_.run_until(clock_.now() + 150 * kMs);
    model_.set_boot_select_line(true, clock_.now());
}

namespace {
// Runs until a burst of received bytes has ended (the line quiet for a few byte times), as the
// session's event loop sees it at worst; false when nothing arrives before `deadline`.
bool run_chunk(TestHost& host, uint64_t deadline) {
    EventQueue& clock = host.clock();
    size_t before = host.all_text().size();
    for(;;) {
        bool got = host.all_text().size() != before;
        // Until the first byte arrives the wait runs to the deadline. After that, the limit is
        // three byte times after the last received byte, and the burst ends once no event is due
        // before it.
        uint64_t limit = got ? host.last_rx_ns() + 3 * byte_time_ns(host.host_baud()) : deadline;
        if(!clock.run_one(limit)) {
            // Time jumps to the deadline only when nothing arrived, so a timeout uses up the whole
            // wait.
            if(!got) clock.run_until(deadline);
            return got;
        }
    }
}
} // namespace

bool TestHost::wait_for(const std::string& text, uint64_t timeout_ns) {
    uint64_t deadline = clock_.now() + timeout_ns;
    // The text may appear anywhere in pending_. Clearing it on success stops a later wait from
    // matching old output; on a timeout it is kept.
    while(pending_.find(text) == std::string::npos) {
        if(!run_chunk(*this, deadline)) return false;
    }
    pending_.clear();
    return true;
}

// Returns once no event is due within quiet_ns of the current time.
void TestHost::run_quiet(uint64_t quiet_ns) {
    while(clock_.run_one(clock_.now() + quiet_ns)) {
    }
}

bool TestHost::walk_menu(ImageType type, char baud_choice, uint32_t baud, uint8_t slot_char) {
    // Every session opens the port afresh at the boot loader's rate.
    set_host_baud(115200);
    pending_.clear();
    reset_co_processor(true);
    send(Bytes{0x00});
    if(!wait_for(kPromptLeader)) return false;
    send('U');
    if(!wait_for(kMenuBaudLine)) return false;
    send('b');
    if(!wait_for(kBaudListLastLine)) return false;
    send(baud_choice);
    // The host switches to the new rate straight after the choice and keeps sending 'U' after
    // every received burst until the rate-updated message appears, for at most 3 s.
    set_host_baud(baud);
    send('U');
    uint64_t deadline = clock_.now() + 3 * kSecond;
    for(;;) {
        if(!run_chunk(*this, deadline)) return false;
        send('U');
        if(pending_.find(kBaudUpdated) != std::string::npos) break;
    }
    pending_.clear();
    if(!wait_for(kPromptCommand)) return false;
    clock_.run_until(clock_.now() + 10 * kMs);
    // The radio stack image is chosen with 'B' and any other image with '4', and each waits for
    // its own slot and send prompts.
    bool is_stack = type == ImageType::RadioStack;
    send(is_stack ? 'B' : '4');
    if(!wait_for(is_stack ? kPromptWirelessSlot : kPromptM4Slot)) return false;
    send(Bytes{slot_char});
    return wait_for(is_stack ? kPromptSendNwp : kPromptSendMcu);
}

namespace {
// The file being sent and the read position shared by the Kermit callbacks.
struct SenderContext {
    TestHost* host;
    const Bytes* file;
    size_t pos = 0;
};

// Copies up to length bytes from the current position and returns 0 once the file is used up.
int32_t read_file(void* context, uint8_t* buffer, uint32_t length) {
    auto* ctx = static_cast<SenderContext*>(context);
    size_t n = std::min<size_t>(length, ctx->file->size() - ctx->pos);
    std::copy_n(ctx->file->begin() + long(ctx->pos), n, buffer);
    ctx->pos += n;
    return int32_t(n);
}

// Reports every byte as accepted; the bytes are queued on the simulated line to the model.
int32_t send_bytes(void* context, const uint8_t* data, uint32_t length) {
    static_cast<SenderContext*>(context)->host->send(Bytes(data, data + length));
    return int32_t(length);
}

const kermit_io_t kSenderIo = {read_file, send_bytes};
} // namespace

// Installs the log capture for the transfer and feeds each byte the model sends into the Kermit
// sender through byte_sink_. Events run one at a time until the sender finishes or fails; if no
// event is due within stall_ns, the transfer is marked stalled.
KermitOutcome TestHost::send_file(const Bytes& file, uint64_t stall_ns) {
    KermitOutcome outcome;
    tavo_log_add_handler(log_capture(&outcome.log));
    SenderContext context{this, &file};
    kermit_t* kermit = kermit_alloc(&kSenderIo, &context);
    byte_sink_ = [&](uint8_t b) {
        // Bytes that arrive after a failure or after the sender finishes are ignored.
        if(outcome.sender_failed || !kermit_is_active(kermit)) return;
        if(!kermit_feed_serial_data(kermit, &b, 1)) outcome.sender_failed = true;
    };
    pending_.clear();
    if(!kermit_start(kermit, 2)) outcome.sender_failed = true;
    while(!outcome.sender_failed && kermit_is_active(kermit)) {
        if(!clock_.run_one(clock_.now() + stall_ns)) {
            outcome.stalled = true;
            break;
        }
    }
    outcome.sender_done = !kermit_is_active(kermit);
    // The sink holds references to outcome and kermit, so it is cleared before kermit is freed and
    // before the function returns.
    byte_sink_ = nullptr;
    kermit_free(kermit);
    tavo_log_remove_handler(log_capture(&outcome.log));
    return outcome;
}

} // namespace sim::siwx917::testing
