/*
 * Drives the front LED chain through octo-SPI, fed by one GPDMA channel, with all state in the
 * single led_driver. init configures the controller, claims the channel and writes the
 * configuration registers by polling. start then uploads an empty frame repeatedly until the
 * upload interrupt has counted kWarmUpUploads completions. After that, each frame is encoded into
 * spi_buf with the gamma and index tables and the channel is armed, and
 * front_display_driver_send_buf_start later sets its enable bit. refresh_count tracks the warm-up;
 * the completion after it turns scan output on, and each later one calls the registered callback.
 */
#include "front_display_driver.h"

#include "front_display_gpdma.h"
#include "front_display_scan.h"

#include "regs/octospi.h"
#include "tavo/core/check.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#include <string.h>

namespace {

// Uploads the chain needs after power-up before its frame memory shows what was sent.
constexpr uint32_t kWarmUpUploads = 10;
constexpr uint32_t kMaxVsyncs = 10;
constexpr uint8_t kVsyncByte = 0xA8; // four clocks, latch-enable high for the first three
constexpr uint32_t kWarmUpWaitMs = 5;
constexpr uint32_t kOctospiPrescaler = 7; // kernel clock / 8
constexpr uint32_t kDeviceSizeLog2Minus1 = 31;
constexpr uint32_t kBurstBytes = 64;

// spi_buf is shared by register writes and frame uploads, so a register write overwrites any
// encoded frame.
struct FrontDisplayDriver {
    uint8_t spi_buf[FRONT_DISPLAY_STREAM_SIZE];
    uint16_t gamma_lut[256];
    uint16_t index_lut[FRONT_DISPLAY_SLOTS];
    uint32_t dma_channel;
    uint32_t refresh_count;
    uint32_t vsync_count;
    FrontDisplayCallback load_done_callback;
    void* callback_context;
};

// A single instance; front_display_driver_init zeroes it, clearing the counters and the callback.
FrontDisplayDriver led_driver;

DMA_Channel_TypeDef& channel() {
    return GPDMA1->CH[led_driver.dma_channel];
}

// Resets the channel and points it from `size` bytes of spi_buf at the octo-SPI data register.
void program_channel(uint32_t size, uint32_t interrupts) {
    // The channel is stopped first because its registers are rewritten below.
    tavo_check(tavo_hal_dma_gpdma_channel_stop(led_driver.dma_channel));
    DMA_Channel_TypeDef& ch = channel();
    // The source address steps through spi_buf while the destination stays on the data register.
    // Both sides use bursts of kBurstBytes, written as the length minus one.
    ch.CTR1 = DMA_CTR1_SINC | ((kBurstBytes - 1) << FRONT_DISPLAY_DMA_CTR1_SBL_Pos) |
              ((kBurstBytes - 1) << FRONT_DISPLAY_DMA_CTR1_DBL_Pos);
    ch.CTR2 = OCTOSPI1_GPDMA_REQ | DMA_CTR2_DREQ;
    ch.CSAR = display_dma_address(led_driver.spi_buf);
    ch.CDAR = TAVO_OCTOSPI1_BASE + 0x50U;
    // Byte count of the block; the channel is left disabled here.
    ch.CBR1 = size;
    ch.CCR = FRONT_DISPLAY_DMA_CCR_PRIO_HIGH | interrupts;
}

// One configuration command, sent at once; the chain takes it before anything else goes out.
void led_driver_write_reg(LedDriverCommand cmd, const uint16_t data[3]) {
    front_display_encode_reg_write(led_driver.spi_buf, cmd, data);
    program_channel(FRONT_DISPLAY_REG_WRITE_SIZE, 0);
    DMA_Channel_TypeDef& ch = channel();
    ch.CCR |= DMA_CCR_EN;
    // Busy-waits for transfer complete, since no interrupt is enabled for register writes.
    while(!(ch.CSR & DMA_CSR_TCF)) {
    }
    // The flag is cleared so the next wait or interrupt sees only its own completion.
    ch.CFCR = DMA_CSR_TCF;
}

void front_display_driver_send_init() {
    for(uint32_t i = 0; i < FRONT_DISPLAY_INIT_REGISTER_COUNT; i++) {
        led_driver_write_reg(front_display_init_registers[i].cmd, front_display_init_registers[i].data);
    }
}

// Prepares the upload of spi_buf; the scan engine starts it in step with the scan cycle.
void front_display_driver_send_buffer() {
    program_channel(FRONT_DISPLAY_STREAM_SIZE, DMA_CCR_TCIE);
    front_display_scan_data_sync_enable();
}

void upload_isr(void* context) {
    (void)context;
    DMA_Channel_TypeDef& ch = channel();
    // Returns unless this channel has actually finished a transfer.
    if(!(ch.CSR & DMA_CSR_TCF)) return;
    ch.CFCR = DMA_CSR_TCF;
    // The interrupt stays off until send_buffer arms the next upload.
    ch.CCR &= ~DMA_CCR_TCIE;
    // Example: completions 1 to 10 raise refresh_count from 0 to 10, the 11th turns scan output on
    // and sets 11, and every later completion calls the callback.
    if(led_driver.refresh_count < kWarmUpUploads) {
        led_driver.refresh_count++;
        return;
    }
    if(led_driver.refresh_count == kWarmUpUploads) {
        front_display_scan_output_enable(true);
        led_driver.refresh_count = kWarmUpUploads + 1;
        return;
    }
    if(led_driver.load_done_callback) led_driver.load_done_callback(led_driver.callback_context);
}

void octospi_pins(GpioMode mode) {
    const GpioPin* pins[] = {&gpio_front_display_sdi_ospi_d0, &gpio_front_display_le_ospi_d1,
                             &gpio_front_display_dclk_ospi_clk};
    for(const GpioPin* pin : pins) {
        if(mode == GpioModeAltFunctionPushPull) {
            tavo_hal_gpio_init_ex(pin, mode, GpioPullNo, GpioSpeedMedium, GpioAltFn10OCTOSPI1);
        } else {
            tavo_hal_gpio_init(pin, mode, GpioPullNo, GpioSpeedLow);
        }
    }
}

} // namespace

