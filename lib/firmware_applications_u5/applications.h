/*
 * Declares the row type of the service table (an entry function taking a context pointer, a thread
 * name, an appid, a stack size and flags), plus the C-linkage table and count that
 * velmora_init_services_from walks row by row.
 */
#pragma once
// The service table: every service of the image, in start order.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*VelmoraInternalApplicationApp)(void* context);

typedef enum {
    VelmoraInternalApplicationFlagDefault = 0,
    VelmoraInternalApplicationFlagInsomniaSafe = 1,
} VelmoraInternalApplicationFlag;

typedef struct {
    VelmoraInternalApplicationApp app;
    const char* name;
    const char* appid;
    uint32_t stack_size;
    VelmoraInternalApplicationFlag flags;
} VelmoraInternalApplication;

extern const VelmoraInternalApplication VELMORA_SERVICES[];
extern const size_t VELMORA_SERVICES_COUNT;

#ifdef __cplusplus
}
#endif
