/*
 * Drives I2C1 by polling status flags on the calling thread, without interrupts or DMA. acquire
 * locks the bus mutex, turns on the controller clock and lets the handle set up pins and
 * registers. Each transfer then writes CR2 per chunk and moves bytes as the controller asks, until
 * the count ends or a NACK, an early stop or the deadline stops it. release undoes this in reverse
 * and unlocks; the bus callback owns the mutex and clock, the handle callback owns pins and
 * registers.
 */
#include "tavo_hal_i2c.h"

#include "tavo/core/cpu.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/mutex.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_resources.h"

#define TAG "TavoHalI2c"

namespace {

// Loaded unchanged into TIMINGR on each activate; nothing here derives it from the clock.
constexpr uint32_t kTiming400k = 0x10F02A89U;
// NBYTES is an 8-bit field, so one CR2 write can count at most 255 bytes.
constexpr size_t kMaxChunk = 255;
// Created on Init and freed on Deinit; Lock and Unlock use it, so init_early must precede the
// first acquire.
TavoMutex* bus_1_mutex = nullptr;

void bus_1_event(TavoHalI2cBus* bus, TavoHalI2cBusEvent event) {
    (void)bus;
    switch(event) {
    case TavoHalI2cBusEventInit: bus_1_mutex = tavo_mutex_alloc(TavoMutexTypeNormal); break;
    case TavoHalI2cBusEventDeinit:
        if(bus_1_mutex) tavo_mutex_free(bus_1_mutex);
        bus_1_mutex = nullptr;
        break;
    case TavoHalI2cBusEventLock:
        tavo_check(tavo_mutex_acquire(bus_1_mutex, TavoWaitForever) == TavoStatusOk);
        break;
    case TavoHalI2cBusEventUnlock: tavo_check(tavo_mutex_release(bus_1_mutex) == TavoStatusOk); break;
    // RCC registers hold bits for other peripherals too, so their read-modify-writes sit in a
    // critical section.
    case TavoHalI2cBusEventActivate: {
        TAVO_CRITICAL_ENTER();
        tavo_hal_bus_enable(TavoHalBusI2C1);
        RCC->CCIPR1 &= ~(3U << RCC_CCIPR1_I2C1SEL_Pos); // peripheral bus clock
        TAVO_CRITICAL_EXIT();
        break;
    }
    case TavoHalI2cBusEventDeactivate: {
        TAVO_CRITICAL_ENTER();
        tavo_hal_bus_disable(TavoHalBusI2C1);
        TAVO_CRITICAL_EXIT();
        break;
    }
    }
}

void handle_1_event(TavoHalI2cBusHandle* handle, TavoHalI2cBusHandleEvent event) {
    I2C_TypeDef* i2c = handle->bus->i2c;
    if(event == TavoHalI2cBusHandleEventActivate) {
        tavo_hal_gpio_init_ex(&gpio_i2c_sda, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow, GpioAltFn4I2C1);
        tavo_hal_gpio_init_ex(&gpio_i2c_scl, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow, GpioAltFn4I2C1);
        // PE is cleared first because TIMINGR and the filter bits are written only while the
        // controller is disabled. The settings are: analog filter on, digital filter off, clock
        // stretching allowed, and general call and own addresses off.
        i2c->CR1 &= ~I2C_CR1_PE;
        i2c->TIMINGR = kTiming400k;
        i2c->CR1 = (i2c->CR1 & ~(I2C_CR1_ANFOFF | I2C_CR1_DNF | I2C_CR1_NOSTRETCH | I2C_CR1_GCEN));
        i2c->OAR1 = 0;
        i2c->OAR2 &= ~I2C_OAR2_OA2EN;
        i2c->CR2 = I2C_CR2_AUTOEND; // acknowledge enabled (NACK clear)
        i2c->CR1 |= I2C_CR1_PE;
    } else {
        i2c->CR1 &= ~I2C_CR1_PE;
        tavo_hal_gpio_write(&gpio_i2c_sda, true);
        tavo_hal_gpio_write(&gpio_i2c_scl, true);
        tavo_hal_gpio_init_simple(&gpio_i2c_sda, GpioModeAnalog);
        tavo_hal_gpio_init_simple(&gpio_i2c_scl, GpioModeAnalog);
    }
}

// Transfers require the handle that acquire installed; a call made without acquire stops at
// tavo_check.
void check_holder(TavoHalI2cBusHandle* handle) {
    tavo_check(handle);
    tavo_check(handle->bus->current_handle == handle);
}

// 7-bit addresses arrive already shifted left, and bit 0 is dropped so the direction comes only
// from RD_WRN: 0x6B << 1 = 0xD6 fills SADD[7:1]. A 10-bit address keeps its low ten bits and sets
// ADD10.
uint32_t address_bits(uint16_t address, bool ten_bit) {
    if(ten_bit) return (address & I2C_CR2_SADD) | I2C_CR2_ADD10;
    return address & 0xFEU;
}

// The wanted flag is tested first, so a flag already set wins over a NACK. A NACK or an expired
// timer returns false, and transfer clears the NACK afterwards.
bool wait_flag(I2C_TypeDef* i2c, uint32_t flag, TavoHalCortexTimer timer) {
    while(!(i2c->ISR & flag)) {
        if(i2c->ISR & I2C_ISR_NACKF) return false;
        if(tavo_hal_cortex_timer_is_expired(timer)) return false;
    }
    return true;
}

// One transaction: chunks of at most 255 bytes, each byte moved as the controller asks for it.
bool transfer(TavoHalI2cBusHandle* handle, uint16_t address, bool ten_bit, uint8_t* rx, const uint8_t* tx, size_t size,
              TavoHalI2cBegin begin, TavoHalI2cEnd end, uint32_t timeout_ms) {
    check_holder(handle);
    I2C_TypeDef* i2c = handle->bus->i2c;
    bool reading = rx != nullptr;
    // One deadline covers the busy wait, every chunk and the final wait, so timeout_ms bounds the
    // whole call, not each byte.
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(timeout_ms * 1000U);
    bool ok = true;

    // Only a fresh start waits for BUSY; Restart and Resume continue on a bus this controller
    // still holds.
    if(begin == TavoHalI2cBeginStart) {
        while(i2c->ISR & I2C_ISR_BUSY) {
            if(tavo_hal_cortex_timer_is_expired(timer)) return false;
        }
    }

    size_t done = 0;
    bool first = true;
    do {
        // Example with size 300: chunk 255 is not last, so it gets RELOAD and START; chunk 45 is
        // last, so it gets AUTOEND under EndStop and no START. Size 0 runs once with NBYTES 0,
        // sending the address and then a stop, which is what is_device_ready relies on.
        size_t chunk = size - done > kMaxChunk ? kMaxChunk : size - done;
        bool last = done + chunk >= size;
        uint32_t cr2 = address_bits(address, ten_bit) | ((uint32_t)chunk << I2C_CR2_NBYTES_Pos);
        if(reading) cr2 |= I2C_CR2_RD_WRN;
        // RELOAD makes the controller pause at TCR for the next count, and EndPause reloads even
        // the last chunk so that a Resume call can continue. With EndAwaitRestart neither bit is
        // set, so TC holds the bus after the count.
        if(!last || end == TavoHalI2cEndPause) cr2 |= I2C_CR2_RELOAD;
        else if(end == TavoHalI2cEndStop) cr2 |= I2C_CR2_AUTOEND;
        if(first && begin != TavoHalI2cBeginResume) {
            cr2 |= I2C_CR2_START;
            if(begin == TavoHalI2cBeginRestart && ten_bit && reading) cr2 |= I2C_CR2_HEAD10R;
        }
        i2c->CR2 = cr2;
        first = false;

        for(size_t i = 0; i < chunk && ok; i++) {
            if(reading) {
                ok = wait_flag(i2c, I2C_ISR_RXNE, timer);
                if(ok) rx[done + i] = (uint8_t)i2c->RXDR;
            } else {
                ok = wait_flag(i2c, I2C_ISR_TXIS, timer);
                if(ok) i2c->TXDR = tx[done + i];
            }
            // A stop with nothing pending before the chunk's last byte means the target ended
            // early; the call fails now rather than at the deadline.
            if(ok && (i2c->ISR & I2C_ISR_STOPF) && !(i2c->ISR & (I2C_ISR_RXNE | I2C_ISR_TXIS)) && i + 1 < chunk) {
                ok = false; // stop without completion
            }
        }
        done += chunk;
        if(!ok) break;
        if(!last) ok = wait_flag(i2c, I2C_ISR_TCR, timer);
    } while(ok && done < size);

    // The final wait follows how the count ended: STOPF after AUTOEND, TC when holding for a
    // restart, TCR when paused for a resume.
    if(ok) {
        if(end == TavoHalI2cEndStop) ok = wait_flag(i2c, I2C_ISR_STOPF, timer);
        else if(end == TavoHalI2cEndAwaitRestart) ok = wait_flag(i2c, I2C_ISR_TC, timer);
        else ok = wait_flag(i2c, I2C_ISR_TCR, timer);
    }
    // A NACK at any step, the address phase included, fails the call. Its flag and STOPF are
    // cleared on every exit, so the next call starts without stale flags.
    if(i2c->ISR & I2C_ISR_NACKF) {
        i2c->ICR = I2C_ICR_NACKCF;
        ok = false;
    }
    i2c->ICR = I2C_ICR_STOPCF;
    return ok;
}

} // namespace

