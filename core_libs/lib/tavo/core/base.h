#pragma once
// Values shared by every core module.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoStatusOk = 0,
    TavoStatusError = -1,
    TavoStatusErrorTimeout = -2,
    TavoStatusErrorResource = -3,
    TavoStatusErrorParameter = -4,
    TavoStatusErrorNoMemory = -5,
    TavoStatusErrorISR = -6,
    TavoStatusReserved = 0x7FFFFFFF,
} TavoStatus;

#define TavoWaitForever 0xFFFFFFFFU

#ifdef __cplusplus
}
#endif
