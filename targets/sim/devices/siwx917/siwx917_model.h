#pragma once
// The SiWx917 co-processor as the STM32U5 sees it over USART2 and its reset and boot-select lines.
//
// Released from reset with boot-select low it stays in its UART boot loader: a text menu, a baud
// change confirmed by a 0x55 frame, image type and slot, a Kermit receiver and a timed install.
// Otherwise it runs its firmware and ignores the line. The model is a pure state machine over
// virtual time: the board wires `Hooks` to the simulator's event queue and to the USART2 model.
#include "siwx917_kermit_rx.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace sim::siwx917 {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;

// Nanoseconds one 8N1 frame (start, 8 data, stop) occupies the line.
constexpr uint64_t byte_time_ns(uint32_t baud) {
    return (10 * kSecond + baud / 2) / baud;
}

enum class ImageType { RadioStack, Application };

// Built from an array, since GCC 12 misreads a braced list as a member default (maybe-uninitialized).
inline constexpr uint8_t kDefaultGarbage[] = {'\r', '\n', '*', '*', 0x7F, 0xFF, ' ', '\r', '\n'};

// Faults for scenarios; each applies to a boot-loader session only while it is one of the first
// `faulty_sessions` sessions since power-on (0: every session).
struct Faults {
    int nak_at_packet = -1;         // Kermit packet number (0 is Send-Init) answered with a NAK
    int wrong_seq_at_packet = -1;   // the answer to this packet carries the next sequence number
    int64_t silent_after_bytes = -1; // after this many received bytes the boot loader says nothing more
    int garbage_before_packet = -1; // line noise goes out before the answer to this packet
    Bytes garbage = Bytes(std::begin(kDefaultGarbage), std::end(kDefaultGarbage));
    bool install_fails = false;
    uint64_t slow_install_ns = 0;   // when set, the install takes this long instead
    uint32_t faulty_sessions = 0;
};

struct Config {
    uint32_t boot_baud = 115200;
    uint64_t boot_delay_ns = 50 * kMs;  // reset release to boot-select sampling and first output
    uint64_t install_ns = 2 * kSecond;
    // Time the boot loader spends putting a data packet's file bytes into its flash before it
    // answers: a serial NOR flash erases a 4 KiB sector in about 45 ms and programs a 256-byte page
    // in about 0.7 ms, so about 56 ms for 4 KiB, 14 ms a KiB.
    uint64_t flash_write_ns_per_kib = 14 * kMs;
    KermitReceiverLimits kermit;
    Faults faults;
};

enum class Mode { Reset, Booting, Firmware, BootLoader };

enum class BootLoaderState {
    AwaitLeader,     // banner printed, waiting for 'U'
    Menu,            // waiting for a command
    BaudChoice,      // rate list printed
    AwaitRateLeader, // switched rate, waiting for 'U' at it
    ImageNumber,     // waiting for the slot character
    KermitReceive,
    Installing,
};

class Model {
public:
    using EventId = uint64_t;
    struct Hooks {
        // Run `fn` when virtual time reaches `at_ns` (sim::schedule_at); cancel such a request.
        std::function<EventId(uint64_t at_ns, std::function<void()> fn)> schedule_at;
        std::function<void(EventId)> cancel;
        // A byte's stop bit has just left our TX pin, sent at `baud` (the MCU's RX decides whether
        // its own rate reads it correctly).
        std::function<void(uint8_t byte, uint32_t baud)> tx;
    };

    Model(Config config, Hooks hooks);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    // A whole frame from the MCU has arrived at `now_ns`; the line decides if it was readable at our
    // current rate, so `byte` is what our receiver got.
    void on_rx_byte(uint8_t byte, uint64_t now_ns);
    // Line levels (true = high); the reset line is active low, boot-select low selects the boot loader.
    void set_reset_line(bool high, uint64_t now_ns);
    void set_boot_select_line(bool high, uint64_t now_ns);