TavoHalI2cBus tavo_hal_i2c_bus_1 = {nullptr, nullptr, bus_1_event};
TavoHalI2cBusHandle tavo_hal_i2c_handle_1 = {&tavo_hal_i2c_bus_1, handle_1_event};

void tavo_hal_i2c_init_early(void) {
    tavo_hal_i2c_bus_1.i2c = I2C1;
    tavo_hal_i2c_bus_1.callback(&tavo_hal_i2c_bus_1, TavoHalI2cBusEventInit);
}

void tavo_hal_i2c_deinit_early(void) {
    tavo_hal_i2c_bus_1.callback(&tavo_hal_i2c_bus_1, TavoHalI2cBusEventDeinit);
}

void tavo_hal_i2c_init(void) {
    TAVO_LOG_I(TAG, "Init OK");
}

// The lock is taken before current_handle is checked and set, and the clock is on before the
// handle writes controller registers.
void tavo_hal_i2c_acquire(TavoHalI2cBusHandle* handle) {
    tavo_check(handle);
    TavoHalI2cBus* bus = handle->bus;
    bus->callback(bus, TavoHalI2cBusEventLock);
    tavo_check(bus->current_handle == nullptr);
    bus->current_handle = handle;
    bus->callback(bus, TavoHalI2cBusEventActivate);
    handle->callback(handle, TavoHalI2cBusHandleEventActivate);
}

