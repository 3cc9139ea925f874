// The power service: brings the charger up, polls it every second, follows its interrupt line, keeps
// the battery state, starts USB PD once charging is under way and answers the other services.
#include "power.h"

#include "power_battery.h"
#include "power_i.h"
#include "power_usb_pd.h"

#include "tavo/core/check.h"
#include "tavo/core/event_flag.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/pubsub.h"
#include "tavo/core/record.h"
#include "tavo/core/semaphore.h"

#include "tavo_hal.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_i2c.h"
#include "tavo_hal_power.h"
#include "tavo_hal_resources.h"

#include <stdlib.h>
#include <string.h>

#define TAG "Power"

// Each value selects one case in handle_message, which runs on the service's event loop thread.
typedef enum {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeCurrent = 6,
    PowerMessageTypePdGetInfo = 7,
    PowerMessageTypePdRequest = 8,
    PowerMessageTypeUsbPdUpdate = 9,
} PowerMessageType;

// type decides which union member is meaningful. The pointer members refer to the caller's locals
// and stay valid only because call() blocks until the message is handled. lock is null for the
// queued USB PD update, which nobody waits on.
typedef struct {
    PowerMessageType type;
    TavoApiLock lock;
    union {
        PowerRebootMode reboot_mode;
        struct {
            uint32_t voltage;
            uint32_t current;
        } pd_mode;
        PowerInfo* power_info;
        PowerPdInfo* pd_info;
        bool* param_bool;
        int32_t* param_int;
    };
} PowerMessage;

// Only event loop callbacks touch these fields. The public functions reach them through messages,
// except power_get_pubsub, which only reads event_pubsub.
struct Power {
    TavoEventLoop* event_loop;
    TavoMessageQueue* message_queue;
    TavoSemaphore* gpio_semaphore;
    PowerUsbPd* usb_pd;
    TavoPubSub* event_pubsub;
    struct {
        bool charger_alive;
        bool battery_ready;
        bool usb_connected;
        // pd_initialized is set by the first poll whose charge status allows PD and is cleared
        // again only by charger_start. So power_usb_pd_start runs at most once per charger start.
        bool pd_initialized;
    } state;
    PowerInfo info;
    PowerPdInfo pd_info;
    // Replaced by each PD contract's current and written again to the charger on every VBUS
    // interrupt while VBUS is present.
    uint32_t input_current_limit;
    uint32_t charger_current_limit;
    bool charger_enabled;
    PowerBatteryState battery_state;
};

