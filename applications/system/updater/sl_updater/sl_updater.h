#pragma once
// One SiWx917 boot-loader session: reset the co-processor into its boot loader, walk its UART menu,
// raise the baud rate, choose image type and slot, send the image with Kermit and wait for the
// install result. The session runs its own event loop on the caller's thread.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SL_UPDATER_PROGRESS_PHASE_UPLOADING = 0,
    SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL = 1,
} SlUpdaterProgressPhase;

// `percent` 0 to 100.
typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percent, void* context);

typedef struct SlUpdater SlUpdater;

// Binds the session's event loop to the calling thread: alloc, run and free belong to it.
SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* updater);
// Must be set before a run.
void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback, void* context);

// Sends the image at `firmware_path` as the radio stack (`is_stack_image`) or the application image,
// at the rate of row `baud_throttle` (0 fastest to 5 slowest); true when the boot loader reports a
// successful install. The SiWx917 is reset into normal operation afterwards in every case.
bool sl_updater_run(SlUpdater* updater, const char* firmware_path, bool is_stack_image,
                    uint8_t install_timeout_seconds, uint8_t baud_throttle);

#ifdef __cplusplus
}
#endif
