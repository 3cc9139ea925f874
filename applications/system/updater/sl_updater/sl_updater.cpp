/*
 * Runs one boot-loader session on the caller's thread. sl_updater_session opens USART2 at the boot
 * rate, resets the SiWx917 into its boot loader and runs an event loop until something stops it.
 * Bytes flow from the serial interrupt into rx_buffer, then in the loop's stream-buffer callback
 * into rx_string. sl_updater_handle_rx then asks the dialogue for steps and carries them out:
 * sending bytes, changing the rate, or feeding Kermit, which reads from the firmware file. One
 * periodic idle timer is the watchdog until the install wait and then the install timeout, whose
 * progress the tick reports.
 */
#include "sl_updater_i.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/record.h"
#include "tavo_hal_power.h"
#include "tavo_hal_serial_control.h"

#include <stdlib.h>

#define TAG "SlUpdater"

// Ordered fastest to slowest, so baud_throttle 0 picks 921600 and 5 picks 9600. Each choice is the
// digit the boot loader's list uses for that rate, which is why the digits are not in order.
const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT] = {
    {"4", 921600}, {"3", 460800}, {"2", 230400}, {"5", 115200}, {"1", 38400}, {"0", 9600},
};

namespace {

constexpr uint8_t kLeader = 'U';
// Applied in sl_updater_handle_rx before the image-type answer only.
constexpr uint32_t kImageTypeDelayMs = 10;

// One frame at the slowest rate of the table is about 1.04 ms. The port is disabled while its rate
// changes, which would cut off the rate choice still leaving the transmitter.
constexpr uint32_t kRateChoiceDrainMs = 2;

// Blocks until the port takes the byte.
void sl_updater_send_byte(SlUpdater* updater, uint8_t byte) {
    tavo_hal_serial_tx(updater->serial_handle, &byte, 1, TavoWaitForever);
}

// Only stops the loop; sl_updater_session then reads bootloader_state to decide the result and
// releases the port.
void sl_updater_stop(SlUpdater* updater) {
    TAVO_LOG_I(TAG, "Stopping event loop, state: %d", (int)updater->bootloader_state);
    tavo_event_loop_stop(updater->event_loop);
}

// No null check here; only sl_updater_kermit_read tests the callback, the other callers rely on it
// being set before a run.
void sl_updater_report(SlUpdater* updater, SlUpdaterProgressPhase phase, uint8_t percent) {
    updater->progress_callback(phase, percent, updater->progress_callback_context);
}

// In milliseconds; at most 255 s times 1000, so the uint32_t cannot overflow.
uint32_t sl_updater_install_interval(const SlUpdater* updater) {
    return (uint32_t)updater->install_timeout_seconds * 1000U;
}

// The timer's current interval tells which role it plays: when it equals the install interval, the
// install timeout is already running.
bool sl_updater_install_interval_set(const SlUpdater* updater) {
    return tavo_event_loop_timer_get_interval(updater->idle_timer) == sl_updater_install_interval(updater);
}

// The order matters. The rate choice is sent at the old rate and drained, then the port switches.
// The leader is sent at the new rate, and auto-baud measures a 0x55 frame, the leader's byte
// value. A failed auto-baud is only logged, and the session goes on at the set rate.
void sl_updater_change_baud_rate(SlUpdater* updater) {
    // baud_throttle was checked below SL_UPDATER_BAUDRATE_COUNT in sl_updater_run.
    const SlUpdaterBaudeRate* row = &sl_updater_baudrate[updater->baud_throttle];
    sl_updater_send_byte(updater, (uint8_t)row->choice[0]);
    TAVO_LOG_I(TAG, "UART Baud Rate speed request sent: %s", row->choice);
    tavo_delay_ms(kRateChoiceDrainMs);
    tavo_hal_serial_set_baud_rate(updater->serial_handle, row->baudrate);
    TAVO_LOG_I(TAG, "Reference baud set %ld", (long)tavo_hal_serial_get_baud_rate(updater->serial_handle));
    sl_updater_send_byte(updater, kLeader);
    if(tavo_hal_serial_set_auto_baud_rate(updater->serial_handle, TavoHalSerialAutoBaudRateMode0x55Frame,
                                          SL_UPDATER_AUTO_BAUD_TIMEOUT_MS)) {
        TAVO_LOG_I(TAG, "Baud rate auto set %ld", (long)tavo_hal_serial_get_baud_rate(updater->serial_handle));
    } else {
        TAVO_LOG_E(TAG, "Baud rate auto set failed");
    }
}

// All collected text goes to Kermit in one call and is then dropped. A feed error stops the loop
// with the state still KermitSend, so the run reports failure.
void sl_updater_kermit_step(SlUpdater* updater) {
    if(kermit_is_active(updater->kermit)) {
        size_t size = tavo_string_size(updater->rx_string);
        if(size > 0) {
            const uint8_t* data = (const uint8_t*)tavo_string_get_cstr(updater->rx_string);
            if(!kermit_feed_serial_data(updater->kermit, data, size)) {
                TAVO_LOG_E(TAG, "Kermit error");
                sl_updater_stop(updater);
                return;
            }
            tavo_string_reset(updater->rx_string);
        }
    }
    // Checked right after the feed: the boot loader says nothing after its last ACK until the install
    // ends, and that silence must already count against the install timeout.
    if(!kermit_is_active(updater->kermit)) {
        TAVO_LOG_I(TAG, "Kermit upload complete");
        // Set here, not by the dialogue. From now on the rx callback only restarts the idle timer
        // and no longer resets it to the watchdog period.
        updater->bootloader_state = Si917BootloaderStateWaitInstall;
        sl_updater_report(updater, SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, 0);
    }
}

// Log lines name what was sent in the dialogue's terms.
void sl_updater_log_sent(Si917BootloaderState state, uint8_t byte) {
    // The state given is the one after the step, so each case names the byte that led into it; for
    // example SetImageSlot follows the image-type answer.
    switch(state) {
    case Si917BootloaderStateBoot: TAVO_LOG_I(TAG, "Leader sent: %c", byte); break;
    case Si917BootloaderStateChangeBaudRate: TAVO_LOG_I(TAG, "UART Baud Rate change request sent: %c", byte); break;
    case Si917BootloaderStateChangeBaudRateSuccess: TAVO_LOG_I(TAG, "New Leader sent: %c", byte); break;
    case Si917BootloaderStateSetImageSlot: TAVO_LOG_I(TAG, "Image type set to: %c", byte); break;
    case Si917BootloaderStateKermitInit: TAVO_LOG_I(TAG, "Image slot set to: %c", byte); break;
    default: break;
    }
}

// Repeats only while a step sets again, so one pass can send the new leader and then match the
// confirmation if it came in the same text.
void sl_updater_handle_rx(SlUpdater* updater) {
    for(;;) {
        const Si917BootloaderState before = updater->bootloader_state;
        const SlDialogueStep step =
            sl_dialogue_step(&updater->bootloader_state, updater->is_stack_image, updater->rx_string);
        switch(step.action) {
        case SlDialogueWait:
            // Only the move from ChangeBaudRateSuccess to SetImageType is logged; other waits pass
            // silently.
            if(before == Si917BootloaderStateChangeBaudRateSuccess &&
               updater->bootloader_state == Si917BootloaderStateSetImageType) {
                TAVO_LOG_I(TAG, "BL baud rate set to %ld", (long)sl_updater_baudrate[updater->baud_throttle].baudrate);
            }
            break;
        case SlDialogueSendImageType: tavo_delay_ms(kImageTypeDelayMs);
            // fall through
        case SlDialogueSend:
            sl_updater_send_byte(updater, step.byte);
            sl_updater_log_sent(updater->bootloader_state, step.byte);
            break;
        case SlDialogueChangeBaudRate: sl_updater_change_baud_rate(updater); break;
        case SlDialogueStartKermit:
            TAVO_LOG_W(TAG, "Kermit init");
            kermit_start(updater->kermit, SL_UPDATER_KERMIT_TIMEOUT_SECONDS);
            break;
        case SlDialogueKermit: sl_updater_kermit_step(updater); break;
        case SlDialogueStop:
            // Only the end of an install wait logs a result; stops from any other state just end
            // the loop.
            if(before == Si917BootloaderStateWaitInstall) {
                if(updater->bootloader_state == Si917BootloaderStateInstallSuccess) {
                    TAVO_LOG_W(TAG, "Install success");
                } else {
                    TAVO_LOG_E(TAG, "Install failed");
                }
            }
            sl_updater_stop(updater);
            break;
        }
        if(!step.again) return;
    }
}

void sl_updater_rx_buffer_callback(TavoEventLoopObject* object, void* context) {
    (void)object;
    SlUpdater* updater = (SlUpdater*)context;
    // A restart keeps the interval in force, but the start request of a new session is applied only
    // after the first chunk has been handled: until the install wait, the watchdog interval is given.
    if(updater->bootloader_state == Si917BootloaderStateWaitInstall) {
        tavo_event_loop_timer_restart(updater->idle_timer);
    } else {
        tavo_event_loop_timer_start(updater->idle_timer, SL_UPDATER_IDLE_TIMEOUT_MS);
    }
    // Drains the stream buffer in 64-byte pieces without waiting, so all bytes received so far are
    // in rx_string before a single dialogue pass.
    uint8_t chunk[64];
    size_t received;
    while((received = tavo_stream_buffer_receive(updater->rx_buffer, chunk, sizeof(chunk), 0)) > 0) {
        sl_dialogue_collect(updater->rx_string, chunk, received);
    }
    sl_updater_handle_rx(updater);
}

// Interrupt context: hand the bytes over, nothing else.
void sl_updater_serial_rx_callback(TavoHalSerialHandle* handle, TavoHalSerialRxEvent events, void* context) {
    // Only data events are handled; other events are ignored.
    if(!(events & TavoHalSerialRxEventData)) return;
    SlUpdater* updater = (SlUpdater*)context;
    uint8_t chunk[16];
    size_t count = 0;
    while(tavo_hal_serial_rx_available(handle)) {
        // Bytes are batched 16 at a time. The check fails when the stream buffer cannot take a
        // whole batch without waiting, since nothing may block in this context.
        chunk[count++] = tavo_hal_serial_rx(handle);
        if(count == sizeof(chunk)) {
            tavo_check(tavo_stream_buffer_send(updater->rx_buffer, chunk, count, 0) == count);
            count = 0;
        }
    }
    if(count > 0) tavo_check(tavo_stream_buffer_send(updater->rx_buffer, chunk, count, 0) == count);
}

void sl_updater_idle_timer_callback(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    // During the install wait, the first expiry at the watchdog period does not stop the loop but
    // switches the period to the install timeout. The next expiry stops it. For example, with 30 s
    // the loop ends after 3 s of silence plus 30 s more.
    if(updater->bootloader_state == Si917BootloaderStateWaitInstall && !sl_updater_install_interval_set(updater)) {
        tavo_event_loop_timer_start(updater->idle_timer, sl_updater_install_interval(updater));
        TAVO_LOG_I(TAG, "Setting install timeout to %d seconds", (int)updater->install_timeout_seconds);
        return;
    }
    TAVO_LOG_W(TAG, "Watchdog expired");
    sl_updater_stop(updater);
}

// Reports only while the install timeout runs. For example, interval 30000 ms with 12000 remaining
// gives 18000 * 100 / 30000 = 60 percent. The 64-bit product avoids overflow, and the interval is
// never 0 because sl_updater_run requires a timeout above 0.
void sl_updater_tick_callback(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    if(updater->bootloader_state != Si917BootloaderStateWaitInstall || !sl_updater_install_interval_set(updater)) {
        return;
    }
    uint32_t interval = tavo_event_loop_timer_get_interval(updater->idle_timer);
    uint32_t remaining = tavo_event_loop_timer_get_remaining_time(updater->idle_timer);
    uint32_t percent = (uint32_t)(((uint64_t)(interval - remaining) * 100U) / interval);
    sl_updater_report(updater, SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, (uint8_t)percent);
}

int32_t sl_updater_kermit_read(void* context, uint8_t* buffer, uint32_t length) {
    SlUpdater* updater = (SlUpdater*)context;
    size_t read = storage_file_read(updater->firmware_file, buffer, length);
    // A short count also comes from a card that failed mid-read: sent on, the co-processor would
    // install a truncated image. Asked before tell and size, which reset the handle's error.
    FS_Error error = storage_file_get_error(updater->firmware_file);
    if(error != FSE_OK) {
        TAVO_LOG_E(TAG, "Image read failed: %s", storage_error_get_desc(error));
        return -1;
    }
    // size + 1 keeps an empty file from dividing by zero and holds the upload below 100 percent.
    // For example, 500 of 1000 bytes gives 49.
    if(read > 0 && updater->progress_callback) {
        uint64_t position = storage_file_tell(updater->firmware_file);
        uint64_t size = storage_file_size(updater->firmware_file);
        sl_updater_report(updater, SL_UPDATER_PROGRESS_PHASE_UPLOADING, (uint8_t)(position * 100U / (size + 1U)));
    }
    return (int32_t)read;
}

// Blocks until the port takes all bytes and always reports the full length as sent.
int32_t sl_updater_kermit_send(void* context, const uint8_t* data, uint32_t length) {
    SlUpdater* updater = (SlUpdater*)context;
    TAVO_LOG_T(TAG, "Sending %d bytes", (int)length);
    tavo_hal_serial_tx(updater->serial_handle, data, length, TavoWaitForever);
    return (int32_t)length;
}

const kermit_io_t sl_updater_kermit_io = {sl_updater_kermit_read, sl_updater_kermit_send};

// Clears what a previous run left: Kermit state, collected text and buffered bytes. It then
// restarts the watchdog and sets the dialogue to Init. The port is opened with interrupt reception
// before the reset, so the first prompt can be received.
bool sl_updater_session(SlUpdater* updater, uint8_t baud_throttle) {
    updater->baud_throttle = baud_throttle;
    kermit_reset_state(updater->kermit);
    // Whatever a failed earlier run left behind must not answer this run's prompts.
    tavo_string_reset(updater->rx_string);
    uint8_t stale[32];
    while(tavo_stream_buffer_receive(updater->rx_buffer, stale, sizeof(stale), 0) > 0) {
    }
    tavo_event_loop_timer_start(updater->idle_timer, SL_UPDATER_IDLE_TIMEOUT_MS);
    updater->bootloader_mode = Si917BootloaderModeDefault;
    updater->bootloader_state = Si917BootloaderStateInit;

    updater->serial_handle = tavo_hal_serial_control_acquire(TavoHalSerialIdUsart2);
    tavo_check(updater->serial_handle);
    tavo_hal_serial_init(updater->serial_handle, SL_UPDATER_BOOT_BAUDRATE);
    tavo_hal_serial_set_callback(updater->serial_handle, NULL, sl_updater_serial_rx_callback, updater);
    tavo_hal_serial_async_rx_start(updater->serial_handle, false);

    tavo_hal_power_reset_917(true);
    sl_updater_send_byte(updater, 0x00);

    tavo_event_loop_run(updater->event_loop);
    // The result is read from the state where the loop stopped; every other final state counts as
    // failure.
    bool result = updater->bootloader_state == Si917BootloaderStateInstallSuccess;

    // Runs on every outcome: reset released to normal operation, reception stopped, port released.
    // The cleared handle is what sl_updater_run and sl_updater_free check.
    tavo_hal_power_reset_917(false);
    tavo_hal_serial_async_rx_stop(updater->serial_handle);
    tavo_hal_serial_set_callback(updater->serial_handle, NULL, NULL, NULL);
    tavo_hal_serial_control_release(updater->serial_handle);
    updater->serial_handle = NULL;
    return result;
}

} // namespace

