/*
 * Drives the chip's USART/UART instances. A fixed resource table gives each instance its
 * registers, pins, interrupt, clock field and DMA request numbers. tavo_hal_serial_init allocates
 * a per-instance state record, and every later call finds it through the serials slot for the
 * handle's id. Calls that change frame format, baud rate or flow control on a running USART wrap
 * the change in suspend and resume. Transmit is polled byte by byte; receive is either polled or
 * reported through a callback from the USART interrupt, and two GPDMA channels per instance report
 * completion through the tx and rx callbacks.
 */
#include "tavo_hal_serial.h"

#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/thread.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_resources.h"

#include <stdlib.h>

namespace {

// Static wiring of one instance. A null pin entry means the instance has no such pin: the pin
// helpers skip it, and flow control is left unchanged when RTS or CTS is null.
struct TavoHalSerialResources {
    uintptr_t periph;
    GpioAltFn alt_fn;
    const GpioPin* gpio[4]; // TX, RX, RTS, CTS
    TavoHalInterruptId irq;
    TavoHalBus bus;
    uint32_t clock_shift; // kernel clock selection field
    // Picks CCIPR2 instead of CCIPR1 as the register holding the field at clock_shift; in the
    // table only the USART6 entry sets it.
    bool clock_in_ccipr2;
    // GPDMA request-select numbers written into the CTR2 REQSEL field of this instance's transmit
    // and receive channels.
    uint8_t tx_dma_request;
    uint8_t rx_dma_request;
};

// Indices into TavoHalSerialResources::gpio, matching the pin order of the table.
enum { PinTx, PinRx, PinRts, PinCts };

// Indexed by handle id; resources_of reads it with no bounds check of its own.
const TavoHalSerialResources tavo_hal_serial_resources[TavoHalSerialIdMax] = {
    {TAVO_USART1_BASE, GpioAltFn7USART1, {&gpio_usart1_tx, &gpio_usart1_rx, &gpio_usart1_rts, &gpio_usart1_cts},
     TavoHalInterruptIdUsart1, TavoHalBusUSART1, RCC_CCIPR1_USART1SEL_Pos, false, 25, 24},
    {TAVO_USART2_BASE, GpioAltFn7USART2, {&gpio_usart2_tx, &gpio_usart2_rx, nullptr, nullptr},
     TavoHalInterruptIdUsart2, TavoHalBusUSART2, RCC_CCIPR1_USART2SEL_Pos, false, 27, 26},
    {TAVO_USART3_BASE, GpioAltFn7USART1, {nullptr, nullptr, nullptr, nullptr}, TavoHalInterruptIdUsart3,
     TavoHalBusUSART3, RCC_CCIPR1_USART3SEL_Pos, false, 29, 28},
    {TAVO_UART4_BASE, GpioAltFn8UART4, {nullptr, nullptr, nullptr, nullptr}, TavoHalInterruptIdUart4,
     TavoHalBusUART4, RCC_CCIPR1_UART4SEL_Pos, false, 31, 30},
    {TAVO_UART5_BASE, GpioAltFn8UART4, {nullptr, nullptr, nullptr, nullptr}, TavoHalInterruptIdUart5,
     TavoHalBusUART5, RCC_CCIPR1_UART5SEL_Pos, false, 33, 32},
    {TAVO_USART6_BASE, GpioAltFn7USART6, {&gpio_log_usart_tx, &gpio_log_usart_rx, nullptr, nullptr},
     TavoHalInterruptIdUsart6, TavoHalBusUSART6, RCC_CCIPR2_USART6SEL_Pos, true, 122, 121},
};

// Run-time state of one initialised instance, heap-allocated by tavo_hal_serial_init and freed by
// tavo_hal_serial_deinit; it is the context pointer handed to both interrupt handlers.
struct TavoHalSerial {
    TavoHalSerialHandle* handle;
    USART_TypeDef* periph_ptr;
    TavoHalSerialRxCallback rx_callback;
    TavoHalSerialTxCallback tx_callback;
    void* callback_context;
    // Channel numbers from tavo_hal_dma_allocate_gpdma_channel; they index GPDMA1->CH.
    uint32_t dma_rx_channel;
    uint32_t dma_tx_channel;
};

// Null for an instance that is not initialised; serial_of and tavo_hal_serial_is_initialized rely
// on that.
TavoHalSerial* serials[TavoHalSerialIdMax];

// Divisor for each PRESC register value 0 to 11; tavo_hal_serial_get_baud_rate clamps larger
// register values to the last entry.
constexpr uint32_t kPrescDiv[12] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

// Resolves a handle to its live state, stopping through tavo_check on a null handle, an id out of
// range or an instance that is not initialised.
TavoHalSerial* serial_of(TavoHalSerialHandle* handle) {
    tavo_check(handle);
    tavo_check(handle->id < TavoHalSerialIdMax);
    TavoHalSerial* serial = serials[handle->id];
    tavo_check(serial);
    return serial;
}

// Performs no check; every caller has validated the id before reaching it.
const TavoHalSerialResources& resources_of(TavoHalSerialHandle* handle) {
    return tavo_hal_serial_resources[handle->id];
}

void pin_analog(const GpioPin* pin) {
    if(pin) tavo_hal_gpio_init_simple(pin, GpioModeAnalog);
}

void pin_alternate(const GpioPin* pin, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    if(pin) tavo_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, pull, speed, alt_fn);
}

