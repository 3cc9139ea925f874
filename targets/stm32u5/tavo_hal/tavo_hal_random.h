#pragma once
// True random numbers from the RNG; also seeds the C library's rand().
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void tavo_hal_random_init(void);
uint32_t tavo_hal_random_get(void);

#ifdef __cplusplus
}
#endif
