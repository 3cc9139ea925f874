/*
 * Drives the panel's scan: TIM5 counts out scan lines, and each of its updates starts a one-shot
 * burst of grey-scale pulses on TIM8. A GPDMA list loops a 24-byte row-select table out through
 * SPI2, and TIM5's second compare output latches it. Frame sync takes two interrupts:
 * data_sync_enable arms transfer-complete for the cycle's end, that handler arms TIM5's first
 * compare, and its interrupt starts the upload.
 */
#include "front_display_scan.h"

#include "front_display_driver.h"
#include "front_display_encode.h"
#include "front_display_gpdma.h"

#include "regs/cortex.h"
#include "regs/octospi.h"
#include "regs/spi.h"
#include "regs/tim.h"
#include "tavo/core/check.h"
#include "tavo_hal_interrupt.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#include <string.h>

#define TAVO_SPI2_BASE 0x40003800U
#define SPI2 TAVO_PERIPH(SPI_TypeDef, TAVO_SPI2_BASE)

namespace {

// Timers run at 160 MHz: 10 MHz scan-line ticks, 180 to a line (18 us, 24 lines = 432 us a cycle).
constexpr uint32_t kScanPrescaler = 15;
constexpr uint32_t kScanLineTicks = 180;
constexpr uint32_t kSyncCompareTick = 170;  // frame-sync interrupt near the end of a line
constexpr uint32_t kLatchCompareTick = 176; // row shift registers latch just before the next line
// Grey-scale clock: 16 MHz ticks, two a pulse, 138 pulses (8 MHz) per scan line.
constexpr uint32_t kGreyPrescaler = 9;
constexpr uint32_t kGreyPeriodTicks = 2;
constexpr uint32_t kGreyPulses = 138;
constexpr uint32_t kSpiBaudDiv8 = 2; // MBR: 160 MHz / 8 = 20 MHz
constexpr uint32_t kSpiTxOnly = 1;
constexpr uint32_t kSpiTxDmaEnable = 1U << 15;
constexpr uint32_t kSpi2TxRequest = 9;
constexpr uint32_t kScanTrigger = 46;
constexpr uint32_t kTriggerEachBurst = 3;
constexpr uint32_t kTimAltFn2 = 2, kTim8AltFn3 = 3, kSpi2SckAltFn5 = 5, kSpi2MosiAltFn3 = 3;

// A linked-list node that reloads source and block length: the list runs for ever on its own.
struct ScanDmaNode {
    // These are the values the channel reloads after each block: byte count, source address and
    // next-node link.
    uint32_t cbr1;
    uint32_t csar;
    uint32_t cllr;
};

struct FrontDisplayScan {
    ScanDmaNode dma_link_node;
    uint32_t dma_channel;
    // Source of the row-select DMA; it holds all SCAN_OFF until output_enable copies the panel
    // order in.
    uint8_t scan_order_table[FRONT_DISPLAY_SCAN_LINES];
};

FrontDisplayScan led_scan;

DMA_Channel_TypeDef& scan_channel() {
    return GPDMA1->CH[led_scan.dma_channel];
}

void set_priority(int irq, uint8_t priority) {
    const uint32_t shift = 8U * ((unsigned)irq % 4U);
    // Each 32-bit IPR word holds four 8-bit fields with only the top TAVO_NVIC_PRIO_BITS
    // implemented; irq 50, for example, lands in word 12 at shift 16.
    NVIC->IPR[irq / 4] = (NVIC->IPR[irq / 4] & ~(0xFFU << shift)) | ((uint32_t)(priority << (8U - TAVO_NVIC_PRIO_BITS)) << shift);
}

// End of a scan cycle after a sync request: arm the frame-sync compare of the next line.
void scan_dma_isr(void* context) {
    (void)context;
    DMA_Channel_TypeDef& ch = scan_channel();
    // Transfer-complete is one-shot: it is cleared and disabled so that only the cycle end after
    // each sync request arrives here.
    ch.CFCR = DMA_CSR_TCF;
    ch.CCR &= ~DMA_CCR_TCIE;
    // A stale CC1 match from an earlier line is cleared first, or the timer interrupt would fire
    // at once instead of at tick 170.
    TIM5->SR = ~TIM_SR_CC1IF;
    TIM5->DIER |= TIM_DIER_CC1IE;
}

void scan_timer_init() {
    tavo_hal_bus_enable(TavoHalBusTIM5);
    TIM5->CR1 = 0;
    TIM5->PSC = kScanPrescaler;
    TIM5->ARR = kScanLineTicks - 1;
    // Each update, that is each line start, goes to the trigger output that starts TIM8.
    TIM5->CR2 = TIM_MMS_UPDATE << TIM_CR2_MMS_Pos;
    // CC1 has no output enabled and serves only the sync interrupt; CC2 in PWM mode 1 with
    // inverted polarity holds the latch pin high on ticks 176 to 179.
    TIM5->CCMR1 = (TIM_OCM_TOGGLE << TIM_CCMR_OC1M_Pos) | (TIM_OCM_PWM1 << TIM_CCMR_OC2M_Pos) | TIM_CCMR_OC2PE;
    TIM5->CCR1 = kSyncCompareTick;
    TIM5->CCR2 = kLatchCompareTick;
    TIM5->CCER = TIM_CCER_CC2E | TIM_CCER_CC2P;
    // UG loads the buffered prescaler at once, but it also sets the update flag, so SR is cleared
    // afterwards.
    TIM5->EGR = TIM_EGR_UG;
    TIM5->SR = 0;
    TIM5->DIER = 0;
    tavo_hal_gpio_init_ex(&gpio_front_display_scan_latch, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                          (GpioAltFn)kTimAltFn2);
    // Hardware priority 0, above the kernel: the upload must start inside the line it was armed for.
    set_priority(TIM5_IRQn, 0);
    NVIC->ISER[TIM5_IRQn / 32] = 1U << (TIM5_IRQn % 32);
}

void grey_clock_init() {
    tavo_hal_bus_enable(TavoHalBusTIM8);
    TIM8->CR1 = TIM_CR1_OPM;
    TIM8->PSC = kGreyPrescaler;
    TIM8->ARR = kGreyPeriodTicks - 1;
    // One-pulse mode with repetition 137 stops after 138 periods of 2 ticks, 17.25 us, inside the
    // 18 us line; CCR4 at 1 of 2 gives half duty.
    TIM8->RCR = kGreyPulses - 1;
    TIM8->CCMR2 = TIM_OCM_PWM1 << TIM_CCMR_OC2M_Pos; // channel 4
    TIM8->CCR4 = 1;
    TIM8->CCER = TIM_CCER_CC4NE | TIM_CCER_CC4NP;
    TIM8->BDTR = TIM_BDTR_MOE;
    // Trigger mode: each TIM5 trigger output restarts the burst, so a burst of grey clocks follows
    // each line start.
    TIM8->SMCR = TIM_SMCR_TS(TIM8_TS_ITR_TIM5) | TIM_SMCR_SMS_TRIGGER;
    tavo_hal_gpio_init_ex(&gpio_front_display_gclk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                          (GpioAltFn)kTim8AltFn3);
}

void row_select_init() {
    tavo_hal_bus_enable(TavoHalBusSPI2);
    SPI2->CR1 = 0;
    SPI2->CFG1 = (kSpiBaudDiv8 << SPI_CFG1_MBR_Pos) | (7U << SPI_CFG1_DSIZE_Pos) | kSpiTxDmaEnable;
    SPI2->CFG2 = SPI_CFG2_MASTER | (kSpiTxOnly << SPI_CFG2_COMM_Pos) | SPI_CFG2_SSM;
    SPI2->CR2 = 0;
    SPI2->CR1 = SPI_CR1_SSI;
    SPI2->CR1 |= SPI_CR1_SPE;
    SPI2->CR1 |= SPI_CR1_CSTART;
    // The first byte sent lights no line, before the DMA sends anything.
    reg_write8(&SPI2->TXDR, FRONT_DISPLAY_SCAN_OFF);
    tavo_hal_gpio_init_ex(&gpio_front_display_scan_clk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                          (GpioAltFn)kSpi2SckAltFn5);
    tavo_hal_gpio_init_ex(&gpio_front_display_scan_sdi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                          (GpioAltFn)kSpi2MosiAltFn3);
}

void scan_dma_init() {
    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&led_scan.dma_channel));
    const uint32_t node = display_dma_address(&led_scan.dma_link_node);
    // After each 24-byte block the channel reloads CBR1, CSAR and CLLR from the node, whose link
    // points at itself, so the list repeats without software.
    const uint32_t update = FRONT_DISPLAY_DMA_CLLR_UB1 | FRONT_DISPLAY_DMA_CLLR_USA | FRONT_DISPLAY_DMA_CLLR_ULL;
    led_scan.dma_link_node.cbr1 = FRONT_DISPLAY_SCAN_LINES;
    led_scan.dma_link_node.csar = display_dma_address(led_scan.scan_order_table);
    led_scan.dma_link_node.cllr = (node & 0xFFFCU) | update;

    DMA_Channel_TypeDef& ch = scan_channel();
    ch.CTR1 = DMA_CTR1_SINC;
    // Each one-byte burst waits for the SPI2 transmit request and a rising edge on trigger 46, so
    // the table advances one entry per trigger.
    ch.CTR2 = kSpi2TxRequest | DMA_CTR2_DREQ | (kTriggerEachBurst << FRONT_DISPLAY_DMA_CTR2_TRIGM_Pos) |
              (kScanTrigger << FRONT_DISPLAY_DMA_CTR2_TRIGSEL_Pos) | FRONT_DISPLAY_DMA_CTR2_TRIGPOL_RISING;
    ch.CBR1 = FRONT_DISPLAY_SCAN_LINES;
    ch.CSAR = led_scan.dma_link_node.csar;
    ch.CDAR = TAVO_SPI2_BASE + 0x20U;
    ch.CLBAR = node & 0xFFFF0000U;
    ch.CLLR = led_scan.dma_link_node.cllr;
    ch.CFCR = DMA_CFCR_ALL;
    tavo_hal_interrupt_set_isr_ex(tavo_hal_dma_get_gpdma_interrupt_id(led_scan.dma_channel),
                                  TavoHalInterruptPriorityKamiSama, scan_dma_isr, nullptr);
    ch.CCR = FRONT_DISPLAY_DMA_CCR_PRIO_HIGH | DMA_CCR_EN;
}