namespace {

// With four messages pending, call() waits for room and power_on_usb_pd_update's check fails.
constexpr uint32_t QueueLength = 4;
constexpr uint32_t PollIntervalTicks = 1000;
constexpr uint32_t InitialInputCurrentLimitMa = 500;
constexpr uint32_t InitialChargeCurrentLimitMa = 1500;
constexpr uint32_t ChargeVoltageLimitMv = 4200;
constexpr uint32_t PdDefaultVoltageMv = 5000;
// Requested after a contract at PdDefaultVoltageMv when the source offers more than one
// capability.
constexpr uint32_t PdFollowUpVoltageMv = 9000;
constexpr uint32_t HardwareResetWaitMs = 100;

// Every access to the charger is wrapped in tavo_hal_i2c_acquire/release, because the bus is
// shared.
TavoHalI2cBusHandle* const charger = &tavo_hal_i2c_handle_1;

void publish(Power* power, PowerEventType type) {
    const PowerEvent event = (PowerEvent)type;
    tavo_pubsub_publish(power->event_pubsub, &event);
}

bool vbus_present(const Bq25798ChargerStatus* status) {
    return status->vbus_present;
}

bool vbat_present(const Bq25798ChargerStatus* status) {
    return status->vbat_present;
}

uint8_t charge_stat(const Bq25798ChargerStatus* status) {
    return status->chg_stat;
}

void set_battery_present(Power* power, bool present, const char* present_text) {
    power->state.battery_ready = present;
    if(present) {
        publish(power, PowerEventBatteryPresent);
        TAVO_LOG_I(TAG, "%s", present_text);
    } else {
        publish(power, PowerEventBatteryNotPresent);
        TAVO_LOG_I(TAG, "Battery is not present");
    }
}

// Publishes only on a real transition: first the stop event of the old state, then the start event
// of the new one, with battery_state updated in between.
void process_battery_state(Power* power, uint32_t voltage_mv, bool charging) {
    const PowerBatteryState next = power_battery_state_next(power->battery_state, voltage_mv, charging);
    if(next == power->battery_state) return;
    TAVO_LOG_D(TAG, "Battery state transition: %s -> %s", power_battery_state_name(power->battery_state),
               power_battery_state_name(next));
    publish(power, power_battery_state_stop_event(power->battery_state));
    power->battery_state = next;
    publish(power, power_battery_state_start_event(next));
}

// Runs on every event loop tick. It reads status, faults and ADC values under one bus hold, then
// refreshes the public info and publishes only the fields that changed.
void update_info(Power* power) {
    Bq25798ChargerStatus status;
    Bq25798AdcValues adc;
    tavo_hal_i2c_acquire(charger);
    // A charger that stopped answering leaves the battery unwatched: stop the system.
    tavo_check(bq25798_get_charger_status(charger, &status));
    tavo_check(bq25798_get_charger_fault(charger, &power->info.debug.charger_fault));
    tavo_check(bq25798_get_adc_values(charger, &adc));
    tavo_hal_i2c_release(charger);
    power->info.debug.charger_status = status;

    const bool battery = vbat_present(&status);
    // Fires only when battery presence differs from the recorded state, so a steady battery
    // publishes nothing.
    if(battery != power->state.battery_ready) set_battery_present(power, battery, "Battery is ready");
    power->state.usb_connected = vbus_present(&status);

    // The stored voltage is the filtered value combined with the previous one, not the raw ADC
    // reading.
    power->info.voltage_battery = power_filter_battery_voltage(power->info.voltage_battery, (float)adc.bat_v);

    const uint8_t stat = charge_stat(&status);
    const bool charging = power_charge_stat_is_charging(stat);
    if(charging != power->info.is_charging) {
        power->info.is_charging = charging;
        publish(power, PowerEventChargingStateUpdate);
    }

    const uint8_t charge = power_get_battery_charge((float)adc.bat_v, adc.bat_i, charging);
    if(charge != power->info.charge) {
        power->info.charge = charge;
        publish(power, PowerEventChargeAmountUpdate);
    }

    power->info.is_full_charged = power_charge_stat_is_full(stat);
    power->info.current_battery = adc.bat_i;
    power->info.current_usb = adc.usb_i;
    power->info.voltage_usb = adc.usb_v;
    power->info.temperature_charger = adc.temp_charger;
    power->info.temperature_battery = adc.temp_bat_pct;
    power->info.charge = power_get_battery_charge(power->info.voltage_battery, adc.bat_i, charging);
    power->info.charge_ilim_usb = power->input_current_limit;
    power->info.charge_ilim_battery = power->charger_current_limit;
    power->info.charge_enabled = power->charger_enabled;

    // PD starts on the first poll whose charge status allows it; a charger that never reaches such
    // a status never starts PD.
    if(power_charge_stat_allows_pd(stat) && !power->state.pd_initialized) {
        TAVO_LOG_I(TAG, "Initializing USB PD");
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    // The battery state machine is fed the filtered voltage truncated to whole millivolts.
    process_battery_state(power, (uint32_t)power->info.voltage_battery, charging);
}

void tick_callback(void* context) {
    update_info(static_cast<Power*>(context));
}

// Runs in the GPIO interrupt and only releases the semaphore. The I2C reads happen later in
// on_interrupt on the event loop thread.
void charger_irq_callback(void* context) {
    tavo_semaphore_release(static_cast<TavoSemaphore*>(context));
}

void on_interrupt(TavoEventLoopObject* object, void* context) {
    Power* power = static_cast<Power*>(context);
    tavo_check(object == power->gpio_semaphore);
    // The zero timeout cannot block: the event loop calls this only when the semaphore has been
    // released.
    tavo_check(tavo_semaphore_acquire(power->gpio_semaphore, 0) == TavoStatusOk);

    tavo_hal_i2c_acquire(charger);
    uint32_t flags = 0;
    bq25798_get_charger_irq_flags(charger, &flags);
    power_log_irq_flags(flags);
    Bq25798ChargerStatus status = {};
    bq25798_get_charger_status(charger, &status);
    if(flags & Bq25798ChargerFlagVbusPresent) {
        const bool vbus = vbus_present(&status);
        // The stored input limit is written again on each VBUS-present interrupt. The connection
        // event is published only when the state actually changes.
        if(vbus) bq25798_set_input_current_limit(charger, power->input_current_limit);
        if(vbus != power->state.usb_connected) publish(power, PowerEventUsbConnectionStateUpdate);
        power->state.usb_connected = vbus;
    }
    bq25798_adc_enable(charger, true);
    tavo_hal_i2c_release(charger);
}

// power_off passes false, which asks the charger for Bq25798PowerOff rather than
// Bq25798PowerShutdown.
void handle_shutdown(bool full) {
    tavo_hal_i2c_acquire(charger);
    bq25798_power_switch(charger, full ? Bq25798PowerShutdown : Bq25798PowerOff);
    tavo_hal_i2c_release(charger);
}

void handle_reboot(PowerRebootMode mode) {
    switch(mode) {
    case PowerRebootHardware:
        tavo_hal_i2c_acquire(charger);
        bq25798_power_switch(charger, Bq25798PowerReset);
        tavo_hal_i2c_release(charger);
        // After the charger is told to reset, the device should lose power within 100 ms; reaching
        // the crash means it did not.
        tavo_delay_ms(HardwareResetWaitMs);
        tavo_crash("Should never happen");
    case PowerRebootNormal:
        tavo_hal_power_reset_917(false);
        tavo_hal_power_reset();
    case PowerRebootNormalU5:
        tavo_hal_power_reset();
    case PowerRebootNormal917:
        tavo_hal_power_reset_917(false);
        break;
    case PowerRebootDfuU5:
        tavo_hal_deinit_early();
        tavo_hal_cortex_jump(TavoHalCortexJumpDFU);
    case PowerRebootDfu917:
        tavo_hal_power_reset_917(true);
        break;
    default:
        tavo_crash("Unknown reboot mode");
    }
}

// The loop is bounded by both cap_number and POWER_USB_PD_CAP_MAX, so a count larger than the
// array cannot index past it. Values are in mV and mA: 9000 logs as 9.000V.
void log_pd_capabilities(const PowerUsbPdCapability* caps) {
    TAVO_LOG_I(TAG, "PD Capabilities: %u (default %.3fA)", (unsigned)caps->cap_number,
               (double)caps->passive_mode_current / 1000.0);
    for(size_t i = 0; i < caps->cap_number && i < POWER_USB_PD_CAP_MAX; i++) {
        const PowerUsbPdCap& cap = caps->cap[i];
        if(cap.is_fixed) {
            TAVO_LOG_I(TAG, "[%u] fixed %.3fV %.3fA", (unsigned)cap.pdo_id, (double)cap.voltage_max / 1000.0,
                       (double)cap.current_max / 1000.0);
        } else {
            TAVO_LOG_I(TAG, "[%u] PPS %.3f-%.3fV %.3fA", (unsigned)cap.pdo_id, (double)cap.voltage_min / 1000.0,
                       (double)cap.voltage_max / 1000.0, (double)cap.current_max / 1000.0);
        }
    }
}

void handle_pd_update(Power* power, uint32_t voltage, uint32_t current) {
    TAVO_LOG_I(TAG, "USB PD Mode: %.3fV %.3fA", (double)voltage / 1000.0, (double)current / 1000.0);
    PowerUsbPdCapability caps;
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    log_pd_capabilities(&caps);

    PowerPdInfo& info = power->pd_info;
    info.voltage_set = voltage;
    info.current_max = current;
    info.cc_line = caps.cc_line;
    info.cap_id = caps.cap_id_current;
    info.passive_mode_current = caps.passive_mode_current;
    info.cap_number = (uint8_t)caps.cap_number;
    // The whole cap array is copied, including entries past cap_number.
    memcpy(info.cap, caps.cap, sizeof(info.cap));

    // Example: a 5000 mV contract from a source with three capabilities leads to a 9000 mV request
    // with current 0. A later 9000 mV contract does not request again.
    if(voltage == PdDefaultVoltageMv && caps.cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, PdFollowUpVoltageMv, 0);
    }

    tavo_hal_i2c_acquire(charger);
    // The charger's input limit follows the contract's current, and on_interrupt later reuses this
    // value.
    power->input_current_limit = current;
    bq25798_set_input_current_limit(charger, current);
    tavo_hal_i2c_release(charger);
}

void handle_message(Power* power, PowerMessage* msg) {
    switch(msg->type) {
    case PowerMessageTypeOff:
        handle_shutdown(false);
        break;
    case PowerMessageTypeReboot:
        handle_reboot(msg->reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        tavo_check(msg->power_info);
        *msg->power_info = power->info;
        break;
    case PowerMessageTypeIsUsbConnected:
        tavo_check(msg->param_bool);
        *msg->param_bool = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        tavo_check(msg->param_bool);
        *msg->param_bool = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        tavo_check(msg->param_bool);
        power->charger_enabled = *msg->param_bool;
        tavo_hal_i2c_acquire(charger);
        bq25798_charge_enable(charger, power->charger_enabled);
        tavo_hal_i2c_release(charger);
        break;
    case PowerMessageTypeSetChargeCurrent:
        tavo_check(msg->param_int);
        power->charger_current_limit = (uint32_t)*msg->param_int;
        tavo_hal_i2c_acquire(charger);
        bq25798_set_charge_current_limit(charger, power->charger_current_limit);
        tavo_hal_i2c_release(charger);
        break;
    case PowerMessageTypePdGetInfo:
        tavo_check(msg->pd_info);
        *msg->pd_info = power->pd_info;
        break;
    case PowerMessageTypePdRequest:
        tavo_check(msg->param_int);
        // Unless the battery is ready and PD has started, the request is dropped; the caller is
        // still released and gets no indication.
        if(power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd, (uint32_t)*msg->param_int, 0);
        }
        break;
    case PowerMessageTypeUsbPdUpdate:
        handle_pd_update(power, msg->pd_mode.voltage, msg->pd_mode.current);
        break;
    default:
        tavo_crash("Unknown power message");
    }
}

void message_callback(TavoEventLoopObject* object, void* context) {
    Power* power = static_cast<Power*>(context);
    tavo_check(object == power->message_queue);
    PowerMessage msg;
    // The event loop calls this once per incoming message, so exactly one message is taken without
    // waiting.
    tavo_check(tavo_message_queue_get(power->message_queue, &msg, 0) == TavoStatusOk);
    handle_message(power, &msg);
    // The lock is released only after handling, so the caller's pointed-to locals are still alive
    // while they are read or written.
    if(msg.lock) tavo_api_lock_unlock(msg.lock);
}

// Puts `msg` with a fresh lock and waits until the service has handled it.
void call(Power* power, PowerMessage* msg) {
    tavo_check(power);
    // The lock is locked before it is queued, so the service can never unlock it before the caller
    // waits. Calling this from the service's own event loop thread would block forever, because
    // nothing else handles the message.
    msg->lock = tavo_api_lock_alloc_locked();
    tavo_check(tavo_message_queue_put(power->message_queue, msg, TavoWaitForever) == TavoStatusOk);
    tavo_api_lock_wait_unlock_and_free(msg->lock);
}

void charger_start(Power* power) {
    TAVO_LOG_I(TAG, "Initializing charger");
    tavo_hal_i2c_acquire(charger);
    // Even when the charger does not answer, its status is still read and the charge limits are
    // still written below.
    power->state.charger_alive = bq25798_init(charger);
    if(power->state.charger_alive) {
        TAVO_LOG_I(TAG, "Charger is ready");
        bq25798_reset(charger);
        bq25798_set_cfg(charger);
    } else {
        TAVO_LOG_E(TAG, "Charger is absent");
    }

    Bq25798ChargerStatus status = {};
    bq25798_get_charger_status(charger, &status);
    power->state.usb_connected = vbus_present(&status);
    // The battery presence event is published at every start, whatever the previous state was.
    set_battery_present(power, vbat_present(&status), "Battery is present");

    // Clearing this lets the next poll whose charge status allows PD start USB PD again.
    power->state.pd_initialized = false;
    bq25798_set_charge_current_limit(charger, power->charger_current_limit);
    bq25798_set_charge_voltage_limit(charger, ChargeVoltageLimitMv);
    tavo_hal_i2c_release(charger);
}

} // namespace