void front_display_driver_init(uint8_t initial_brightness) {
    memset(&led_driver, 0, sizeof(led_driver));
    front_display_gamma_fill(led_driver.gamma_lut, initial_brightness);
    front_display_index_lut_fill(led_driver.index_lut);

    tavo_hal_bus_enable(TavoHalBusOCTOSPI1);
    tavo_hal_bus_enable(TavoHalBusOCTOSPIM);
    // The controller is disabled before the I/O manager and device registers are set.
    OCTOSPI1->CR = 0;
    // The I/O manager's port set-up changes only while the controllers behind it are disabled.
    OCTOSPIM->PCR[0] |= OCTOSPIM_PCR_CLKEN;
    OCTOSPI1->DCR1 = (kDeviceSizeLog2Minus1 << OCTOSPI_DCR1_DEVSIZE_Pos);
    OCTOSPI1->DCR2 = kOctospiPrescaler << OCTOSPI_DCR2_PRESCALER_Pos;
    OCTOSPI1->DLR = 0xFFFFFFFFU;
    const uint32_t data_two_lines = OCTOSPI_DMODE_TWO_LINES << OCTOSPI_CCR_DMODE_Pos;
    // The data phase uses two lines in both the read and the write configuration, with no other
    // phases and zeroed timing.
    OCTOSPI1->CCR = data_two_lines;
    OCTOSPI1->TCR = 0;
    OCTOSPI1->WCCR = data_two_lines;
    OCTOSPI1->WTCR = 0;
    OCTOSPI1->CR = OCTOSPI_CR_DMAEN; // indirect write
    OCTOSPI1->CR |= OCTOSPI_CR_EN;
    // The pins are switched over to the controller only after it is configured.
    octospi_pins(GpioModeAltFunctionPushPull);

    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&led_driver.dma_channel));
    // Leaves the channel stopped with a zero count before its interrupt is attached.
    program_channel(0, 0);
    tavo_hal_interrupt_set_isr_ex(tavo_hal_dma_get_gpdma_interrupt_id(led_driver.dma_channel),
                                  TavoHalInterruptPriorityHighest, upload_isr, nullptr);
    // Register writes run last, through the configured channel and before any frame.
    front_display_driver_send_init();
}

void front_display_driver_deinit(void) {
    // Teardown reverses init: the channel is stopped before its interrupt is detached and the
    // channel freed.
    tavo_check(tavo_hal_dma_gpdma_channel_stop(led_driver.dma_channel));
    tavo_hal_interrupt_set_isr_ex(tavo_hal_dma_get_gpdma_interrupt_id(led_driver.dma_channel),
                                  TavoHalInterruptPriorityHighest, nullptr, nullptr);
    tavo_hal_dma_free_gpdma_channel(led_driver.dma_channel);
    OCTOSPI1->CR = 0;
    tavo_hal_bus_reset(TavoHalBusOCTOSPI1);
    tavo_hal_bus_disable(TavoHalBusOCTOSPI1);
    tavo_hal_bus_disable(TavoHalBusOCTOSPIM);
    // The pins are returned to inputs so the controller no longer drives the lines.
    octospi_pins(GpioModeInput);
}

void front_display_driver_start(void) {
    // An all-zero frame used for the warm-up uploads.
    static const uint8_t empty[FRONT_DISPLAY_FRAME_SIZE] = {};
    front_display_encode_frame(led_driver.spi_buf, empty, led_driver.gamma_lut, led_driver.index_lut);
    // The upload interrupt counts the completions.
    while(__atomic_load_n(&led_driver.refresh_count, __ATOMIC_SEQ_CST) < kWarmUpUploads) {
        tavo_delay_ms(kWarmUpWaitMs);
        front_display_driver_send_buffer();
    }
}

void front_display_driver_send_frame(const uint8_t* frame_buf) {
    tavo_check(frame_buf);
    // This overwrites spi_buf, so it must not run while an upload of that buffer is under way; the
    // service's send_in_progress flag enforces this.
    front_display_encode_frame(led_driver.spi_buf, frame_buf, led_driver.gamma_lut, led_driver.index_lut);
    front_display_driver_send_buffer();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    // Takes effect from the next encode; the frame already in spi_buf is unchanged.
    front_display_gamma_fill(led_driver.gamma_lut, brightness);
}

void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context) {
    // Must be set after init, because init clears it.
    led_driver.load_done_callback = callback;
    led_driver.callback_context = context;
}

void front_display_driver_vsync_trig(void) {
    // At most kMaxVsyncs bytes go out between inits, since only init resets the count.
    if(led_driver.vsync_count >= kMaxVsyncs) return;
    led_driver.vsync_count++;
    // Written straight to the data register, bypassing the DMA channel.
    reg_write8(&OCTOSPI1->DR, kVsyncByte);
}

void front_display_driver_send_buf_start(void) {
    // Starts the transfer that program_channel left armed but disabled.
    channel().CCR |= DMA_CCR_EN;
}