// Builds everything once for many runs: the idle timer is periodic and bound to the loop, new data
// in rx_buffer wakes sl_updater_rx_buffer_callback, and the tick runs every SL_UPDATER_TICK_MS.
SlUpdater* sl_updater_alloc(void) {
    TAVO_LOG_I(TAG, "Starting");
    SlUpdater* updater = (SlUpdater*)malloc(sizeof(SlUpdater));
    updater->event_loop = tavo_event_loop_alloc();
    updater->rx_buffer = tavo_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    updater->rx_string = tavo_string_alloc();
    updater->bootloader_version = tavo_string_alloc();
    updater->install_timeout_seconds = 1;
    updater->kermit = kermit_alloc(&sl_updater_kermit_io, updater);
    updater->storage = (Storage*)tavo_record_open(RECORD_STORAGE);
    updater->firmware_file = storage_file_alloc(updater->storage);
    updater->idle_timer = tavo_event_loop_timer_alloc(updater->event_loop, sl_updater_idle_timer_callback,
                                                      TavoEventLoopTimerTypePeriodic, updater);
    tavo_event_loop_subscribe_stream_buffer(updater->event_loop, updater->rx_buffer, TavoEventLoopEventIn,
                                            sl_updater_rx_buffer_callback, updater);
    tavo_event_loop_tick_set(updater->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick_callback, updater);
    return updater;
}