void release_pins() {
    const GpioPin* pins[] = {&gpio_front_display_scan_latch, &gpio_front_display_gclk, &gpio_front_display_scan_clk,
                             &gpio_front_display_scan_sdi};
    for(const GpioPin* pin : pins) tavo_hal_gpio_init_simple(pin, GpioModeInput);
}

} // namespace

void front_display_scan_init(void) {
    // Lines stay dark from the first cycle until output is enabled.
    memset(led_scan.scan_order_table, FRONT_DISPLAY_SCAN_OFF, sizeof(led_scan.scan_order_table));
    scan_timer_init();
    grey_clock_init();
    row_select_init();
    scan_dma_init();
}

void front_display_scan_deinit(void) {
    // The sync interrupt is disabled first, so it cannot start an upload during teardown.
    NVIC->ICER[TIM5_IRQn / 32] = 1U << (TIM5_IRQn % 32);
    // The row-select list is circular: its channel never ends by itself.
    tavo_check(tavo_hal_dma_gpdma_channel_stop(led_scan.dma_channel));
    tavo_hal_interrupt_set_isr_ex(tavo_hal_dma_get_gpdma_interrupt_id(led_scan.dma_channel),
                                  TavoHalInterruptPriorityKamiSama, nullptr, nullptr);
    tavo_hal_dma_free_gpdma_channel(led_scan.dma_channel);
    SPI2->CR1 = 0;
    tavo_hal_bus_reset(TavoHalBusSPI2);
    tavo_hal_bus_disable(TavoHalBusSPI2);
    TIM8->CR1 = 0;
    TIM8->BDTR = 0;
    tavo_hal_bus_reset(TavoHalBusTIM8);
    tavo_hal_bus_disable(TavoHalBusTIM8);
    TIM5->DIER = 0;
    TIM5->CR1 = 0;
    tavo_hal_bus_reset(TavoHalBusTIM5);
    tavo_hal_bus_disable(TavoHalBusTIM5);
    release_pins();
}