// Reverses acquire; the holder is cleared before unlocking, so the next acquirer passes its check.
void tavo_hal_i2c_release(TavoHalI2cBusHandle* handle) {
    check_holder(handle);
    TavoHalI2cBus* bus = handle->bus;
    handle->callback(handle, TavoHalI2cBusHandleEventDeactivate);
    bus->callback(bus, TavoHalI2cBusEventDeactivate);
    bus->current_handle = nullptr;
    bus->callback(bus, TavoHalI2cBusEventUnlock);
}

bool tavo_hal_i2c_tx_ext(TavoHalI2cBusHandle* handle, uint16_t address, bool ten_bit, const uint8_t* data, size_t size,
                         TavoHalI2cBegin begin, TavoHalI2cEnd end, uint32_t timeout_ms) {
    tavo_check(data || size == 0);
    return transfer(handle, address, ten_bit, nullptr, data, size, begin, end, timeout_ms);
}

bool tavo_hal_i2c_rx_ext(TavoHalI2cBusHandle* handle, uint16_t address, bool ten_bit, uint8_t* data, size_t size,
                         TavoHalI2cBegin begin, TavoHalI2cEnd end, uint32_t timeout_ms) {
    tavo_check(data);
    tavo_check(size > 0);
    return transfer(handle, address, ten_bit, data, nullptr, size, begin, end, timeout_ms);
}

