#pragma once
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_init(void);
// Deletes every display, timer and animation and forgets the drivers.
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif
