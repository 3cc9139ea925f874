#include "front_panel_attach.h"

#include "board.h"
#include "dma_windows.h"
#include "model_rules.h"
#include "sim_core.h"

#include "regs/gpdma.h"
#include "regs/octospi.h"
#include "regs/tim.h"

#include <algorithm>
#include <string>

extern "C" uint32_t tavo_sim_display_dma_address(const void* buffer) {
    return sim::display_dma_bus_address(buffer);
}

namespace sim {

namespace {

// Each buffer handed to the display DMA keeps a 64 KiB window of bus addresses; the image has three
// (the bit-stream buffer, the row-select table and its linked-list node), all static.
DmaWindows& windows() {
    static DmaWindows* w = new DmaWindows(0x2FD00000, 0x10000, 16);
    return *w;
}

constexpr uint32_t kSpi2Base = 0x40003800;
constexpr unsigned kPowerPin = 12; // PB12
constexpr uint32_t kCcr = 0x14, kCtr2 = 0x44, kCbr1 = 0x48, kCsar = 0x4C, kCllr = 0x7C;
constexpr unsigned kOctospiRequest = 40, kSpi2TxRequest = 9;
constexpr unsigned kClocksPerByte = 4; // two lines: two bits a clock
constexpr uint32_t kCompareTick = 170;

// The board routes TIM5's trigger output to TIM8's internal trigger 4.
constexpr uint32_t kTim8ScanTrigger = 0b01000;

// The rules of the front panel's timers (README of this folder).
constexpr ModelRule kRuleOctospimWhileEnabled = {
    "OCTOSPIM-1", "the I/O manager's port configuration (PCRx) is written only while OCTOSPI1 is disabled (CR.EN = 0)"};
constexpr ModelRule kRuleTim8TriggerChange = {
    "TIM8-1", "SMCR.TS changes only while the slave mode is off (SMS = 0): a live change detects false edges"};

} // namespace

uint32_t display_dma_bus_address(const void* buffer) {
    return windows().bus_address(buffer);
}

uint8_t* display_dma_host_pointer(uint32_t bus_address) {
    return windows().host_pointer(bus_address);
}

// OCTOSPI1: registers keep what is written; the data register feeds the chain, and reports no FIFO
// back-pressure (the chain takes bytes as fast as they come).
class FrontPanelAttachment::Octospi : public RegisterFile {
public:
    explicit Octospi(FrontPanelAttachment& owner) : RegisterFile(0x400), owner_(owner) {}
    uint32_t read(uint32_t offset, unsigned width) override {
        if(offset == 0x20) return OCTOSPI_SR_FTF; // never busy, FIFO always has room
        return RegisterFile::read(offset, width);
    }
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset == 0x50) {
            owner_.octospi_data(value, width);
            return;
        }
        RegisterFile::write(offset, value, width);
    }

private:
    FrontPanelAttachment& owner_;
};

// TIM5: status flags are cleared by writing 0, the counter's start and the compare interrupt enable
// are what the scan model follows.
class FrontPanelAttachment::Tim5 : public RegisterFile {
public:
    explicit Tim5(FrontPanelAttachment& owner) : RegisterFile(0x400), owner_(owner) {}
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset == 0x10) { // SR: rc_w0
            RegisterFile::write(offset, reg(offset) & value, width);
            return;
        }
        if(offset == 0x14) return; // EGR: update generation has nothing to show here
        RegisterFile::write(offset, value, width);
        if(offset == 0x00 || offset == 0x0C) owner_.tim5_changed();
    }
    void set_flags(uint32_t flags) { RegisterFile::write(0x10, reg(0x10) | flags, 4); }

private:
    FrontPanelAttachment& owner_;
};

// OCTOSPIM: the I/O manager routing OCTOSPI1 to the port the chain hangs on; its registers keep what
// is written, as long as the controller behind them is off.
class FrontPanelAttachment::Octospim : public RegisterFile {
public:
    explicit Octospim(const RegisterFile& octospi) : RegisterFile(0x40), octospi_(octospi) {}
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset >= 0x04 && (octospi_.reg(0x00) & OCTOSPI_CR_EN)) {
            rule_broken(kRuleOctospimWhileEnabled, RegisterName("OCTOSPIM PCR", std::to_string(offset / 4).c_str()), value); // [OCTOSPIM-1]
        }
        RegisterFile::write(offset, value, width);
    }

private:
    const RegisterFile& octospi_;
};

// TIM8: the grey-scale clock. Its registers keep what is written; a new trigger selection is taken
// only from a timer whose slave mode is off.
class FrontPanelAttachment::Tim8 : public RegisterFile {
public:
    Tim8() : RegisterFile(0x400) {}
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset == 0x08) {
            const uint32_t old = reg(0x08);
            if((old & TIM_SMCR_SMS_MASK) != 0 && (old & TIM_SMCR_TS_MASK) != (value & TIM_SMCR_TS_MASK)) {
                rule_broken(kRuleTim8TriggerChange, "TIM8 SMCR", value); // [TIM8-1]
            }
        }
        RegisterFile::write(offset, value, width);
    }
};

FrontPanelAttachment::FrontPanelAttachment(Board& board, LedChainModel& chain)
    : board_(board), chain_(chain), octospi_(std::make_unique<Octospi>(*this)), tim5_(std::make_unique<Tim5>(*this)),
      octospim_(std::make_unique<Octospim>(*octospi_)), tim8_(std::make_unique<Tim8>()),
      alive_(std::make_shared<bool>(true)) {
    board_.map(TAVO_OCTOSPI1_BASE, 0x400, octospi_.get());
    board_.map(TAVO_OCTOSPIM_BASE, 0x40, octospim_.get());
    board_.map(TAVO_TIM5_BASE, 0x400, tim5_.get());
    board_.map(TAVO_TIM8_BASE, 0x400, tim8_.get());
    board_.map(kSpi2Base, 0x400, &spi2_);
    enable_watch_ = board_.gpdma().add_enable_watch([this](unsigned channel) { dma_channel_enabled(channel); });
    // The chain runs from the display supply that the power line (PB12) switches: driven low, the
    // drivers lose their frame memory and configuration.
    board_.gpio('B').watch(kPowerPin, [this, alive = alive_](PinDrive drive) {
        if(!*alive || drive != PinDrive::Low) return;
        chain_.reset();
        row_select_.fill(0); // the chain forgot them: hand them over again at the next cycle
        chain_.check_image();
    });
}

FrontPanelAttachment::~FrontPanelAttachment() {
    *alive_ = false;
    cancel(cycle_event_);
    cancel(compare_event_);
    board_.gpdma().remove_enable_watch(enable_watch_);
    board_.unmap(octospi_.get());
    board_.unmap(octospim_.get());
    board_.unmap(tim5_.get());
    board_.unmap(tim8_.get());
    board_.unmap(&spi2_);
}

void FrontPanelAttachment::octospi_data(uint32_t value, unsigned width) {
    if(!(octospi_->reg(0x00) & OCTOSPI_CR_EN)) return;
    for(unsigned i = 0; i < width; i++) chain_.byte(uint8_t(value >> (8 * i)));
}

void FrontPanelAttachment::dma_channel_enabled(unsigned channel) {
    DmaModel& dma = board_.gpdma();
    if((dma.channel_reg(channel, kCtr2) & DMA_CTR2_REQSEL) != kOctospiRequest) return;
    const uint32_t source = dma.channel_reg(channel, kCsar);
    const uint32_t count = dma.channel_reg(channel, kCbr1) & 0xFFFF;
    const uint32_t prescaler = (octospi_->reg(0x0C) & 0xFF) + 1;
    const uint64_t clock_hz = kOctospiKernelHz / prescaler;
    const uint64_t duration = uint64_t(count) * kClocksPerByte * 1'000'000'000ull / clock_hz;
    schedule_in(duration, [this, alive = alive_, channel, source, count] {
        if(*alive) upload_done(channel, source, count);
    });
}

void FrontPanelAttachment::upload_done(unsigned channel, uint32_t source, uint32_t count) {
    DmaModel& dma = board_.gpdma();
    if(!dma.channel_active(channel)) return; // reset or suspended meanwhile
    const uint8_t* host = display_dma_host_pointer(source);
    if(host && (octospi_->reg(0x00) & OCTOSPI_CR_EN)) {
        for(uint32_t i = 0; i < count; i++) chain_.byte(host[i]);
        chain_.end_of_stream();
    }
    uploads_++;
    dma.update_channel_reg(channel, kCbr1, dma.channel_reg(channel, kCbr1) & ~0xFFFFu);
    dma.update_channel_reg(channel, kCcr, dma.channel_reg(channel, kCcr) & ~DMA_CCR_EN);
    dma.raise_flags(channel, DMA_CSR_TCF);
    chain_.check_image();
}

uint64_t FrontPanelAttachment::line_ns() const {
    const uint64_t ticks = uint64_t(tim5_->reg(0x28) + 1) * (uint64_t(tim5_->reg(0x2C)) + 1);
    return ticks * 1'000'000'000ull / kTimerClockHz;
}

void FrontPanelAttachment::tim5_changed() {
    const bool running = tim5_->reg(0x00) & TIM_CR1_CEN;
    if(running != tim5_running_) {
        tim5_running_ = running;
        cancel(cycle_event_);
        cycle_event_ = 0;
        if(running) {
            tim5_start_ns_ = now_ns();
            cycle_event_ = schedule_in(line_ns() * LedChainModel::kLines, [this, alive = alive_] {
                if(*alive) scan_cycle();
            });
        }
        update_scanning();
        if(view_changed_) chain_.check_image();
        view_changed_ = false;
    }
    schedule_compare();
}

// The channel-1 compare of the line under way (or the next one) while its interrupt is enabled.
void FrontPanelAttachment::schedule_compare() {
    if(compare_event_ || !tim5_running_ || !(tim5_->reg(0x0C) & TIM_DIER_CC1IE)) return;
    const uint64_t line = line_ns();
    const uint64_t prescaled = uint64_t(tim5_->reg(0x28) + 1);
    const uint64_t compare_offset = uint64_t(tim5_->reg(0x34)) * prescaled * 1'000'000'000ull / kTimerClockHz;
    const uint64_t since = now_ns() - tim5_start_ns_;
    uint64_t at = (since / line) * line + compare_offset;
    if(at <= since) at += line;
    compare_event_ = schedule_in(at - since, [this, alive = alive_] {
        if(!*alive) return;
        compare_event_ = 0;
        if(!tim5_running_) return;
        tim5_->set_flags(TIM_SR_CC1IF);
        if(tim5_->reg(0x0C) & TIM_DIER_CC1IE) nvic_set_pending(kTim5Irq);
        schedule_compare();
    });
}

// One whole scan cycle: the row-select DMA has shifted its 24 bytes out, one per line, and the scan
// latch has applied each a line later.
void FrontPanelAttachment::scan_cycle() {
    scan_cycles_++;
    cycle_event_ = schedule_in(line_ns() * LedChainModel::kLines, [this, alive = alive_] {
        if(*alive) scan_cycle();
    });
    const int channel = board_.gpdma().channel_for_request(kSpi2TxRequest);
    if(channel >= 0) {
        DmaModel& dma = board_.gpdma();
        const uint8_t* table = display_dma_host_pointer(dma.channel_reg(unsigned(channel), kCsar));
        if(table && !std::equal(table, table + LedChainModel::kLines, row_select_.begin())) {
            std::copy(table, table + LedChainModel::kLines, row_select_.begin());
            for(unsigned line = 0; line < LedChainModel::kLines; line++) chain_.set_row_select(line, table[line]);
            view_changed_ = true;
        }
        // A circular list reloads the block; a plain block would end here.
        if(dma.channel_reg(unsigned(channel), kCllr) == 0) {
            dma.update_channel_reg(unsigned(channel), kCcr, dma.channel_reg(unsigned(channel), kCcr) & ~DMA_CCR_EN);
        }
        dma.raise_flags(unsigned(channel), DMA_CSR_TCF);
    }
    update_scanning();
    // The viewer's picture is worked out only when the scan shows something else.
    if(view_changed_) chain_.check_image();
    view_changed_ = false;
}

void FrontPanelAttachment::update_scanning() {
    const uint32_t tim8_cr1 = tim8_->reg(0x00), tim8_smcr = tim8_->reg(0x08), tim8_ccer = tim8_->reg(0x20),
                   tim8_bdtr = tim8_->reg(0x44);
    // [TIM8-2] the grey-scale clock runs a burst per scan line only when its trigger is the scan timer's.
    const bool grey_clock = (tim8_smcr & TIM_SMCR_SMS_MASK) == TIM_SMCR_SMS_TRIGGER &&
                            TIM_SMCR_TS_GET(tim8_smcr) == kTim8ScanTrigger && (tim8_ccer & TIM_CCER_CC4NE) &&
                            (tim8_bdtr & TIM_BDTR_MOE) && (tim8_cr1 & TIM_CR1_OPM);
    const bool scanning = tim5_running_ && grey_clock && board_.gpdma().channel_for_request(kSpi2TxRequest) >= 0;
    if(scanning != scanning_) view_changed_ = true;
    scanning_ = scanning;
    chain_.set_scanning(scanning);
}

} // namespace sim
