/*
 * Drives SAI1 block A as a 44.1 kHz master transmitter fed by one GPDMA channel. tavo_hal_sai_init
 * selects the kernel clock, sets the pins, brings up the NS4168, derives MCKDIV from the kernel
 * frequency, programs the stopped block, claims a GPDMA channel and installs dma_isr for it.
 * tavo_hal_sai_dma_tx then arms that channel with one buffer, and dma_isr passes its half and
 * complete events to the callback set by tavo_hal_sai_set_callback. Every function shares the
 * single file-scope Sai record, so init must run before any transfer.
 */
#include "tavo_hal_sai.h"

#include "ns4168.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/log.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#define TAG "TavoHalSAI"

namespace {

constexpr uint32_t kFrameHz = 44100;
// Largest divider tavo_hal_sai_mckdiv accepts; a larger result fails its check.
constexpr uint32_t kMaxMckDiv = 63;
constexpr uint32_t kSai1SelPll3P = 1;
constexpr uint32_t kSai1ARequest = 36; // GPDMA request line of SAI1 block A (87 is the AES input)
constexpr uint32_t kDmaErrors = DMA_CSR_DTEF | DMA_CSR_USEF | DMA_CSR_TOF;
constexpr uint32_t kDmaInterrupts = DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_DTEIE | DMA_CCR_USEIE | DMA_CCR_TOIE;

struct Sai {
    Ns4168* amplifier;
    uint32_t dma_channel;
    TavoHalSaiCallback callback;
    void* context;
};
Sai sai;

// Finds the channel and callback through the file-scope sai record; the context argument is not
// used.
void dma_isr(void* context) {
    (void)context;
    DMA_Channel_TypeDef& ch = GPDMA1->CH[sai.dma_channel];
    uint32_t flags = ch.CSR;
    // Trigger overrun, user setting and data transfer errors mean a broken set-up: no recovery.
    tavo_check(!(flags & kDmaErrors));
    // CSR is read once, so when both flags are pending the half event reaches the callback before
    // the complete event.
    if(flags & DMA_CSR_HTF) {
        ch.CFCR = DMA_CSR_HTF;
        if(sai.callback) sai.callback(1, sai.context);
    }
    if(flags & DMA_CSR_TCF) {
        ch.CFCR = DMA_CSR_TCF;
        if(sai.callback) sai.callback(0, sai.context);
    }
}

} // namespace

uint32_t tavo_hal_sai_mckdiv(uint32_t kernel_hz) {
    // The ratio is truncated to tenths before rounding: 45,714,285 Hz gives 40 tenths and a
    // divider of 4, while 21,500,000 Hz gives 19 tenths, whose 9 rounds up to 2.
    uint32_t tenths = (uint32_t)((10ULL * kernel_hz) / (256ULL * kFrameHz));
    uint32_t div = tenths / 10 + (tenths % 10 > 8 ? 1 : 0);
    tavo_check(div <= kMaxMckDiv);
    return div;
}

bool tavo_hal_sai_disable(void) {
    SAI1->A.CR1 &= ~SAI_xCR1_SAIEN;
    // The budget is SystemCoreClock / 1000 reads of CR1, for example 160,000 reads at 160 MHz.
    for(uint32_t count = SystemCoreClock / 1000U; count > 0; count--) {
        if(!(SAI1->A.CR1 & SAI_xCR1_SAIEN)) return true;
    }
    TAVO_LOG_E(TAG, "tavo_hal_sai_disable failed");
    return false;
}

