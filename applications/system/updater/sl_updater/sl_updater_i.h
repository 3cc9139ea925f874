/*
 * Holds the updater's state shared by the callbacks in sl_updater.cpp: the event loop, receive
 * buffer and text, port, idle timer and Kermit sender, with the dialogue's progress kept in
 * bootloader_state. It also declares the rate table and the session's timing constants.
 */
#pragma once
// SlUpdater's state, its dialogue states and the baud-rate table.
#include "sl_updater.h"

#include "sl_bootloader_dialogue.h"

#include "kermit.h"
#include "storage.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/event_loop_timer.h"
#include "tavo/core/stream_buffer.h"
#include "tavo/core/string.h"
#include "tavo_hal_serial.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    Si917BootloaderModeDefault = 0,
    Si917BootloaderModeProbe = 1,
} Si917BootloaderMode;

typedef struct {
    const char* choice; // one character, as the boot loader's rate list numbers it
    uint32_t baudrate;
} SlUpdaterBaudeRate;

// Must match the table's rows; baud_throttle indexes it.
#define SL_UPDATER_BAUDRATE_COUNT 6U
extern const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT];

#define SL_UPDATER_RX_BUFFER_SIZE 512U
// Watchdog period before the install wait, and the first stretch of silence once the upload has
// ended.
#define SL_UPDATER_IDLE_TIMEOUT_MS 3000U
#define SL_UPDATER_TICK_MS 100U
#define SL_UPDATER_BOOT_BAUDRATE 115200U
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000U
#define SL_UPDATER_KERMIT_TIMEOUT_SECONDS 2U

struct SlUpdater {
    TavoEventLoop* event_loop;
    TavoStreamBuffer* rx_buffer;
    // Grows freely during Kermit; otherwise trimmed by the dialogue.
    TavoString* rx_string;
    TavoString* bootloader_version;
    TavoHalSerialHandle* serial_handle;
    TavoEventLoopTimer* idle_timer;
    // Seconds; the install interval is this times 1000.
    uint8_t install_timeout_seconds;
    bool is_stack_image;
    uint8_t baud_throttle;
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage;
    File* firmware_file;
    kermit_t* kermit;
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;
};

#ifdef __cplusplus
}
#endif