bool tavo_hal_i2c_tx(TavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout_ms) {
    tavo_check(timeout_ms != 0);
    return tavo_hal_i2c_tx_ext(handle, address, false, data, size, TavoHalI2cBeginStart, TavoHalI2cEndStop,
                               timeout_ms);
}

bool tavo_hal_i2c_rx(TavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size, uint32_t timeout_ms) {
    tavo_check(timeout_ms != 0);
    return tavo_hal_i2c_rx_ext(handle, address, false, data, size, TavoHalI2cBeginStart, TavoHalI2cEndStop,
                               timeout_ms);
}

// Runs two separate transactions, each with its own stop and its own timeout_ms, rather than a
// repeated start. rx runs only if tx succeeds, and an rx_size of 0 fails the check in rx_ext.
bool tavo_hal_i2c_trx(TavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data, size_t tx_size,
                      uint8_t* rx_data, size_t rx_size, uint32_t timeout_ms) {
    return tavo_hal_i2c_tx(handle, address, tx_data, tx_size, timeout_ms) &&
           tavo_hal_i2c_rx(handle, address, rx_data, rx_size, timeout_ms);
}

bool tavo_hal_i2c_read_reg_8(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint8_t* data,
                             uint32_t timeout) {
    return tavo_hal_i2c_trx(handle, i2c_addr, &reg_addr, 1, data, 1, timeout);
}

bool tavo_hal_i2c_read_reg_16(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint16_t* data,
                              uint32_t timeout) {
    uint8_t bytes[2];
    // The first byte received is the high byte: {0x12, 0x34} gives 0x1234.
    bool ok = tavo_hal_i2c_trx(handle, i2c_addr, &reg_addr, 1, bytes, 2, timeout);
    *data = (uint16_t)((bytes[0] << 8) | bytes[1]);
    return ok;
}

bool tavo_hal_i2c_read_mem(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t mem_addr, uint8_t* data, size_t len,
                           uint32_t timeout) {
    return tavo_hal_i2c_trx(handle, i2c_addr, &mem_addr, 1, data, len, timeout);
}

bool tavo_hal_i2c_write_reg_8(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint8_t data,
                              uint32_t timeout) {
    uint8_t bytes[2] = {reg_addr, data};
    return tavo_hal_i2c_tx(handle, i2c_addr, bytes, 2, timeout);
}

bool tavo_hal_i2c_write_reg_16(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t reg_addr, uint16_t data,
                               uint32_t timeout) {
    uint8_t bytes[3] = {reg_addr, (uint8_t)(data >> 8), (uint8_t)data};
    return tavo_hal_i2c_tx(handle, i2c_addr, bytes, 3, timeout);
}

// Sends one transaction from two buffers: the address byte goes out with START and RELOAD, then
// the data continues with no new start and ends with a stop.
bool tavo_hal_i2c_write_mem(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint8_t mem_addr, const uint8_t* data,
                            size_t len, uint32_t timeout) {
    bool ok = tavo_hal_i2c_tx_ext(handle, i2c_addr, false, &mem_addr, 1, TavoHalI2cBeginStart, TavoHalI2cEndPause,
                                  timeout);
    return ok && tavo_hal_i2c_tx_ext(handle, i2c_addr, false, data, len, TavoHalI2cBeginResume, TavoHalI2cEndStop,
                                     timeout);
}

// Writes zero bytes and returns true only if the address is acknowledged and the stop completes.
bool tavo_hal_i2c_is_device_ready(TavoHalI2cBusHandle* handle, uint8_t i2c_addr, uint32_t timeout) {
    return tavo_hal_i2c_tx_ext(handle, i2c_addr, false, nullptr, 0, TavoHalI2cBeginStart, TavoHalI2cEndStop, timeout);
}