// Enabling waits until the peripheral acknowledges each of TE and RE currently set in CR1, so with
// neither set it returns at once. Disabling spins only while TEACK and REACK both read set, and
// stops as soon as either clears. Neither wait has a time-out.
void wait_enable_ack(USART_TypeDef* usart, bool on) {
    uint32_t acks = USART_ISR_TEACK | USART_ISR_REACK;
    uint32_t wanted = 0;
    if(on) {
        if(usart->CR1 & USART_CR1_TE) wanted |= USART_ISR_TEACK;
        if(usart->CR1 & USART_CR1_RE) wanted |= USART_ISR_REACK;
        while((usart->ISR & wanted) != wanted) {
        }
    } else {
        while((usart->ISR & acks) == acks) {
        }
    }
}

// Sets a channel up for byte transfers between memory and one USART data register. The memory-side
// address increments and the register side stays fixed, and DREQ marks the destination as the
// requesting peripheral for transmit. The channel is left disabled, with only its
// transfer-complete interrupt enabled.
void configure_dma_channel(uint32_t channel, uint8_t request, bool to_peripheral, uintptr_t data_register) {
    DMA_Channel_TypeDef& ch = GPDMA1->CH[channel];
    ch.CTR1 = to_peripheral ? DMA_CTR1_SINC : DMA_CTR1_DINC;
    ch.CTR2 = (request & DMA_CTR2_REQSEL) | (to_peripheral ? DMA_CTR2_DREQ : 0);
    if(to_peripheral) ch.CDAR = (uint32_t)data_register;
    else ch.CSAR = (uint32_t)data_register;
    ch.CCR = DMA_CCR_TCIE;
}

// Installed for both channels of an instance, so it tests each channel's TCF. It clears the flag
// through CFCR and disables that channel before calling the matching callback.
void serial_dma_isr(void* context) {
    TavoHalSerial* serial = (TavoHalSerial*)context;
    DMA_Channel_TypeDef& rx = GPDMA1->CH[serial->dma_rx_channel];
    DMA_Channel_TypeDef& tx = GPDMA1->CH[serial->dma_tx_channel];
    if(rx.CSR & DMA_CSR_TCF) {
        rx.CFCR = DMA_CSR_TCF;
        rx.CCR &= ~DMA_CCR_EN;
        if(serial->rx_callback) serial->rx_callback(serial->handle, TavoHalSerialRxEventData, serial->callback_context);
    }
    if(tx.CSR & DMA_CSR_TCF) {
        tx.CFCR = DMA_CSR_TCF;
        tx.CCR &= ~DMA_CCR_EN;
        if(serial->tx_callback) {
            serial->tx_callback(serial->handle, TavoHalSerialTxEventComplete, serial->callback_context);
        }
    }
}