void front_display_scan_start(void) {
    TIM5->CR1 |= TIM_CR1_CEN;
}

void front_display_scan_output_enable(bool enable) {
    if(enable) {
        // The DMA reads this table on every trigger, so a change shows from the next byte sent,
        // with no restart.
        memcpy(led_scan.scan_order_table, front_display_scan_order, sizeof(led_scan.scan_order_table));
    } else {
        memset(led_scan.scan_order_table, FRONT_DISPLAY_SCAN_OFF, sizeof(led_scan.scan_order_table));
    }
}

void front_display_scan_data_sync_enable(void) {
    DMA_Channel_TypeDef& ch = scan_channel();
    // A transfer-complete flag left from an earlier cycle is cleared so that the interrupt marks
    // the end of the current cycle.
    ch.CFCR = DMA_CSR_TCF;
    ch.CCR |= DMA_CCR_TCIE;
}

void TIM5_IRQHandler(void) {
    if(!(TIM5->SR & TIM_SR_CC1IF)) return;
    TIM5->SR = ~TIM_SR_CC1IF;
    // The frame-start command goes first, then the upload the driver armed.
    front_display_driver_vsync_trig();
    front_display_driver_send_buf_start();
    // One upload per sync request: the compare interrupt stays off until scan_dma_isr enables it
    // again.
    TIM5->DIER &= ~TIM_DIER_CC1IE;
}
