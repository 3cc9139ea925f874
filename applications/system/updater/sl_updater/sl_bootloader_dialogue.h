#pragma once
// The SiWx917 boot loader's menu dialogue apart from the port: the text each step waits for, what the
// updater answers, and the text collected meanwhile. No hardware here, so that any answer the boot
// loader might give can be tried on it.
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4,
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum {
    SlDialogueWait = 0,      // nothing to do until more text comes
    SlDialogueSend,          // send `byte`
    SlDialogueSendImageType, // send `byte` after the pause the boot loader needs before it
    SlDialogueChangeBaudRate, // the rate choice, the port's new rate, the leader and auto-baud
    SlDialogueStartKermit,
    SlDialogueKermit,        // the collected bytes belong to the transfer
    SlDialogueStop,          // the session is over; the state says how
} SlDialogueAction;

typedef struct {
    SlDialogueAction action;
    uint8_t byte;
    // The step has moved on without using the text: take the next step on the same text.
    bool again;
} SlDialogueStep;

// Outside the transfer only this many of the latest bytes are kept: enough for any prompt to be
// completed by later bytes, and a boot loader that talks without end cannot fill the heap.
#define SL_DIALOGUE_TEXT_KEEP 64U

// Adds received bytes to `text`. NULs are dropped: the text is searched as a C string, and a NUL (a
// frame misread around a rate change) would hide every prompt behind it. Neither the menu nor Kermit
// answers carry one.
void sl_dialogue_collect(TavoString* text, const uint8_t* data, size_t size);

// Looks in `text` for what `*state` waits for; a match drops the text so far (the next state only
// looks at bytes that come later) and moves `*state` on. Without a match the text is cut to its last
// SL_DIALOGUE_TEXT_KEEP bytes.
SlDialogueStep sl_dialogue_step(Si917BootloaderState* state, bool is_stack_image, TavoString* text);

#ifdef __cplusplus
}
#endif