// Runs on the USART interrupt. ISR is sampled once, and each error flag found is cleared through
// ICR so it does not fire again. RXNE is not cleared here and stays set until RDR is read, for
// example through tavo_hal_serial_rx inside the callback. The callback receives all events as one
// mask and is called even when the mask is empty.
void serial_isr(void* context) {
    TavoHalSerial* serial = (TavoHalSerial*)context;
    USART_TypeDef* usart = serial->periph_ptr;
    uint32_t isr = usart->ISR;
    uint32_t events = 0;
    if(isr & USART_ISR_RXNE) events |= TavoHalSerialRxEventData;
    if(isr & USART_ISR_FE) {
        usart->ICR = USART_ICR_FECF;
        events |= TavoHalSerialRxEventFrameError;
    }
    if(isr & USART_ISR_NE) {
        usart->ICR = USART_ICR_NECF;
        events |= TavoHalSerialRxEventNoiseError;
    }
    if(isr & USART_ISR_PE) {
        usart->ICR = USART_ICR_PECF;
        events |= TavoHalSerialRxEventParityError;
    }
    if(isr & USART_ISR_ORE) {
        usart->ICR = USART_ICR_ORECF;
        events |= TavoHalSerialRxEventOverrunError;
    }
    if(serial->rx_callback) serial->rx_callback(serial->handle, (TavoHalSerialRxEvent)events, serial->callback_context);
}

// Returns the PRESC index of the smallest kPrescDiv divisor greater than d, capped at 11. Since d
// counts how many whole 65536-wide ranges clock/baud spans, the prescaled quotient then fits the
// 16-bit BRR; for example, d = 8 gives index 5, divisor 10.
uint32_t prescaler_index(uint32_t d) {
    if(d == 0) return 0;
    if(d < 2) return 1;
    if(d < 4) return 2;
    if(d < 6) return 3;
    if(d < 8) return 4;
    if(d < 10) return 5;
    if(d < 12) return 6;
    if(d < 16) return 7;
    if(d < 32) return 8;
    if(d < 64) return 9;
    if(d <= 127) return 10;
    return 11;
}

} // namespace

// Reports only whether the slot is filled; the hardware is not read.
bool tavo_hal_serial_is_initialized(TavoHalSerialHandle* handle) {
    tavo_check(handle && handle->id < TavoHalSerialIdMax);
    return serials[handle->id] != nullptr;
}

// Must run once per id before any other call on that handle; a second call without
// tavo_hal_serial_deinit stops at the check.
void tavo_hal_serial_init(TavoHalSerialHandle* handle, uint32_t baud_rate) {
    tavo_check(handle && handle->id < TavoHalSerialIdMax);
    tavo_check(serials[handle->id] == nullptr);
    const TavoHalSerialResources& res = resources_of(handle);
    TavoHalSerial* serial = (TavoHalSerial*)malloc(sizeof(TavoHalSerial));
    serial->handle = handle;
    serial->periph_ptr = TAVO_PERIPH(USART_TypeDef, res.periph);

    // Both channels are configured and their interrupts routed to serial_dma_isr before the slot
    // is published; neither channel is enabled here.
    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&serial->dma_tx_channel));
    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&serial->dma_rx_channel));
    // 0x28 and 0x24 are the offsets of TDR and RDR in the USART register block, the fixed
    // addresses the channels write to and read from.
    configure_dma_channel(serial->dma_tx_channel, res.tx_dma_request, true, (uintptr_t)res.periph + 0x28);
    configure_dma_channel(serial->dma_rx_channel, res.rx_dma_request, false, (uintptr_t)res.periph + 0x24);
    tavo_hal_interrupt_set_isr(tavo_hal_dma_get_gpdma_interrupt_id(serial->dma_tx_channel), serial_dma_isr, serial);
    tavo_hal_interrupt_set_isr(tavo_hal_dma_get_gpdma_interrupt_id(serial->dma_rx_channel), serial_dma_isr, serial);
    // Published before the configuration calls below, which all reach the state through serial_of.
    serials[handle->id] = serial;

    Reg32& ccipr = res.clock_in_ccipr2 ? RCC->CCIPR2 : RCC->CCIPR1;
    // Selects SYSCLK in the 2-bit kernel clock field before the bus clock is enabled; the baud
    // arithmetic divides SystemCoreClock.
    ccipr = (ccipr & ~(3U << res.clock_shift)) | (RCC_CCIPR_SEL_SYSCLK << res.clock_shift);
    tavo_hal_bus_enable(res.bus);

    USART_TypeDef* usart = serial->periph_ptr;
    // Writing CR1 whole leaves UE clear, so the configuration calls below find the peripheral
    // stopped and skip suspend and resume.
    usart->CR1 = USART_CR1_FIFOEN;
    tavo_hal_serial_set_direction(handle, TavoHalSerialDirectionTxRx);
    tavo_hal_serial_set_config(handle, TavoHalSerialConfigDataBits8, TavoHalSerialConfigParityNone,
                               TavoHalSerialConfigStopBits_1);
    tavo_hal_serial_set_baud_rate(handle, baud_rate);
    // Returns early on instances lacking an RTS or CTS pin, leaving the CR3 flow bits untouched.
    tavo_hal_serial_set_hw_flow_control(handle, TavoHalSerialHwFlowControlNone);
    usart->CR3 &= ~(USART_CR3_TXFTCFG | USART_CR3_RXFTCFG);
    usart->CR1 |= USART_CR1_FIFOEN;
    // UE goes on last, after all format, baud and direction bits are in place; the wait then
    // blocks until the enabled transmitter and receiver acknowledge.
    usart->CR1 |= USART_CR1_UE;
    wait_enable_ack(usart, true);
    // Flushes both FIFOs so no stale data is seen after start-up.
    tavo_hal_serial_clear(handle, TavoHalSerialDirectionTxRx);
}