Power* power_alloc(void) {
    Power* power = static_cast<Power*>(malloc(sizeof(Power)));
    power->event_loop = tavo_event_loop_alloc();
    power->gpio_semaphore = tavo_semaphore_alloc(1, 0);
    power->message_queue = tavo_message_queue_alloc(QueueLength, sizeof(PowerMessage));
    power->input_current_limit = InitialInputCurrentLimitMa;
    power->charger_current_limit = InitialChargeCurrentLimitMa;
    power->charger_enabled = true;
    power->battery_state = PowerBatteryStateNormal;
    tavo_event_loop_subscribe_message_queue(power->event_loop, power->message_queue, TavoEventLoopEventIn,
                                            message_callback, power);

    TavoMessageQueue* pd_queue = nullptr;
    // The PD module hands back its own queue. It is subscribed on this same event loop, so PD
    // messages and service messages are handled on one thread.
    power->usb_pd = power_usb_pd_alloc(&pd_queue);
    tavo_event_loop_subscribe_message_queue(power->event_loop, pd_queue, TavoEventLoopEventIn,
                                            power_usb_pd_msg_handler, power->usb_pd);

    tavo_event_loop_tick_set(power->event_loop, PollIntervalTicks, tick_callback, power);
    power->event_pubsub = tavo_pubsub_alloc();
    return power;
}

