/*
 * Drives SPI1 as one shared bus for the back display. A user calls tavo_hal_spi_acquire, which
 * locks the bus mutex, clocks the controller, records the handle in current_handle and lets the
 * handle apply its preset and pull chip select low. tavo_hal_spi_bus_tx then polls bytes out.
 * tavo_hal_spi_release undoes those steps in reverse. bus_1_event answers the bus events and
 * back_display_event the handle events. tavo_hal_spi_init_early has to run before any acquire,
 * since it sets bus->spi and allocates the mutex.
 */
#include "tavo_hal_spi.h"

#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/mutex.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_resources.h"

#define TAG "TavoHalSpi"

namespace {

// Allocated on the Init bus event and freed on Deinit; the Lock and Unlock events use it, so they
// depend on Init having run.
TavoMutex* bus_1_mutex = nullptr;

// The back display's SSD1320 takes a serial clock of at most 10 MHz (a 100 ns cycle); the presets
// divide the kernel clock by 2 or more, so SPI1 runs from the 16 MHz internal oscillator (8 MHz on
// the wire) rather than from PCLK2 (160 MHz, 80 MHz on the wire).
void select_bus_1_kernel_clock() {
    RCC->CR |= RCC_CR_HSION;
    // The oscillator is ready within microseconds of being switched on.
    while(!(RCC->CR & RCC_CR_HSIRDY)) {
    }
    // Clears the two-bit SPI1SEL field before setting HSI16, so no bit of an earlier selection
    // survives.
    RCC->CCIPR1 = (RCC->CCIPR1 & ~(3U << RCC_CCIPR1_SPI1SEL_Pos)) | (RCC_CCIPR1_SPI1SEL_HSI16 << RCC_CCIPR1_SPI1SEL_Pos);
}

void bus_1_event(TavoHalSpiBus* bus, TavoHalSpiBusEvent event) {
    (void)bus;
    switch(event) {
    case TavoHalSpiBusEventInit:
        bus_1_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
        select_bus_1_kernel_clock();
        break;
    case TavoHalSpiBusEventDeinit:
        if(bus_1_mutex) tavo_mutex_free(bus_1_mutex);
        bus_1_mutex = nullptr;
        break;
    case TavoHalSpiBusEventLock: tavo_check(tavo_mutex_acquire(bus_1_mutex, TavoWaitForever) == TavoStatusOk); break;
    case TavoHalSpiBusEventUnlock: tavo_check(tavo_mutex_release(bus_1_mutex) == TavoStatusOk); break;
    // SPI1 is clocked only while a user holds the bus; release turns the clock off again.
    case TavoHalSpiBusEventActivate: {
        TAVO_CRITICAL_ENTER();
        tavo_hal_bus_enable(TavoHalBusSPI1);
        TAVO_CRITICAL_EXIT();
        break;
    }
    case TavoHalSpiBusEventDeactivate: {
        TAVO_CRITICAL_ENTER();
        tavo_hal_bus_disable(TavoHalBusSPI1);
        TAVO_CRITICAL_EXIT();
        break;
    }
    }
}

// Writes CFG1, CFG2, CR2 and CR1 whole, so any bit the preset does not name ends up cleared. SPE
// is cleared first so the configuration is written with the controller off. For the back-display
// preset, DSIZE 7 gives 8-bit frames and MBR 0 divides by 2, so 16 MHz becomes 8 MHz on the wire.
void apply_preset(SPI_TypeDef* spi, const TavoHalSpiBusCfg* cfg) {
    spi->CR1 &= ~SPI_CR1_SPE;
    spi->CFG1 = cfg->data_width | cfg->baud_prescaller | cfg->crc_mode;
    spi->CFG2 = cfg->mode | cfg->transfer_dir | cfg->clk_polarity | cfg->clk_phase | cfg->nss_mode | cfg->bit_order;
    spi->CRCPOLY = cfg->crc_poly;
    spi->CR2 = 0; // endless transfer: the master runs until it is disabled
    // With software chip select the controller's own select input must read high to stay master.
    spi->CR1 = (cfg->nss_mode ? SPI_CR1_SSI : 0U);
}

void back_display_event(TavoHalSpiBusHandle* handle, TavoHalSpiBusHandleEvent event) {
    SPI_TypeDef* spi = handle->bus->spi;
    switch(event) {
    case TavoHalSpiBusHandleEventInit:
        // Chip select is latched high before the pin becomes an output, so the display sees no
        // select pulse while it is set up.
        tavo_hal_gpio_write(handle->cs, true);
        tavo_hal_gpio_init(handle->cs, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
        // Only MOSI and SCK are configured, since the preset is transmit only and the handle's
        // miso is nullptr.
        tavo_hal_gpio_init_ex(handle->mosi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, GpioAltFn5SPI1);
        tavo_hal_gpio_init_ex(handle->sck, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, GpioAltFn5SPI1);
        break;
    // Deinit returns only chip select to analog; MOSI and SCK keep their alternate function.
    case TavoHalSpiBusHandleEventDeinit: tavo_hal_gpio_init_simple(handle->cs, GpioModeAnalog); break;
    case TavoHalSpiBusHandleEventActivate:
        apply_preset(spi, &tavo_hal_spi_preset_back_display);
        // The controller is enabled and then started; with TSIZE 0 from apply_preset the transfer
        // never ends by count, so bytes from every later tx call go out until Deactivate clears
        // SPE.
        spi->CR1 |= SPI_CR1_SPE;
        spi->CR1 |= SPI_CR1_CSTART;
        tavo_hal_gpio_write(handle->cs, false);
        break;
    case TavoHalSpiBusHandleEventDeactivate:
        // tx has already waited for TXC, so the last frame is out before the controller stops and
        // chip select rises.
        spi->CR1 &= ~SPI_CR1_SPE;
        tavo_hal_gpio_write(handle->cs, true);
        break;
    }
}

// Stops the system unless handle is the one acquire recorded, so tx or release without acquire
// crashes.
void check_holder(TavoHalSpiBusHandle* handle) {
    tavo_check(handle);
    tavo_check(handle->bus->current_handle == handle);
}

} // namespace

TavoHalSpiBus tavo_hal_spi_bus_1 = {nullptr, bus_1_event, nullptr};

TavoHalSpiBusHandle tavo_hal_spi_bus_handle_back_display = {
    &tavo_hal_spi_bus_1, back_display_event, nullptr, &gpio_back_display_spi_sdin, &gpio_back_display_spi_sclk,
    &gpio_back_display_cs,
};

// Master, transmit only, 8-bit frames, clock idle high, data on the second edge, software chip select,
// kernel clock / 2, MSB first, no CRC.
const TavoHalSpiBusCfg tavo_hal_spi_preset_back_display = {
    SPI_CFG2_MASTER, 1U << SPI_CFG2_COMM_Pos, 7U << SPI_CFG1_DSIZE_Pos, SPI_CFG2_CPOL, SPI_CFG2_CPHA, SPI_CFG2_SSM,
    0U << SPI_CFG1_MBR_Pos, 0U, 0U, 7U,
};

// spi and current_handle are set before the Init callback, which allocates the mutex and selects
// the kernel clock.
void tavo_hal_spi_bus_init(TavoHalSpiBus* bus) {
    tavo_check(bus);
    bus->spi = SPI1;
    bus->current_handle = nullptr;
    bus->callback(bus, TavoHalSpiBusEventInit);
}

void tavo_hal_spi_bus_handle_init(TavoHalSpiBusHandle* handle) {
    tavo_check(handle);
    handle->callback(handle, TavoHalSpiBusHandleEventInit);
}

void tavo_hal_spi_init_early(void) {
    tavo_hal_spi_bus_init(&tavo_hal_spi_bus_1);
    tavo_hal_spi_bus_handle_init(&tavo_hal_spi_bus_handle_back_display);
}

void tavo_hal_spi_init(void) {
    TAVO_LOG_I(TAG, "Init OK");
}

// The mutex is taken first, so a second caller blocks in Lock until the holder's Unlock;
// current_handle is read only by the mutex holder.
void tavo_hal_spi_acquire(TavoHalSpiBusHandle* handle) {
    tavo_check(handle);
    TavoHalSpiBus* bus = handle->bus;
    bus->callback(bus, TavoHalSpiBusEventLock);
    bus->callback(bus, TavoHalSpiBusEventActivate);
    tavo_check(bus->current_handle == nullptr);
    bus->current_handle = handle;
    handle->callback(handle, TavoHalSpiBusHandleEventActivate);
}

// Runs in the reverse order of acquire, and Unlock comes last so the next user finds the
// controller off and current_handle null.
void tavo_hal_spi_release(TavoHalSpiBusHandle* handle) {
    check_holder(handle);
    TavoHalSpiBus* bus = handle->bus;
    handle->callback(handle, TavoHalSpiBusHandleEventDeactivate);
    bus->current_handle = nullptr;
    bus->callback(bus, TavoHalSpiBusEventDeactivate);
    bus->callback(bus, TavoHalSpiBusEventUnlock);
}

// One timer spans the whole transfer rather than each byte; timeout is in ms and is scaled to
// microseconds, so 10 ms becomes 10000. On timeout it returns false with the flags left set and
// the bus still held, so the caller still has to release.
bool tavo_hal_spi_bus_tx(TavoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout) {
    check_holder(handle);
    tavo_check(buffer);
    tavo_check(size > 0);
    SPI_TypeDef* spi = handle->bus->spi;
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(timeout * 1000U);
    for(size_t i = 0; i < size; i++) {
        while(!(spi->SR & SPI_SR_TXP)) {
            if(tavo_hal_cortex_timer_is_expired(timer)) return false;
        }
        // A byte-wide write queues exactly one 8-bit frame per TXP.
        reg_write8(&spi->TXDR, buffer[i]);
    }
    // TXC means every queued byte has left the shift register, so a return of true means the data
    // is on the wire.
    while(!(spi->SR & SPI_SR_TXC)) {
        if(tavo_hal_cortex_timer_is_expired(timer)) return false;
    }
    spi->IFCR = SPI_IFCR_ALL;
    return true;
}
