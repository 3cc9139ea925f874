#pragma once
// What an object needs to be watched by an event loop: a two-pointer link and a contract.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoEventLoopItem TavoEventLoopItem;

typedef enum {
    TavoEventLoopEventIn = 0x00000001U,  // something can be taken
    TavoEventLoopEventOut = 0x00000002U, // something can be put
    TavoEventLoopEventMask = 0x00000003U,
    TavoEventLoopEventFlagEdge = 0x00000004U,
    TavoEventLoopEventFlagOnce = 0x00000008U,
    TavoEventLoopEventFlagMask = 0xFFFFFFFCU,
    TavoEventLoopEventReserved = 0xFFFFFFFFU,
} TavoEventLoopEvent;

typedef struct {
    TavoEventLoopItem* item_in;
    TavoEventLoopItem* item_out;
} TavoEventLoopLink;

typedef void TavoEventLoopObject;

typedef struct {
    TavoEventLoopLink* (*get_link)(TavoEventLoopObject* object);
    bool (*get_level)(TavoEventLoopObject* object, TavoEventLoopEvent event);
} TavoEventLoopContract;

// Wakes the loop watching `event`'s direction of the object behind `link`; a no-op when none does.
// Safe from interrupts.
void tavo_event_loop_link_notify(TavoEventLoopLink* link, TavoEventLoopEvent event);

#ifdef __cplusplus
}
#endif