void power_run(Power* power) {
    TAVO_LOG_I(TAG, "Configuring interrupt source");
    // The semaphore is subscribed before the interrupt callback is installed, so every release
    // from the interrupt has a handler.
    tavo_event_loop_subscribe_semaphore(power->event_loop, power->gpio_semaphore, TavoEventLoopEventIn, on_interrupt,
                                        power);
    tavo_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
    tavo_hal_gpio_add_int_callback(&gpio_bq25798_irq, charger_irq_callback, power->gpio_semaphore);

    charger_start(power);

    // Other services can find the record only after the charger is configured. Their calls queue
    // until the event loop below starts taking messages.
    tavo_record_create(RECORD_POWER, power);
    TAVO_LOG_I(TAG, "Running event loop");
    tavo_event_loop_run(power->event_loop);
}

int32_t power_srv_app(void*) {
    Power* power = power_alloc();
    power_run(power);
    return 0;
}

// Returns true once the service has handled the request, whatever the charger did.
bool power_off(Power* power) {
    PowerMessage msg = {};
    msg.type = PowerMessageTypeOff;
    call(power, &msg);
    return true;
}

void power_reboot(Power* power, PowerRebootMode mode) {
    PowerMessage msg = {};
    msg.type = PowerMessageTypeReboot;
    msg.reboot_mode = mode;
    call(power, &msg);
}

