/*
 * Runs the front panel from one event-loop thread fed by a message queue. Callers post draw and
 * brightness messages and block on an API lock until those are handled. Interrupt handlers post
 * upload-done and power-line messages without waiting. handle updates the service state, and
 * message_callback then starts an upload of last_frame whenever the panel is enabled, idle and
 * marked as needing one. Power-line edges stop the scan and driver, or cycle power and restart
 * them.
 */
#include "front_display_i.h"

#include "display_brightness_setting.h"
#include "front_display_driver.h"
#include "front_display_scan.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/record.h"
#include "tavo_hal_display_power.h"

#include <stdlib.h>
#include <string.h>

#define TAG "FrontDisplaySrv"

namespace {

// Interrupt posts must find room in this queue, because they do not wait for space.
constexpr uint32_t kQueueLength = 8;
constexpr uint32_t kPowerSettleMs = 50;
constexpr uint32_t kStartSettleMs = 5;

uint8_t effective_brightness(const FrontDisplaySrv* instance) {
    return front_display_effective_brightness(instance->brightness_override, instance->sensor_level);
}

// Interrupt context: from the upload interrupt and the power line's edges.
void post_from_isr(FrontDisplaySrv* instance, FrontDisplayMessageType type) {
    FrontDisplayMessage message = {};
    message.type = type;
    // The timeout is 0 because interrupt context cannot block, and a full queue fails the check.
    // api_lock stays null from the zeroing, so no caller waits on this message.
    tavo_check(tavo_message_queue_put(instance->message_queue, &message, 0) == TavoStatusOk);
}

void upload_done_callback(void* context) {
    post_from_isr(static_cast<FrontDisplaySrv*>(context), FrontDisplayMessageTypeDrawEnd);
}

void power_pin_callback(void* context) {
    // The pin's level at the time of the edge decides between On and Off.
    post_from_isr(static_cast<FrontDisplaySrv*>(context),
                  tavo_hal_display_power_pin_read() ? FrontDisplayMessageTypeOn : FrontDisplayMessageTypeOff);
}

void front_display_start(FrontDisplaySrv* instance) {
    front_display_scan_init();
    // Driver init clears its whole state, including any callback, so the upload callback is
    // registered after it and before the warm-up uploads run.
    front_display_driver_init(effective_brightness(instance));
    front_display_driver_set_update_callback(upload_done_callback, instance);
    front_display_scan_start();
    front_display_driver_start();
    tavo_delay_ms(kStartSettleMs);
}

void front_display_stop() {
    front_display_scan_deinit();
    front_display_driver_deinit();
}

// The chain keeps its configuration only across a clean power-up.
void front_display_power_reset() {
    // The power-line interrupt is masked during the cycle so that this toggling of the supply
    // posts no Off or On messages.
    tavo_hal_display_power_pin_interrupt_disable();
    tavo_hal_display_power_disable();
    tavo_delay_ms(kPowerSettleMs);
    tavo_hal_display_power_enable();
    tavo_delay_ms(kPowerSettleMs);
    tavo_hal_display_power_pin_interrupt_enable();
}

void upload_last_frame(FrontDisplaySrv* instance) {
    // need_update is cleared and send_in_progress is set before sending, so only the upload-done
    // message allows the next upload.
    instance->need_update = false;
    instance->send_in_progress = true;
    front_display_driver_send_frame(instance->last_frame);
}

void handle(FrontDisplaySrv* instance, const FrontDisplayMessage& message) {
    switch(message.type) {
    case FrontDisplayMessageTypeDraw:
        tavo_check(message.frame_buffer);
        // The frame is copied while the caller is still blocked in send, which is why the caller's
        // buffer can be reused once draw returns.
        memcpy(instance->last_frame, message.frame_buffer, sizeof(instance->last_frame));
        if(instance->enabled && !instance->send_in_progress) {
            upload_last_frame(instance);
        } else {
            // The frame is kept for later: message_callback sends it once the running upload
            // completes or the panel is turned on.
            instance->need_update = true;
        }
        break;
    case FrontDisplayMessageTypeDrawEnd: instance->send_in_progress = false; break;
    case FrontDisplayMessageTypeBrightness:
        instance->brightness_override = message.brightness;
        // The setting is saved and the gamma table rebuilt. need_update re-sends the last frame so
        // the new brightness shows without a new draw.
        display_brightness_setting_save(instance->brightness_override);
        front_display_driver_set_brightness(effective_brightness(instance));
        instance->need_update = true;
        break;
    case FrontDisplayMessageTypeLightSensor:
        instance->sensor_level = message.brightness;
        front_display_driver_set_brightness(effective_brightness(instance));
        instance->need_update = true;
        break;
    case FrontDisplayMessageTypeOn:
        if(!instance->enabled) {
            // Only when the panel is disabled: power is cycled, the chain restarted and the last
            // frame marked for sending.
            front_display_power_reset();
            front_display_start(instance);
            instance->enabled = true;
            instance->need_update = true;
        }
        break;
    case FrontDisplayMessageTypeOff:
        // Stopping twice is harmless: the engine is torn down only while it runs.
        if(instance->enabled) front_display_stop();
        instance->enabled = false;
        // Cleared so that an upload can start after the next On.
        instance->send_in_progress = false;
        break;
    }
}

void message_callback(TavoEventLoopObject* object, void* context) {
    auto* instance = static_cast<FrontDisplaySrv*>(context);
    // Only the service's own queue is subscribed to this loop.
    tavo_check(object == reinterpret_cast<TavoEventLoopObject*>(instance->message_queue));
    FrontDisplayMessage message;
    if(tavo_message_queue_get(instance->message_queue, &message, 0) != TavoStatusOk) {
        tavo_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    handle(instance, message);
    // Unlocking after handle keeps the caller blocked until its message has taken effect.
    // Interrupt messages carry no lock.
    if(message.api_lock) tavo_api_lock_unlock(message.api_lock);
    // This also sends a pending frame after a DrawEnd, brightness, light-sensor or On message.
    if(instance->enabled && !instance->send_in_progress && instance->need_update) upload_last_frame(instance);
}

void send(FrontDisplaySrv* instance, FrontDisplayMessage* message) {
    // Allocated locked and freed by the waiting caller once the service unlocks it. Because the
    // caller blocks here, this must not run on the service thread.
    message->api_lock = tavo_api_lock_alloc_locked();
    tavo_check(tavo_message_queue_put(instance->message_queue, message, TavoWaitForever) == TavoStatusOk);
    tavo_api_lock_wait_unlock_and_free(message->api_lock);
}

} // namespace

FrontDisplaySrv* front_display_alloc(void) {
    auto* instance = static_cast<FrontDisplaySrv*>(malloc(sizeof(FrontDisplaySrv)));
    tavo_check(instance);
    instance->brightness_override = display_brightness_setting_load();
    instance->sensor_level = 0;

    instance->event_loop = tavo_event_loop_alloc();
    instance->message_queue = tavo_message_queue_alloc(kQueueLength, sizeof(FrontDisplayMessage));
    tavo_event_loop_subscribe_message_queue(instance->event_loop, instance->message_queue, TavoEventLoopEventIn,
                                            message_callback, instance);

    // The power record is consulted below to decide whether the panel can start right away.
    instance->power = static_cast<Power*>(tavo_record_open(RECORD_POWER));

    tavo_hal_display_power_pin_init();
    tavo_hal_display_power_enable();
    tavo_hal_display_power_pin_attach_callback(power_pin_callback, instance);
    tavo_delay_ms(kPowerSettleMs);

    // Otherwise the panel stays disabled until the power line posts On.
    if(power_is_battery_ready(instance->power)) {
        front_display_start(instance);
        instance->enabled = true;
    }
    tavo_record_create(RECORD_FRONT_DISPLAY, instance);
    return instance;
}

void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer) {
    tavo_check(instance);
    tavo_check(frame_buffer);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    send(instance, &message);
}

void front_display_set_brightness(FrontDisplaySrv* instance, uint8_t brightness) {
    tavo_check(instance);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBrightness;
    message.brightness = brightness;
    send(instance, &message);
}

uint8_t front_display_get_brightness_setting(FrontDisplaySrv* instance) {
    tavo_check(instance);
    // Read without going through the queue; only the service thread writes this field.
    return (uint8_t)instance->brightness_override;
}

int32_t front_display_srv(void* p) {
    (void)p;
    FrontDisplaySrv* instance = front_display_alloc();
    TAVO_LOG_I(TAG, "Front Display Service started");
    tavo_event_loop_run(instance->event_loop);
    return 0;
}
