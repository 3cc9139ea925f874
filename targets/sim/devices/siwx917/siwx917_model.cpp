// SiWx917 boot loader behaviour over virtual time.
#include "siwx917_model.h"

#include <utility>

namespace sim::siwx917 {

// Defined here and declared extern in the header, so the texts the model prints are the very
// objects the tests search the line for; editing one changes both sides.
const char kPromptLeader[] = "Enter 'U'";
const char kMenuBaudLine[] = "Change UART Baud Rate\r\n";
const char kBaudListLastLine[] = "5 115200\r\n";
const char kBaudUpdated[] = "Baud Rate was updated successfully!";
const char kPromptCommand[] = "Enter Next Command";
const char kPromptWirelessSlot[] = "Enter Wireless Image No(0-f)";
const char kPromptM4Slot[] = "Enter M4 Image No(1-f)";
const char kPromptSendNwp[] = "Send NWP firmware(*.rps) ";
const char kPromptSendMcu[] = "Send MCU firmware(*.rps)";
const char kInstallSuccess[] = "Upgradation Successful";
const char kInstallFailure[] = "Upgradation Failed";

namespace {

// A key accepted at the rate list and the rate it selects; the same table prints the list and
// matches the reply.
struct BaudChoice {
    char key;
    uint32_t baud;
};
// Printed in this order, so the 115200 line comes last.
constexpr BaudChoice kBaudChoices[] = {{'0', 9600},   {'1', 38400},  {'2', 230400},
                                       {'3', 460800}, {'4', 921600}, {'5', 115200}};

// Value of one hexadecimal character, 0 to 15, or -1 for anything else; the slot check below
// relies on -1 falling under both lower bounds.
int hex_digit(uint8_t c) {
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    if(c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The same answer under another sequence number, check byte recomputed.
Bytes resequence(const Bytes& packet, uint8_t seq) {
    // Keeps the data between the four leading bytes (mark, length, sequence, type) and the two
    // trailing ones (check, end), then rebuilds around it so the check covers the new number.
    Bytes data(packet.begin() + 4, packet.end() - 2);
    return KermitReceiver::make_packet(seq, packet[3], data);
}

} // namespace

// baud_ and kermit_ read config_, not the moved-from parameter; this works because config_ is
// declared before both members.
Model::Model(Config config, Hooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)), baud_(config_.boot_baud), kermit_(config_.kermit) {}

// Cancels every pending event, since each scheduled lambda captures this and would otherwise run
// on a destroyed model.
Model::~Model() {
    power_off_activity();
}

// Sessions are counted from 1 in boot(): with faulty_sessions 2, sessions 1 and 2 see the faults
// and session 3 does not; 0 keeps them on for good.
bool Model::faults_active() const {
    return config_.faults.faulty_sessions == 0 || sessions_ <= config_.faults.faulty_sessions;
}

// Each slot holds at most one pending event: scheduling into a busy slot first cancels what was
// there.
void Model::schedule(uint64_t at_ns, std::function<void()> fn, std::optional<EventId>& slot) {
    cancel(slot);
    slot = hooks_.schedule_at(at_ns, std::move(fn));
}

void Model::cancel(std::optional<EventId>& slot) {
    if(slot) hooks_.cancel(*slot);
    slot.reset();
}

// Stops timed work and drops queued output, a byte mid-frame included; the boot-loader state and
// Kermit receiver are left alone, since boot() resets them.
void Model::power_off_activity() {
    cancel(tx_event_);
    cancel(boot_event_);
    cancel(install_event_);
    cancel(write_event_);
    after_write_.clear();
    tx_queue_.clear();
    tx_busy_ = false;
}

void Model::set_reset_line(bool high, uint64_t now_ns) {
    // Only edges count; a repeated level changes nothing, so a second release does not push the
    // boot further out.
    if(high == reset_high_) return;
    reset_high_ = high;
    // The rate drops back at the edge itself, so output after the next boot starts at the boot
    // rate.
    if(!high) {
        mode_ = Mode::Reset;
        power_off_activity();
        baud_ = config_.boot_baud;
        return;
    }
    // A new release replaces any boot still pending through boot_event_; the lambda carries its
    // own due time because it is handed no clock.
    mode_ = Mode::Booting;
    // Boot-select is read once the chip is out of reset and its ROM runs, not at the edge.
    schedule(now_ns + config_.boot_delay_ns, [this, at = now_ns + config_.boot_delay_ns] { boot(at); }, boot_event_);
}

// Only records the level; boot() samples it, so a change between the reset release and the boot is
// honoured.
void Model::set_boot_select_line(bool high, uint64_t) {
    boot_select_high_ = high;
}

void Model::boot(uint64_t now_ns) {
    // The event has fired, so its id is dropped rather than cancelled.
    boot_event_.reset();
    baud_ = config_.boot_baud;
    if(boot_select_high_) {
        mode_ = Mode::Firmware;
        firmware_boots_++;
        return;
    }
    mode_ = Mode::BootLoader;
    // Each entry into the boot loader starts a session: counter, mute and Kermit state begin
    // afresh, which makes faults_active and silent_after_bytes count per session.
    sessions_++;
    session_rx_count_ = 0;
    muted_ = false;
    state_ = BootLoaderState::AwaitLeader;
    kermit_.reset();
    print(std::string("\r\n") + kPromptLeader + "\r\n", now_ns);
}

void Model::on_rx_byte(uint8_t byte, uint64_t now_ns) {
    if(mode_ != Mode::BootLoader) return;
    rx_count_total_++;
    session_rx_count_++;
    const Faults& faults = config_.faults;
    // session_rx_count_ already includes this byte: with silent_after_bytes 3 the third byte mutes
    // and is itself dropped, and 0 mutes on the first. A byte already on the line still finishes.
    if(faults_active() && faults.silent_after_bytes >= 0 && session_rx_count_ >= faults.silent_after_bytes) {
        muted_ = true;
        tx_queue_.clear();
    }
    if(muted_) return;
    if(state_ == BootLoaderState::KermitReceive) {
        kermit_byte(byte, now_ns);
    } else {
        boot_loader_byte(byte, now_ns);
    }
}

void Model::print_menu(uint64_t now_ns) {
    print("\r\nSiWx917 Boot Loader\r\n"
          "B Burn NWP Firmware\r\n"
          "4 Burn M4 Firmware\r\n"
          "b " +
              std::string(kMenuBaudLine) + kPromptCommand + "\r\n",
          now_ns);
}

// In every state but ImageNumber a byte that fits nothing is ignored without an answer, so noise
// or a wrong key leaves the dialogue where it was.
void Model::boot_loader_byte(uint8_t byte, uint64_t now_ns) {
    switch(state_) {
    case BootLoaderState::AwaitLeader:
        if(byte == 'U') {
            print_menu(now_ns);
            state_ = BootLoaderState::Menu;
        }
        return;
    case BootLoaderState::Menu:
        if(byte == 'U') {
            print_menu(now_ns);
        } else if(byte == 'b') {
            std::string list = "\r\nSelect Baud Rate\r\n";
            for(const BaudChoice& choice : kBaudChoices) {
                list += std::string(1, choice.key) + " " + std::to_string(choice.baud) + "\r\n";
            }
            print(list, now_ns);
            state_ = BootLoaderState::BaudChoice;
        } else if(byte == 'B' || byte == '4') {
            image_type_ = byte == 'B' ? ImageType::RadioStack : ImageType::Application;
            print(std::string("\r\n") + (byte == 'B' ? kPromptWirelessSlot : kPromptM4Slot), now_ns);
            state_ = BootLoaderState::ImageNumber;
        }
        return;
    case BootLoaderState::BaudChoice:
        for(const BaudChoice& choice : kBaudChoices) {
            if(byte == choice.key) {
                // The switch is queued behind any output still pending, so the rest of the list
                // leaves at the old rate before the new one applies.
                change_baud_after_output(choice.baud, now_ns);
                state_ = BootLoaderState::AwaitRateLeader;
            }
        }
        return;
    case BootLoaderState::AwaitRateLeader:
        // Anything else is the MCU still at the old rate, or noise of the switch.
        if(byte == 'U') {
            send({0x55}, now_ns); // lets the MCU measure our rate
            print(std::string("\r\n") + kBaudUpdated + "\r\n", now_ns);
            print_menu(now_ns);
            state_ = BootLoaderState::Menu;
        }
        return;
    case BootLoaderState::ImageNumber: {
        int slot = hex_digit(byte);
        bool is_stack = image_type_ == ImageType::RadioStack;
        // Radio-stack slots run 0 to f, application slots 1 to f: '0' for the application gives 0
        // < 1 and is refused, 'g' gives -1 and is refused for both.
        if(slot < (is_stack ? 0 : 1)) {
            print("\r\nInvalid Image No\r\n", now_ns);
            print_menu(now_ns);
            state_ = BootLoaderState::Menu;
            return;
        }
        image_slot_ = uint8_t(slot);
        kermit_.reset();
        print(std::string("\r\n") + (is_stack ? kPromptSendNwp : kPromptSendMcu), now_ns);
        state_ = BootLoaderState::KermitReceive;
        return;
    }
    // Never reached for KermitReceive, as on_rx_byte routes those bytes to kermit_byte; during
    // Installing every byte is dropped.
    case BootLoaderState::KermitReceive:
    case BootLoaderState::Installing:
        return;
    }
}

void Model::kermit_byte(uint8_t byte, uint64_t now_ns) {
    std::optional<KermitReceiverStep> step = kermit_.push(byte);
    if(!step) return;
    // Zero-based number of this packet as the receiver counts them, so Send-Init is 0 as the fault
    // settings expect.
    int index = int(kermit_.packets()) - 1;
    Bytes answer = std::move(step->answer);
    Bytes out;
    if(faults_active()) {
        const Faults& faults = config_.faults;
        // Noise goes out ahead of the answer in the same burst, even when there is no answer to
        // send.
        if(faults.garbage_before_packet == index) out = faults.garbage;
        if(faults.nak_at_packet == index) {
            // The NAK and wrong-number faults exclude each other; both only change what goes on
            // the line, the receiver's own state is untouched.
            answer = KermitReceiver::make_packet(step->packet_seq, 'N', {});
        } else if(faults.wrong_seq_at_packet == index && !answer.empty()) {
            // The empty check guards resequence, which indexes into the packet; numbers wrap
            // modulo 64, so the answer to packet 63 goes out numbered 0.
            answer = resequence(answer, uint8_t((step->packet_seq + 1) % 64));
        }
    }
    out.insert(out.end(), answer.begin(), answer.end());
    // The answer waits for the flash write of this packet's stored bytes, while the event below is
    // acted on at once.
    send_after_write(std::move(out), step->stored, now_ns);
    switch(step->event) {
    case KermitReceiverEvent::FileComplete:
        received_ = kermit_.file();
        break;
    case KermitReceiverEvent::TransferComplete: {
        state_ = BootLoaderState::Installing;
        // A nonzero slow_install_ns replaces install_ns for faulty sessions; 0 keeps the normal
        // duration.
        uint64_t duration = faults_active() && config_.faults.slow_install_ns ? config_.faults.slow_install_ns
                                                                                : config_.install_ns;
        uint64_t at = now_ns + duration;
        schedule(at, [this, at] { finish_install(at); }, install_event_);
        break;
    }
    case KermitReceiverEvent::Aborted:
        // With no write pending the abort's answer was sent above and leaves before the menu; with
        // one pending, the menu text goes first.
        print_menu(now_ns);
        state_ = BootLoaderState::Menu;
        break;
    default:
        break;
    }
}

void Model::send_after_write(Bytes bytes, size_t stored, uint64_t now_ns) {
    // Nothing stored and no write pending: answer at once. Otherwise answers collect in
    // after_write_ in arrival order.
    if(!write_event_ && stored == 0) {
        send(bytes, now_ns);
        return;
    }
    // Answers to packets that arrive while one is written wait behind it: the loop that writes
    // is the loop that answers.
    after_write_.insert(after_write_.end(), bytes.begin(), bytes.end());
    // A write already pending keeps its time; this packet's bytes do not extend it.
    if(write_event_) return;
    // Rounded to the nearest nanosecond: 1024 bytes at 14 ms a KiB give 14 ms, 90 bytes give (90 ×
    // 14,000,000 + 512) / 1024 = 1,230,469 ns.
    uint64_t at = now_ns + (uint64_t(stored) * config_.flash_write_ns_per_kib + 512) / 1024;
    schedule(
        at,
        [this, at] {
            write_event_.reset();
            // Moved out and then cleared, since a moved-from vector's contents are unspecified.
            Bytes ready = std::move(after_write_);
            after_write_.clear();
            send(ready, at);
        },
        write_event_);
}

void Model::finish_install(uint64_t now_ns) {
    install_event_.reset();
    // A failed install leaves every slot and newest_ as they were.
    if(faults_active() && config_.faults.install_fails) {
        installs_failed_++;
        print(std::string("\r\n") + kInstallFailure + "\r\n", now_ns);
    } else {
        installs_ok_++;
        // Creates the slot on first use; newest_ keeps the element's address, which std::map keeps
        // valid as other slots are added.
        Bytes& slot = slots_[{image_type_, image_slot_}];
        slot = received_;
        newest_[image_type_ == ImageType::RadioStack ? 0 : 1] = &slot;
        print(std::string("\r\n") + kInstallSuccess + "\r\n", now_ns);
    }
    print_menu(now_ns);
    state_ = BootLoaderState::Menu;
}

const Bytes* Model::slot_image(ImageType type, uint8_t slot) const {
    auto it = slots_.find({type, slot});
    return it == slots_.end() ? nullptr : &it->second;
}

const Bytes* Model::radio_stack_image() const {
    return newest_[0];
}

const Bytes* Model::application_image() const {
    return newest_[1];
}

void Model::print(const std::string& text, uint64_t now_ns) {
    send(Bytes(text.begin(), text.end()), now_ns);
}

// Muted output is dropped, not delayed, so it never appears later either.
void Model::send(const Bytes& bytes, uint64_t now_ns) {
    if(muted_) return;
    for(uint8_t b : bytes) tx_queue_.push_back({false, b, 0});
    start_tx(now_ns);
}

void Model::change_baud_after_output(uint32_t baud, uint64_t now_ns) {
    // A marker in the transmit queue: the rate changes only once every byte queued before it has
    // left.
    tx_queue_.push_back({true, 0, baud});
    start_tx(now_ns);
}

void Model::start_tx(uint64_t now_ns) {
    // One data byte is in flight at a time; rate markers are taken without delay. At 115200 a byte
    // takes (10,000,000,000 + 57,600) / 115,200 = 86,806 ns.
    while(!tx_busy_ && !tx_queue_.empty()) {
        TxItem item = tx_queue_.front();
        tx_queue_.pop_front();
        if(item.is_baud_change) {
            baud_ = item.baud;
            continue;
        }
        tx_busy_ = true;
        uint64_t done = now_ns + byte_time_ns(baud_);
        schedule(
            done,
            [this, done, byte = item.byte, baud = baud_] {
                tx_event_.reset();
                tx_busy_ = false;
                tx_count_total_++;
                hooks_.tx(byte, baud);
                // Chains the next byte from this byte's end time, so bytes follow back to back
                // with no gap.
                start_tx(done);
            },
            tx_event_);
    }
}

} // namespace sim::siwx917