void power_get_info(Power* power, PowerInfo* info) {
    PowerMessage msg = {};
    msg.type = PowerMessageTypeGetInfo;
    msg.power_info = info;
    call(power, &msg);
}

bool power_is_usb_connected(Power* power) {
    bool connected = false;
    PowerMessage msg = {};
    msg.type = PowerMessageTypeIsUsbConnected;
    msg.param_bool = &connected;
    call(power, &msg);
    return connected;
}

bool power_is_battery_ready(Power* power) {
    bool ready = false;
    PowerMessage msg = {};
    msg.type = PowerMessageTypeIsBatteryReady;
    msg.param_bool = &ready;
    call(power, &msg);
    return ready;
}

void power_charge_enable(Power* power, bool enable) {
    PowerMessage msg = {};
    msg.type = PowerMessageTypeChargeEnable;
    msg.param_bool = &enable;
    call(power, &msg);
}

void power_set_charge_current(Power* power, uint32_t current_ma) {
    // The unsigned mA value goes through int32_t because the message carries param_int;
    // handle_message converts it back to uint32_t.
    int32_t current = (int32_t)current_ma;
    PowerMessage msg = {};
    msg.type = PowerMessageTypeSetChargeCurrent;
    msg.param_int = &current;
    call(power, &msg);
}

void power_get_pd_info(Power* power, PowerPdInfo* info) {
    PowerMessage msg = {};
    msg.type = PowerMessageTypePdGetInfo;
    msg.pd_info = info;
    call(power, &msg);
}

void power_set_pd_mode(Power* power, uint32_t voltage_mv) {
    int32_t voltage = (int32_t)voltage_mv;
    PowerMessage msg = {};
    msg.type = PowerMessageTypePdRequest;
    msg.param_int = &voltage;
    call(power, &msg);
}

TavoPubSub* power_get_pubsub(Power* power) {
    tavo_check(power);
    return power->event_pubsub;
}

// Unlike call(), this queues without a lock and returns at once. A full queue fails the check
// instead of waiting.
void power_on_usb_pd_update(Power* power, uint32_t voltage, uint32_t current) {
    tavo_check(power);
    PowerMessage msg = {};
    msg.type = PowerMessageTypeUsbPdUpdate;
    msg.pd_mode.voltage = voltage;
    msg.pd_mode.current = current;
    tavo_check(tavo_message_queue_put(power->message_queue, &msg, 0) == TavoStatusOk);
}
