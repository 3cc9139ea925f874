#pragma once
// The storage service: its thread body (the "StorageSrv" row of the service table) and its start-up.
#include "storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// Service thread body; never returns.
int32_t storage_srv(void* context);
// Builds the instance and brings the card up; run on the service thread before the record exists.
Storage* storage_app_alloc(void);

#ifdef __cplusplus
}
#endif