// Must not be called during a run. The tick and the subscription are removed before the objects
// they use are freed.
void sl_updater_free(SlUpdater* updater) {
    tavo_check(updater);
    tavo_check(updater->serial_handle == NULL);
    tavo_event_loop_tick_set(updater->event_loop, 0, NULL, NULL);
    tavo_event_loop_unsubscribe(updater->event_loop, updater->rx_buffer);
    tavo_event_loop_timer_free(updater->idle_timer);
    storage_file_free(updater->firmware_file);
    tavo_record_close(RECORD_STORAGE);
    kermit_free(updater->kermit);
    tavo_string_free(updater->bootloader_version);
    tavo_string_free(updater->rx_string);
    tavo_stream_buffer_free(updater->rx_buffer);
    tavo_event_loop_free(updater->event_loop);
    free(updater);
    TAVO_LOG_I(TAG, "Stopped");
}

void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback, void* context) {
    tavo_check(updater);
    updater->progress_callback = callback;
    updater->progress_callback_context = context;
}

// The file stays open only for the session and is closed on both paths.
bool sl_updater_run(SlUpdater* updater, const char* firmware_path, bool is_stack_image,
                    uint8_t install_timeout_seconds, uint8_t baud_throttle) {
    tavo_check(updater);
    tavo_check(firmware_path);
    tavo_check(updater->serial_handle == NULL);
    tavo_check(baud_throttle < SL_UPDATER_BAUDRATE_COUNT);
    // The install timeout becomes the period of the idle timer, which must not be 0.
    tavo_check(install_timeout_seconds > 0);
    updater->is_stack_image = is_stack_image;
    updater->install_timeout_seconds = install_timeout_seconds;
    if(!storage_file_open(updater->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        TAVO_LOG_E(TAG, "Failed to open firmware file");
        storage_file_close(updater->firmware_file);
        return false;
    }
    bool result = sl_updater_session(updater, baud_throttle);
    storage_file_close(updater->firmware_file);
    return result;
}