bool tavo_hal_sai_init(void) {
    RCC->CCIPR2 = (RCC->CCIPR2 & ~(7U << RCC_CCIPR2_SAI1SEL_Pos)) | (kSai1SelPll3P << RCC_CCIPR2_SAI1SEL_Pos);
    tavo_hal_bus_enable(TavoHalBusSAI1);
    tavo_hal_gpio_init_ex(&gpio_i2s_sd, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn13SAI1);
    tavo_hal_gpio_init_ex(&gpio_i2s_sck, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn13SAI1);
    tavo_hal_gpio_init_ex(&gpio_i2s_fs, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn13SAI1);
    // The amplifier is allocated once and reused if init runs again.
    if(!sai.amplifier) sai.amplifier = ns4168_alloc(&gpio_audio_en);
    ns4168_init(sai.amplifier);
    // Block A is stopped before its configuration registers are rewritten below.
    if(!tavo_hal_sai_disable()) return false;

    uint32_t kernel = tavo_hal_clock_get_freq(TavoHalClockHwSAI1);
    uint32_t div = tavo_hal_sai_mckdiv(kernel);
    // A divider of 0 skips the division, and the logged frequency is then 0.
    uint32_t real = div ? kernel / (div * 256U) : 0;
    TAVO_LOG_I(TAG, "mckdiv: %lu, real_freq: %lu", (unsigned long)div, (unsigned long)real);
    TAVO_LOG_I(TAG, "error: %.2f%%", ((double)real - kFrameHz) * 100.0 / kFrameHz);

    // Master transmitter, 16-bit data in two 16-bit slots of a 32-bit I2S frame.
    SAI1->A.CR1 = (0U << SAI_xCR1_MODE_Pos) | (4U << SAI_xCR1_DS_Pos) | SAI_xCR1_CKSTR |
                 (div << SAI_xCR1_MCKDIV_Pos) | SAI_xCR1_MCKEN;
    SAI1->A.CR2 = SAI_xCR2_FFLUSH | (1U << SAI_xCR2_FTH_Pos);
    SAI1->A.FRCR = (31U << SAI_xFRCR_FRL_Pos) | (15U << SAI_xFRCR_FSALL_Pos) | SAI_xFRCR_FSDEF | SAI_xFRCR_FSOFF;
    SAI1->A.SLOTR = (1U << SAI_xSLOTR_SLOTSZ_Pos) | (1U << SAI_xSLOTR_NBSLOT_Pos) | (3U << SAI_xSLOTR_SLOTEN_Pos);

    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&sai.dma_channel));
    GPDMA1->CH[sai.dma_channel].CCR = kDmaInterrupts;
    tavo_hal_interrupt_set_isr(tavo_hal_dma_get_gpdma_interrupt_id(sai.dma_channel), dma_isr, nullptr);

    SAI1->A.CR1 |= SAI_xCR1_SAIEN;
    TAVO_LOG_I(TAG, "tavo_hal_sai_init done");
    return true;
}

void tavo_hal_sai_set_callback(TavoHalSaiCallback callback, void* context) {
    sai.context = context;
    sai.callback = callback;
}

void tavo_hal_sai_dma_tx(const void* buffer, size_t size) {
    tavo_check(buffer);
    // Size is in bytes: an even count of at most 0xFFFF, because the channel moves half-words and
    // the count goes into CBR1.
    tavo_check(size > 0 && size <= 0xFFFF && size % 2 == 0);
    // A buffer still playing is cut off: the new one starts at once.
    tavo_check(tavo_hal_dma_gpdma_channel_stop(sai.dma_channel));
    DMA_Channel_TypeDef& ch = GPDMA1->CH[sai.dma_channel];
    // Half-words from memory (source incrementing) to the data register.
    ch.CTR1 = (1U << 0) | DMA_CTR1_SINC | (1U << 16);
    ch.CTR2 = kSai1ARequest | DMA_CTR2_DREQ;
    ch.CBR1 = (uint32_t)size;
    ch.CSAR = (uint32_t)(uintptr_t)buffer;
    ch.CDAR = (uint32_t)(TAVO_SAI1_BASE + 0x20U);
    ch.CCR = kDmaInterrupts | DMA_CCR_EN;
    // SAI DMA requests are enabled last, once the channel is armed to serve them.
    SAI1->A.CR1 |= SAI_xCR1_DMAEN;
}

uint32_t tavo_hal_sai_dma_channel(void) {
    return sai.dma_channel;
}

Ns4168* tavo_hal_sai_amplifier(void) {
    return sai.amplifier;
}