// Does nothing on an instance that is not initialised.
void tavo_hal_serial_deinit(TavoHalSerialHandle* handle) {
    tavo_check(handle && handle->id < TavoHalSerialIdMax);
    TavoHalSerial* serial = serials[handle->id];
    if(!serial) return;
    const TavoHalSerialResources& res = resources_of(handle);
    serial->periph_ptr->CR1 &= ~USART_CR1_UE;
    tavo_hal_interrupt_set_isr(tavo_hal_dma_get_gpdma_interrupt_id(serial->dma_tx_channel), nullptr, nullptr);
    tavo_hal_interrupt_set_isr(tavo_hal_dma_get_gpdma_interrupt_id(serial->dma_rx_channel), nullptr, nullptr);
    tavo_hal_dma_free_gpdma_channel(serial->dma_tx_channel);
    tavo_hal_dma_free_gpdma_channel(serial->dma_rx_channel);
    // Must come before the slot is cleared, because set_direction finds the state through
    // serial_of; it returns TX and RX pins to analog and clears TE and RE.
    tavo_hal_serial_set_direction(handle, TavoHalSerialDirectionNone);
    tavo_hal_bus_disable(res.bus);
    serials[handle->id] = nullptr;
    free(serial);
}

// Pins not used in the chosen direction go to analog mode, and the RX pin gets a pull-up so an
// unconnected line idles high. CR1 is changed under a critical section because async receive start
// and stop also modify CR1.
void tavo_hal_serial_set_direction(TavoHalSerialHandle* handle, TavoHalSerialDirection direction) {
    TavoHalSerial* serial = serial_of(handle);
    const TavoHalSerialResources& res = resources_of(handle);
    USART_TypeDef* usart = serial->periph_ptr;
    uint32_t enable;
    switch(direction) {
    case TavoHalSerialDirectionNone:
        pin_analog(res.gpio[PinTx]);
        pin_analog(res.gpio[PinRx]);
        enable = 0;
        break;
    case TavoHalSerialDirectionTx:
        pin_alternate(res.gpio[PinTx], GpioPullNo, GpioSpeedHigh, res.alt_fn);
        pin_analog(res.gpio[PinRx]);
        enable = USART_CR1_TE;
        break;
    case TavoHalSerialDirectionRx:
        pin_analog(res.gpio[PinTx]);
        pin_alternate(res.gpio[PinRx], GpioPullUp, GpioSpeedHigh, res.alt_fn);
        enable = USART_CR1_RE;
        break;
    case TavoHalSerialDirectionTxRx:
        pin_alternate(res.gpio[PinTx], GpioPullNo, GpioSpeedHigh, res.alt_fn);
        pin_alternate(res.gpio[PinRx], GpioPullUp, GpioSpeedHigh, res.alt_fn);
        enable = USART_CR1_TE | USART_CR1_RE;
        break;
    default: tavo_crash("Serial: Invalid transfer direction");
    }
    TAVO_CRITICAL_ENTER();
    usart->CR1 = (usart->CR1 & ~(USART_CR1_TE | USART_CR1_RE)) | enable;
    TAVO_CRITICAL_EXIT();
}

