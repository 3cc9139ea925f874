#pragma once
// Rules shared by the blocking wrappers around kernel objects.
#include "tavo/core/base.h"

// The timeout mapping of every blocking call made from a thread.
static inline TavoStatus tavo_sync_wait_status(bool succeeded, uint32_t timeout) {
    if(succeeded) return TavoStatusOk;
    return timeout ? TavoStatusErrorTimeout : TavoStatusErrorResource;
}
