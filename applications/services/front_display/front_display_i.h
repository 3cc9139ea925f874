#pragma once
// The service's state and messages, for its unit and its tests.
#include "front_display.h"
#include "front_display_encode.h"

#include "power.h"
#include "tavo/core/event_flag.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/pubsub.h"

#include <stdbool.h>

typedef enum {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeLightSensor = 3,
    FrontDisplayMessageTypeOn = 4,
    FrontDisplayMessageTypeOff = 5,
} FrontDisplayMessageType;

typedef struct {
    TavoApiLock api_lock;
    FrontDisplayMessageType type;
    union {
        const uint8_t* frame_buffer;
        uint8_t brightness;
    };
} FrontDisplayMessage;

struct FrontDisplaySrv {
    uint32_t sensor_level;
    int brightness_override;
    Power* power;
    TavoEventLoop* event_loop;
    TavoMessageQueue* message_queue;
    TavoPubSub* light_sensor_pubsub;
    bool enabled;
    bool send_in_progress;
    bool need_update;
    uint8_t last_frame[FRONT_DISPLAY_FRAME_SIZE];
};

// Start-up up to the published record: stored brightness, queue, power line, and the panel running
// when a battery is present. The caller runs the event loop.
FrontDisplaySrv* front_display_alloc(void);