// For data bits, M1 alone selects 7, M0 alone 9 and neither 8. Either parity also enables PEIE, so
// a parity error raises the USART interrupt while async receive is running.
void tavo_hal_serial_set_config(TavoHalSerialHandle* handle, TavoHalSerialConfigDataBits data_bits,
                                TavoHalSerialConfigParity parity, TavoHalSerialConfigStopBits stop_bits) {
    TavoHalSerial* serial = serial_of(handle);
    USART_TypeDef* usart = serial->periph_ptr;
    tavo_check(data_bits <= TavoHalSerialConfigDataBits9 && parity <= TavoHalSerialConfigParityOdd);
    tavo_check(stop_bits <= TavoHalSerialConfigStopBits_2);
    // The frame-format bits are changed only while UE is clear, so a running USART is suspended
    // and resumed around the update.
    bool running = usart->CR1 & USART_CR1_UE;
    if(running) tavo_hal_serial_suspend(handle);
    uint32_t cr1 = usart->CR1 & ~(USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_PEIE);
    if(data_bits == TavoHalSerialConfigDataBits7) cr1 |= USART_CR1_M1;
    if(data_bits == TavoHalSerialConfigDataBits9) cr1 |= USART_CR1_M0;
    if(parity == TavoHalSerialConfigParityEven) cr1 |= USART_CR1_PCE | USART_CR1_PEIE;
    if(parity == TavoHalSerialConfigParityOdd) cr1 |= USART_CR1_PCE | USART_CR1_PS | USART_CR1_PEIE;
    usart->CR1 = cr1;
    // Maps the stop-bit enum value to the STOP field code; for example, value 0 gives code 1 and
    // value 1 gives code 0.
    static const uint32_t kStop[4] = {1, 0, 3, 2};
    usart->CR2 = (usart->CR2 & ~USART_CR2_STOP) | (kStop[stop_bits] << USART_CR2_STOP_Pos);
    if(running) tavo_hal_serial_resume(handle);
}

// Checks only the fixed 10 to 20,000,000 range, independent of the instance and the current clock.
bool tavo_hal_serial_is_baud_rate_supported(TavoHalSerialHandle* handle, uint32_t baud_rate) {
    (void)handle;
    return baud_rate >= 10 && baud_rate <= 20000000;
}

// Uses OVER8 above 10 Mbaud, picks the smallest prescaler that keeps BRR within 16 bits, and
// rounds the divider to nearest. At 160 MHz and 115200 baud, d is 1388 >> 16 = 0, the prescaler is
// 1 and BRR = (160,000,000 + 57,600) / 115,200 = 1389. At 300 baud, d is 533,333 >> 16 = 8, so the
// divisor is 10 and BRR is 53,333.
void tavo_hal_serial_set_baud_rate(TavoHalSerialHandle* handle, uint32_t baud_rate) {
    TavoHalSerial* serial = serial_of(handle);
    tavo_check(tavo_hal_serial_is_baud_rate_supported(handle, baud_rate));
    USART_TypeDef* usart = serial->periph_ptr;
    uint32_t clock = SystemCoreClock;
    bool over8 = baud_rate > 10000000;
    uint32_t d = clock / baud_rate;
    // In OVER8 mode the divider is doubled, so the range test shifts by 15 instead of 16.
    d = over8 ? d >> 15 : d >> 16;
    uint32_t presc = prescaler_index(d);
    uint32_t kernel = clock / kPrescDiv[presc];
    uint32_t brr;
    if(over8) {
        uint32_t div = (2U * kernel + baud_rate / 2U) / baud_rate;
        // OVER8 encoding keeps bits 15..4 of the divider and stores its low four bits shifted
        // right into bits 2..0. For example, 20 Mbaud at 160 MHz gives div (320,000,000 +
        // 10,000,000) / 20,000,000 = 16 and BRR 16.
        brr = (div & 0xFFF0U) | ((div & 0xFU) >> 1);
    } else {
        brr = ((kernel + baud_rate / 2U) / baud_rate) & 0xFFFFU;
    }
    // OVER8, PRESC and BRR are written with the USART suspended, since OVER8 can change only while
    // UE is clear.
    bool running = usart->CR1 & USART_CR1_UE;
    if(running) tavo_hal_serial_suspend(handle);
    if(over8) usart->CR1 |= USART_CR1_OVER8;
    else usart->CR1 &= ~USART_CR1_OVER8;
    usart->PRESC = presc;
    usart->BRR = brr;
    if(running) tavo_hal_serial_resume(handle);
}