    uint32_t baud_rate() const { return baud_; }
    Mode mode() const { return mode_; }
    // The line levels as the chip sees them.
    bool reset_line_high() const { return reset_high_; }
    bool boot_select_line_high() const { return boot_select_high_; }
    BootLoaderState boot_loader_state() const { return state_; }
    // Boot-loader sessions entered since power-on.
    uint32_t boot_loader_sessions() const { return sessions_; }
    uint32_t firmware_boots() const { return firmware_boots_; }
    uint32_t installs_succeeded() const { return installs_ok_; }
    uint32_t installs_failed() const { return installs_failed_; }
    // The image installed in a slot, or none.
    const Bytes* slot_image(ImageType type, uint8_t slot) const;
    // The newest image installed for the radio stack / the application, or none.
    const Bytes* radio_stack_image() const;
    const Bytes* application_image() const;
    // The last file that arrived complete over Kermit, installed or not.
    const Bytes& last_received_file() const { return received_; }
    const KermitReceiver& kermit() const { return kermit_; }
    // Total bytes received from the MCU while in the boot loader, and sent to it.
    uint64_t bytes_received() const { return rx_count_total_; }
    uint64_t bytes_sent() const { return tx_count_total_; }

private:
    struct TxItem {
        bool is_baud_change = false;
        uint8_t byte = 0;
        uint32_t baud = 0;
    };

    bool faults_active() const;
    void boot(uint64_t now_ns);
    void power_off_activity();
    void boot_loader_byte(uint8_t byte, uint64_t now_ns);
    void kermit_byte(uint8_t byte, uint64_t now_ns);
    void send_after_write(Bytes bytes, size_t stored, uint64_t now_ns);
    void finish_install(uint64_t now_ns);
    void print(const std::string& text, uint64_t now_ns);
    void send(const Bytes& bytes, uint64_t now_ns);
    void change_baud_after_output(uint32_t baud, uint64_t now_ns);
    void start_tx(uint64_t now_ns);
    void print_menu(uint64_t now_ns);
    void schedule(uint64_t at_ns, std::function<void()> fn, std::optional<EventId>& slot);
    void cancel(std::optional<EventId>& slot);

    Config config_;
    Hooks hooks_;
    Mode mode_ = Mode::Firmware;
    bool reset_high_ = true;
    bool boot_select_high_ = true;
    uint32_t baud_;
    BootLoaderState state_ = BootLoaderState::AwaitLeader;
    ImageType image_type_ = ImageType::RadioStack;
    uint8_t image_slot_ = 0;
    KermitReceiver kermit_;
    std::deque<TxItem> tx_queue_;
    bool tx_busy_ = false;
    bool muted_ = false;
    std::optional<EventId> tx_event_;
    std::optional<EventId> boot_event_;
    std::optional<EventId> install_event_;
    std::optional<EventId> write_event_;
    Bytes after_write_; // what goes out once the packet being written is in flash
    uint32_t sessions_ = 0;
    uint32_t firmware_boots_ = 0;
    uint32_t installs_ok_ = 0;
    uint32_t installs_failed_ = 0;
    int64_t session_rx_count_ = 0;
    uint64_t rx_count_total_ = 0;
    uint64_t tx_count_total_ = 0;
    Bytes received_;
    std::map<std::pair<ImageType, uint8_t>, Bytes> slots_;
    const Bytes* newest_[2] = {nullptr, nullptr};
};

// The boot loader's texts, for tests that look for them on the line.
extern const char kPromptLeader[];
extern const char kMenuBaudLine[];
extern const char kBaudListLastLine[];
extern const char kBaudUpdated[];
extern const char kPromptCommand[];
extern const char kPromptWirelessSlot[];
extern const char kPromptM4Slot[];
extern const char kPromptSendNwp[];
extern const char kPromptSendMcu[];
extern const char kInstallSuccess[];
extern const char kInstallFailure[];

} // namespace sim::siwx917
