/*
 * Wraps one GPIO enable pin for an audio amplifier in a heap-allocated handle. ns4168_alloc stores
 * the pin, ns4168_init makes it an output that starts low, and ns4168_set_enabled drives the pin
 * and records the level that ns4168_is_enabled reports. ns4168_set_enabled checks that ns4168_init
 * ran on the handle.
 */
#include "ns4168.h"

#include "tavo/core/check.h"

#include <stdlib.h>

struct Ns4168 {
    const GpioPin* enable_pin;
    bool initialised;
    bool enabled;
};

Ns4168* ns4168_alloc(const GpioPin* enable_pin) {
    tavo_check(enable_pin);
    Ns4168* handle = (Ns4168*)malloc(sizeof(Ns4168));
    handle->enable_pin = enable_pin;
    return handle;
}

void ns4168_free(Ns4168* handle) {
    tavo_check(handle);
    free(handle);
}

void ns4168_init(Ns4168* handle) {
    tavo_check(handle);
    tavo_hal_gpio_write(handle->enable_pin, false);
    tavo_hal_gpio_init_simple(handle->enable_pin, GpioModeOutputPushPull);
    handle->initialised = true;
    handle->enabled = false;
}

void ns4168_set_enabled(Ns4168* handle, bool enabled) {
    tavo_check(handle && handle->initialised);
    tavo_hal_gpio_write(handle->enable_pin, enabled);
    handle->enabled = enabled;
}

bool ns4168_is_enabled(const Ns4168* handle) {
    tavo_check(handle);
    return handle->enabled;
}