// Inverts set_baud_rate from the registers, rounding to nearest. For example, BRR 1389 at 160 MHz
// with prescaler 1 reads back (160,000,000 + 694) / 1389 = 115,191. A zero BRR yields 0 instead of
// dividing by zero.
uint32_t tavo_hal_serial_get_baud_rate(TavoHalSerialHandle* handle) {
    TavoHalSerial* serial = serial_of(handle);
    USART_TypeDef* usart = serial->periph_ptr;
    uint32_t presc = usart->PRESC & USART_PRESC_PRESCALER;
    uint32_t kernel = SystemCoreClock / kPrescDiv[presc < 12 ? presc : 11];
    uint32_t brr = usart->BRR;
    if(usart->CR1 & USART_CR1_OVER8) {
        // Undoes the OVER8 encoding by shifting bits 2..0 back up into bits 3..1.
        uint32_t div = (brr & 0xFFF0U) | ((brr & 0x7U) << 1);
        return div ? (2U * kernel + div / 2U) / div : 0;
    }
    return brr ? (kernel + brr / 2U) / brr : 0;
}

// Arms hardware auto-baud detection in the given mode, then yields to other threads until ABRF
// sets or the timer, given timeout_ms times 1000, expires. The result comes from ABRE alone, read
// once the wait ends.
bool tavo_hal_serial_set_auto_baud_rate(TavoHalSerialHandle* handle, TavoHalSerialAutoBaudRateMode mode,
                                        uint32_t timeout_ms) {
    TavoHalSerial* serial = serial_of(handle);
    tavo_check(mode <= TavoHalSerialAutoBaudRateMode0x55Frame);
    USART_TypeDef* usart = serial->periph_ptr;
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(timeout_ms * 1000U);
    usart->CR2 = (usart->CR2 & ~USART_CR2_ABRMODE) | ((uint32_t)mode << USART_CR2_ABRMODE_Pos) | USART_CR2_ABREN;
    while(!(usart->ISR & USART_ISR_ABRF) && !tavo_hal_cortex_timer_is_expired(timer)) {
        tavo_thread_yield();
    }
    return !(usart->ISR & USART_ISR_ABRE);
}

// Otherwise the unused flow pin goes analog and CTS gets a pull-up, while the USART is suspended
// as RTSE and CTSE change.
void tavo_hal_serial_set_hw_flow_control(TavoHalSerialHandle* handle, TavoHalSerialHwFlowControl mode) {
    TavoHalSerial* serial = serial_of(handle);
    tavo_check(mode <= TavoHalSerialHwFlowControlRtsCts);
    const TavoHalSerialResources& res = resources_of(handle);
    if(!res.gpio[PinRts] || !res.gpio[PinCts]) return;
    USART_TypeDef* usart = serial->periph_ptr;
    bool running = usart->CR1 & USART_CR1_UE;
    if(running) tavo_hal_serial_suspend(handle);
    uint32_t cr3 = usart->CR3 & ~(USART_CR3_RTSE | USART_CR3_CTSE);
    switch(mode) {
    case TavoHalSerialHwFlowControlNone:
        pin_analog(res.gpio[PinRts]);
        pin_analog(res.gpio[PinCts]);
        break;
    case TavoHalSerialHwFlowControlRts:
        pin_alternate(res.gpio[PinRts], GpioPullNo, GpioSpeedLow, res.alt_fn);
        pin_analog(res.gpio[PinCts]);
        cr3 |= USART_CR3_RTSE;
        break;
    case TavoHalSerialHwFlowControlCts:
        pin_analog(res.gpio[PinRts]);
        pin_alternate(res.gpio[PinCts], GpioPullUp, GpioSpeedLow, res.alt_fn);
        cr3 |= USART_CR3_CTSE;
        break;
    case TavoHalSerialHwFlowControlRtsCts:
        pin_alternate(res.gpio[PinRts], GpioPullNo, GpioSpeedLow, res.alt_fn);
        pin_alternate(res.gpio[PinCts], GpioPullUp, GpioSpeedLow, res.alt_fn);
        cr3 |= USART_CR3_RTSE | USART_CR3_CTSE;
        break;
    }
    usart->CR3 = cr3;
    if(running) tavo_hal_serial_resume(handle);
}

