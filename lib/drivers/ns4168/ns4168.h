#pragma once
// NS4168 class-D audio amplifier: one enable (shutdown) pin; the samples come over the SAI bus.
#include "tavo_hal_gpio.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Ns4168 Ns4168;

Ns4168* ns4168_alloc(const GpioPin* enable_pin);
void ns4168_free(Ns4168* handle);
// Takes the enable pin: driven low first (amplifier off, no pop), then made a push-pull output.
void ns4168_init(Ns4168* handle);
void ns4168_set_enabled(Ns4168* handle, bool enabled);
bool ns4168_is_enabled(const Ns4168* handle);

#ifdef __cplusplus
}
#endif
