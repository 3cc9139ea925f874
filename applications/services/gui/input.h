/*
 * Key and event-kind enums, each one byte wide, and the event record that the GUI input queue
 * carries by value to layer and widget handlers.
 */
#pragma once
// Input events as the GUI delivers them to layers and widgets.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyBusy = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    // Counts the keys before it (12), so it can size per-key tables.
    InputKeyMAX = 12,
} InputKey;

typedef enum : uint8_t {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    // Counts the event kinds (5).
    InputTypeMAX = 5,
} InputType;

typedef struct {
    InputKey key;
    InputType type;
    uint8_t sequence_source;
    uint32_t sequence_number;
} InputEvent;

#ifdef __cplusplus
}
#endif