// Polls TXE and writes one byte at a time, busy-waiting without yielding. A timeout_ms of
// 0xFFFFFFFF waits without limit; any other value is multiplied by 1000 for the timer. Returns how
// many bytes reached TDR, which is fewer than size when the timer expires; those bytes may still
// sit in the FIFO on return.
size_t tavo_hal_serial_tx(TavoHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms) {
    TavoHalSerial* serial = serial_of(handle);
    tavo_check(buffer);
    tavo_check(size);
    USART_TypeDef* usart = serial->periph_ptr;
    bool forever = timeout_ms == 0xFFFFFFFFU;
    TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(forever ? 1U : timeout_ms * 1000U);
    size_t sent = 0;
    while(sent < size) {
        if(!forever && tavo_hal_cortex_timer_is_expired(timer)) break;
        if(!(usart->ISR & USART_ISR_TXE)) continue;
        usart->TDR = buffer[sent++];
    }
    return sent;
}

bool tavo_hal_serial_rx_available(TavoHalSerialHandle* handle) {
    return serial_of(handle)->periph_ptr->ISR & USART_ISR_RXNE;
}

// RDR is read whole and cast to a byte, so in 9-bit mode the top data bit is dropped.
uint8_t tavo_hal_serial_rx(TavoHalSerialHandle* handle) {
    return (uint8_t)serial_of(handle)->periph_ptr->RDR;
}

// The three fields change together under a critical section, so an interrupt handler never pairs a
// new callback with an old context.
void tavo_hal_serial_set_callback(TavoHalSerialHandle* handle, TavoHalSerialTxCallback tx_callback,
                                  TavoHalSerialRxCallback rx_callback, void* context) {
    TavoHalSerial* serial = serial_of(handle);
    TAVO_CRITICAL_ENTER();
    serial->tx_callback = tx_callback;
    serial->rx_callback = rx_callback;
    serial->callback_context = context;
    TAVO_CRITICAL_EXIT();
}

// Installs serial_isr on the USART interrupt, then enables RXNEIE, and EIE when report_errors is
// set. The steps run under one critical section so no receive interrupt is taken before the
// handler is in place.
void tavo_hal_serial_async_rx_start(TavoHalSerialHandle* handle, bool report_errors) {
    TavoHalSerial* serial = serial_of(handle);
    const TavoHalSerialResources& res = resources_of(handle);
    TAVO_CRITICAL_ENTER();
    tavo_hal_interrupt_set_isr(res.irq, serial_isr, serial);
    serial->periph_ptr->CR1 |= USART_CR1_RXNEIE;
    if(report_errors) serial->periph_ptr->CR3 |= USART_CR3_EIE;
    TAVO_CRITICAL_EXIT();
}

// Disables the interrupt sources before removing the handler, the reverse of start.
void tavo_hal_serial_async_rx_stop(TavoHalSerialHandle* handle) {
    TavoHalSerial* serial = serial_of(handle);
    const TavoHalSerialResources& res = resources_of(handle);
    TAVO_CRITICAL_ENTER();
    serial->periph_ptr->CR1 &= ~USART_CR1_RXNEIE;
    serial->periph_ptr->CR3 &= ~USART_CR3_EIE;
    tavo_hal_interrupt_set_isr(res.irq, nullptr, nullptr);
    TAVO_CRITICAL_EXIT();
}

// TXFRQ and RXFRQ flush the transmit and receive FIFOs; each wait spins without a time-out until
// its FIFO reads empty.
void tavo_hal_serial_clear(TavoHalSerialHandle* handle, TavoHalSerialDirection direction) {
    TavoHalSerial* serial = serial_of(handle);
    USART_TypeDef* usart = serial->periph_ptr;
    if(direction & TavoHalSerialDirectionTx) {
        usart->RQR = USART_RQR_TXFRQ;
        while(!(usart->ISR & USART_ISR_TXFE)) {
        }
    }
    if(direction & TavoHalSerialDirectionRx) {
        usart->RQR = USART_RQR_RXFRQ;
        while(usart->ISR & USART_ISR_RXNE) {
        }
    }
}

// Clears UE and waits for the acknowledge flags to drop; set_config, set_baud_rate and
// set_hw_flow_control pair it with resume.
void tavo_hal_serial_suspend(TavoHalSerialHandle* handle) {
    USART_TypeDef* usart = serial_of(handle)->periph_ptr;
    usart->CR1 &= ~USART_CR1_UE;
    wait_enable_ack(usart, false);
}

// Sets UE again and waits for TEACK and REACK of the directions enabled in CR1.
void tavo_hal_serial_resume(TavoHalSerialHandle* handle) {
    USART_TypeDef* usart = serial_of(handle)->periph_ptr;
    usart->CR1 |= USART_CR1_UE;
    wait_enable_ack(usart, true);
}
