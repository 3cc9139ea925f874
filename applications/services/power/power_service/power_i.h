#pragma once
// The service's life on its own thread: the service-table entry and the two steps it takes.
#include "power.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates the loop, the queues, the PD sink, the tick and the channel.
Power* power_alloc(void);
// Brings the charger up, publishes the record "power" and serves for ever.
void power_run(Power* power);
// Service-table entry (thread "PowerSrv"); never returns.
int32_t power_srv_app(void* context);

#ifdef __cplusplus
}
#endif
