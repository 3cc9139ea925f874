#pragma once
// Start-up of the image's own part: version block, boot mode and the services.
#include "applications.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

void velmora_init(void);
// Starts one service thread per row of `services`, in order.
void velmora_init_services_from(const VelmoraInternalApplication* services, size_t count);
void velmora_init_services(void);
void velmora_print_version(const char* target, const Version* version);

#ifdef __cplusplus
}
#endif
