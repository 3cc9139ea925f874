#pragma once
// The service's state, for its unit and its tests.
#include "back_display.h"
#include "back_display_frame.h"

#include "tavo/core/event_loop.h"
#include "tavo/core/mutex.h"
#include "tavo/core/pubsub.h"

typedef enum {
    BackDisplayEventDraw = 1,
    BackDisplayEventTearing = 2,
    BackDisplayEventLightLevelUpdate = 4,
    BackDisplayEventSaveConfig = 8,
    BackDisplayEventUpdateSleep = 16,
} BackDisplayEvent;

struct BackDisplaySrv {
    TavoEventLoop* event_loop;
    uint8_t data[2][BACK_DISPLAY_PACKED_SIZE];
    TavoMutex* buffers_mutex;
    uint8_t* send_buffer;
    uint8_t* draw_buffer;
    bool dirty;
    TavoPubSub* light_sensor_events;
    TavoMutex* property_mutex;
    uint8_t sensor_contrast;
    int brightness_override;
    size_t sleep_holders;
};

// Start-up up to the published record: state, stored brightness, panel on, frame-sync interrupt,
// raised priority. The caller runs the event loop.
BackDisplaySrv* back_display_alloc(void);
