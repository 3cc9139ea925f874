/*
 * Runs the back panel from one event-loop thread. back_display_draw packs a caller's grey frame
 * into the draw buffer and raises a draw event, the event callback swaps the draw and send
 * buffers, and the next rising edge on the panel's frame-sync pin raises a tearing event that
 * writes the send buffer to the panel. buffers_mutex guards the two buffer pointers, and
 * property_mutex guards the brightness, sensor contrast and sleep count. The setters change those
 * on the caller's thread and the callback applies them to the panel. back_display_alloc publishes
 * the record last, so openers only ever see a set-up service.
 */
#include "back_display_i.h"

#include "display_brightness_setting.h"
#include "ssd1320.h"

#include "tavo/core/check.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#include <stdlib.h>

namespace {

// Uses the stored override unless it is BACK_DISPLAY_BRIGHTNESS_AUTO, in which case the last
// sensor contrast is used.
void apply_contrast(BackDisplaySrv* instance) {
    ssd1320_set_contrast(back_display_contrast(instance->brightness_override, instance->sensor_contrast));
}

// Frame-sync edge, in interrupt context.
void tearing_callback(void* context) {
    auto* instance = static_cast<BackDisplaySrv*>(context);
    // Only flags the event; the panel write itself happens on the service thread in
    // event_callback.
    tavo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventTearing);
}

// Event bits can arrive merged, so each one is tested separately. Draw is handled before tearing
// so that a frame swapped in by this call can go out on an edge delivered in the same call.
void event_callback(uint32_t events, void* context) {
    auto* instance = static_cast<BackDisplaySrv*>(context);
    if(events & BackDisplayEventDraw) {
        tavo_check(tavo_mutex_acquire(instance->buffers_mutex, TavoWaitForever) == TavoStatusOk);
        // The pointers are swapped instead of copying the frame. Example: two draws before one
        // edge pack into data[1] and then data[0], with a swap after each, so the edge writes
        // data[0], the second frame. If both draw events merge into one call, the second pack
        // overwrites the first and a single swap sends it.
        uint8_t* drawn = instance->draw_buffer;
        instance->draw_buffer = instance->send_buffer;
        instance->send_buffer = drawn;
        instance->dirty = true;
        tavo_check(tavo_mutex_release(instance->buffers_mutex) == TavoStatusOk);
    }
    // send_buffer is only swapped on this thread, so it can be written to the panel without
    // buffers_mutex. An edge with nothing new, where dirty is false, writes nothing.
    if((events & BackDisplayEventTearing) && instance->dirty) {
        ssd1320_draw(instance->send_buffer);
        instance->dirty = false;
    }
    tavo_check(tavo_mutex_acquire(instance->property_mutex, TavoWaitForever) == TavoStatusOk);
    if(events & BackDisplayEventLightLevelUpdate) apply_contrast(instance);
    // The panel sleeps while at least one holder remains and wakes at zero.
    if(events & BackDisplayEventUpdateSleep) ssd1320_sleep_mode(instance->sleep_holders != 0);
    if(events & BackDisplayEventSaveConfig) display_brightness_setting_save(instance->brightness_override);
    tavo_check(tavo_mutex_release(instance->property_mutex) == TavoStatusOk);
}

} // namespace

BackDisplaySrv* back_display_alloc(void) {
    auto* instance = static_cast<BackDisplaySrv*>(malloc(sizeof(BackDisplaySrv)));
    tavo_check(instance);
    instance->event_loop = tavo_event_loop_alloc();
    instance->buffers_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    // data[0] starts as the send buffer and data[1] as the draw target. Nothing is marked dirty,
    // so the first edges write nothing.
    instance->send_buffer = instance->data[0];
    instance->draw_buffer = instance->data[1];
    instance->dirty = false;
    instance->property_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    instance->brightness_override = display_brightness_setting_load();
    // Until a light level is known, automatic mode uses the level-0 contrast, 7.
    instance->sensor_contrast = back_display_sensor_level_to_contrast(0);
    // The callback must be in place before any event can be raised, and events start once the
    // frame-sync interrupt is attached below.
    tavo_event_loop_set_custom_event_callback(instance->event_loop, event_callback, instance);

    // The panel is initialised and given its contrast before the frame-sync interrupt can trigger
    // a write.
    ssd1320_init();
    apply_contrast(instance);

    tavo_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    tavo_hal_gpio_add_int_callback(&gpio_back_display_fr, tearing_callback, instance);

    // The panel write has to follow the frame-sync edge closely, ahead of the GUI's rendering.
    tavo_thread_set_current_priority(TavoThreadPriorityHigh);
    // Published last, so anyone who opens the record sees a fully set-up service.
    tavo_record_create(RECORD_BACK_DISPLAY, instance);
    return instance;
}

void back_display_draw(BackDisplaySrv* instance, const uint8_t* data) {
    tavo_check(instance);
    tavo_check(data);
    // Packing under buffers_mutex keeps the callback from swapping the buffer away mid-pack. data
    // is not needed after this call returns.
    tavo_check(tavo_mutex_acquire(instance->buffers_mutex, TavoWaitForever) == TavoStatusOk);
    back_display_pack(instance->draw_buffer, data);
    tavo_check(tavo_mutex_release(instance->buffers_mutex) == TavoStatusOk);
    tavo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventDraw);
}

size_t back_display_get_width(void) {
    return BACK_DISPLAY_WIDTH;
}

size_t back_display_get_height(void) {
    return BACK_DISPLAY_HEIGHT;
}

void back_display_set_brightness(BackDisplaySrv* instance, uint8_t brightness) {
    tavo_check(instance);
    tavo_check(tavo_mutex_acquire(instance->property_mutex, TavoWaitForever) == TavoStatusOk);
    instance->brightness_override = brightness;
    tavo_check(tavo_mutex_release(instance->property_mutex) == TavoStatusOk);
    // One call both reapplies the contrast and stores the setting, and both happen on the service
    // thread.
    tavo_event_loop_set_custom_event(instance->event_loop,
                                     BackDisplayEventLightLevelUpdate | BackDisplayEventSaveConfig);
}

uint8_t back_display_get_brightness(BackDisplaySrv* instance) {
    tavo_check(instance);
    tavo_check(tavo_mutex_acquire(instance->property_mutex, TavoWaitForever) == TavoStatusOk);
    // The load and the setter only ever store 0..100 or 255, so the narrowing keeps the value.
    const uint8_t brightness = (uint8_t)instance->brightness_override;
    tavo_check(tavo_mutex_release(instance->property_mutex) == TavoStatusOk);
    return brightness;
}

void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep) {
    tavo_check(instance);
    tavo_check(tavo_mutex_acquire(instance->property_mutex, TavoWaitForever) == TavoStatusOk);
    if(sleep) {
        instance->sleep_holders++;
    } else {
        // A wake call without a matching sleep call fails the check.
        tavo_check(instance->sleep_holders > 0);
        instance->sleep_holders--;
    }
    tavo_check(tavo_mutex_release(instance->property_mutex) == TavoStatusOk);
    tavo_event_loop_set_custom_event(instance->event_loop, BackDisplayEventUpdateSleep);
}

int32_t back_display_srv(void* arg) {
    (void)arg;
    // Allocation runs on the service thread, so the priority raise inside it applies to this
    // thread, which then services events in the loop.
    BackDisplaySrv* instance = back_display_alloc();
    tavo_event_loop_run(instance->event_loop);
    return 0;
}
