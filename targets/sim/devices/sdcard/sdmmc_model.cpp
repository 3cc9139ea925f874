/*
 * Models the board's SDMMC controller as memory-mapped registers whose command and data work is
 * timed by scheduled events. A command-register write with the enable bit calls start_command,
 * which schedules finish_command after the clocks the command and response take on the bus.
 * finish_command asks the CardModel for the response and, when CMDTRANS was set, runs start_data.
 * Data either goes through the internal DMA, copying between the card and host memory found
 * through the DMA windows, or waits in a pending buffer that refill_fifo packs into the FIFO as
 * the driver reads it. Flags are raised through set_flags, which pends the interrupt when an
 * unmasked flag is set.
 */
#include "sdmmc_model.h"

#include "dma_windows.h"
#include "regs/sdmmc.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Every buffer handed to the internal DMA gets one 32 MiB window of bus addresses (the largest data
// length is 32 MiB).
DmaWindows& windows() {
    // Built on first use and never deleted, so any caller can use it regardless of static
    // initialisation or destruction order.
    static DmaWindows* w = new DmaWindows(0x30000000, 0x02000000, 16);
    return *w;
}

// The latency before the first block and the busy time each written block adds, both counted in
// card clocks and turned into time by clocks_ns.
constexpr uint32_t kReadLatencyClocks = 200;
constexpr uint32_t kWriteBusyClocks = 400;

} // namespace

uint32_t dma_bus_address(const void* buffer) {
    return windows().bus_address(buffer);
}

uint8_t* dma_host_pointer(uint32_t bus_address) {
    return windows().host_pointer(bus_address);
}

} // namespace sim

// The hardware layer's SDMMC driver asks here for the address it writes into the internal DMA; it
// lives with the model that reads it back, so every program with the model has it.
extern "C" uint32_t tavo_sim_dma_bus_address(const void* buffer) {
    return sim::dma_bus_address(buffer);
}

namespace sim {

// Cancels outstanding events so no scheduled lambda runs against a destroyed object.
SdmmcModel::~SdmmcModel() {
    if(cmd_event_) cancel(cmd_event_);
    if(data_event_) cancel(data_event_);
}

// Cancels the events before clearing their ids, since an id of 0 means none is pending. The card
// pointer, clock source and power-on time are kept.
void SdmmcModel::reset() {
    if(cmd_event_) cancel(cmd_event_);
    if(data_event_) cancel(data_event_);
    cmd_event_ = data_event_ = 0;
    power_ = clkcr_ = arg_ = cmdr_ = respcmd_ = 0;
    first_command_ = false;
    std::fill(std::begin(resp_), std::end(resp_), 0);
    dtimer_ = dlen_ = dctrl_ = dcount_ = sta_ = mask_ = acktimer_ = 0;
    idmactrl_ = idmabsize_ = idmabase_ = 0;
    data_armed_ = false;
    fifo_.clear();
    pending_.clear();
    pending_pos_ = 0;
}

// A CLKDIV of 0 passes the kernel clock straight through; otherwise the kernel clock is divided by
// twice the field, so 160 MHz with CLKDIV 4 gives 20 MHz.
uint64_t SdmmcModel::card_clock_hz() const {
    const uint32_t div = clkcr_ & SDMMC_CLKCR_CLKDIV;
    const uint64_t kernel = kernel_hz();
    return div ? kernel / (2 * div) : kernel;
}

unsigned SdmmcModel::bus_width() const {
    switch(clkcr_ & SDMMC_CLKCR_WIDBUS) {
    case SDMMC_CLKCR_WIDBUS_4:
        return 4;
    case SDMMC_CLKCR_WIDBUS_8:
        return 8;
    default:
        return 1;
    }
}

// DDR doubles the rate. Rounding up keeps any nonzero clock count from becoming 0 ns; for example,
// 56 clocks at 20 MHz is 2800 ns. With a 0 Hz clock every delay is 0.
uint64_t SdmmcModel::clocks_ns(uint64_t clocks) const {
    uint64_t hz = card_clock_hz();
    if(clkcr_ & SDMMC_CLKCR_DDR) hz *= 2;
    return hz ? (clocks * 1'000'000'000ull + hz - 1) / hz : 0;
}

uint32_t SdmmcModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case 0x00: return power_;
    case 0x04: return clkcr_;
    case 0x08: return arg_;
    case 0x0C: return cmdr_;
    case 0x10: return respcmd_;
    case 0x14: return resp_[0];
    case 0x18: return resp_[1];
    case 0x1C: return resp_[2];
    case 0x20: return resp_[3];
    case 0x24: return dtimer_;
    case 0x28: return dlen_;
    case 0x2C: return dctrl_;
    case 0x30: return dcount_;
    // The FIFO flags are not stored in sta_ but worked out from the FIFO's length on each read.
    // Eight words or more counts as half full and 16 as full. An empty FIFO counts as receive
    // empty, transmit empty and transmit half empty.
    case 0x34: {
        uint32_t s = sta_;
        if(fifo_.size() >= 8) s |= SDMMC_STA_RXFIFOHF;
        if(fifo_.size() >= 16) s |= SDMMC_STA_RXFIFOF;
        if(fifo_.empty()) s |= SDMMC_STA_RXFIFOE | SDMMC_STA_TXFIFOE | SDMMC_STA_TXFIFOHE;
        return s;
    }
    case 0x3C: return mask_;
    case 0x40: return acktimer_;
    case 0x50: return idmactrl_;
    case 0x54: return idmabsize_;
    case 0x58: return idmabase_;
    default:
        // Any word in the 64-byte FIFO window pops the next word. Each pop lets refill_fifo move
        // more pending bytes in and possibly end the transfer.
        if(offset >= 0x80 && offset < 0xC0) {
            if(fifo_.empty()) {
                set_flags(SDMMC_STA_RXOVERR); // reading an empty FIFO is an underrun of the host
                return 0;
            }
            uint32_t word = fifo_.front();
            fifo_.pop_front();
            refill_fifo();
            return word;
        }
        return 0;
    }
}

void SdmmcModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case 0x00:
        // Only a change into the power-on state, with both low bits set, records the time and arms
        // the first-command check. Rewriting power-on leaves them alone.
        if((value & 3u) == 3u && (power_ & 3u) != 3u) {
            power_on_ns_ = now_ns();
            first_command_ = true;
        }
        power_ = value & 0x1F;
        break;
    case 0x04: clkcr_ = value; break;
    case 0x08: arg_ = value; break;
    case 0x0C:
        // The enable bit starts the command path and does not stay set, so that later
        // read-modify-writes of CMDTRANS or CMDSTOP do not send the command again.
        cmdr_ = value & ~SDMMC_CMDR_CPSMEN;
        if(value & SDMMC_CMDR_CPSMEN) start_command(value);
        break;
    case 0x24: dtimer_ = value; break;
    // The data length field is 25 bits wide, so the largest length is 0x1FFFFFF bytes.
    case 0x28: dlen_ = value & 0x1FFFFFF; break;
    case 0x2C:
        // The FIFO reset bit empties the queue and is not stored. If nothing else remains in the
        // value, the write also aborts any data transfer.
        if(value & SDMMC_DCTRL_FIFORST) {
            fifo_.clear();
            value &= ~SDMMC_DCTRL_FIFORST;
        }
        if(value == 0) abort_data();
        dctrl_ = value;
        break;
    case 0x38:
        // Only bits in the static-flag set are cleared. The FIFO flags are derived from the queue
        // and cannot be cleared this way.
        sta_ &= ~(value & SDMMC_ICR_STATIC_FLAGS);
        update_irq();
        break;
    case 0x3C:
        mask_ = value;
        update_irq();
        break;
    case 0x40: acktimer_ = value; break;
    case 0x50: idmactrl_ = value & 3; break;
    case 0x54: idmabsize_ = value; break;
    case 0x58: idmabase_ = value; break;
    default: break;
    }
}

void SdmmcModel::set_flags(uint32_t flags) {
    sta_ |= flags;
    update_irq();
}

void SdmmcModel::update_irq() {
    // Goes through read so that the derived FIFO flags can raise the interrupt too.
    uint32_t s = read(0x34, 4);
    if(s & mask_) nvic_set_pending(kIrq);
}

void SdmmcModel::start_command(uint32_t cmdr) {
    // The card's clock checks run only while the controller is powered. The first command after
    // power-on also reports how many card clocks have passed since then; 1 ms at 400 kHz gives
    // 400.
    if(card_ && (power_ & 3u) == 3u) {
        const uint64_t hz = card_clock_hz();
        if(first_command_) {
            first_command_ = false;
            card_->check_power_up_clocks((now_ns() - power_on_ns_) * hz / 1'000'000'000ull, clkcr_);
        }
        card_->check_clock(hz, clkcr_);
    }
    // A new command replaces one that is still in flight.
    if(cmd_event_) cancel(cmd_event_);
    sta_ |= SDMMC_STA_CPSMACT;
    // CMDSTOP aborts the data path at once, before the stop command's own timing starts.
    if(cmdr & SDMMC_CMDR_CMDSTOP) abort_data();
    data_armed_ = (cmdr & SDMMC_CMDR_CMDTRANS) != 0;
    uint32_t wait = cmdr & SDMMC_CMDR_WAITRESP;
    // A command takes 48 + 8 clocks, plus 48 for a short response or 136 for a long one. A
    // short-response command therefore takes 104 clocks.
    uint64_t clocks = 48 + 8 + (wait == SDMMC_CMDR_WAITRESP_LONG ? 136 : wait ? 48 : 0);
    cmd_event_ = schedule_in(clocks_ns(clocks), [this, cmdr] {
        cmd_event_ = 0;
        finish_command(cmdr);
    });
}

void SdmmcModel::finish_command(uint32_t cmdr) {
    sta_ &= ~SDMMC_STA_CPSMACT;
    uint8_t index = cmdr & SDMMC_CMDR_CMDINDEX;
    uint32_t wait = cmdr & SDMMC_CMDR_WAITRESP;
    bool powered = (power_ & SDMMC_POWER_PWRCTRL) == SDMMC_POWER_PWRCTRL;
    CardResponse r;
    // Without a card or power, r stays default-constructed.
    if(card_ && powered) r = card_->command(index, arg_);
    // Commands that want no response complete with CMDSENT, whatever the card did.
    if(wait == 0) {
        set_flags(SDMMC_STA_CMDSENT);
    } else if(!r.answered) {
        set_flags(SDMMC_STA_CTIMEOUT);
        data_armed_ = false;
        return;
    } else {
        respcmd_ = r.index;
        std::copy(std::begin(r.words), std::end(r.words), resp_);
        // Short responses clear the upper words so that stale long-response data is not read back.
        if(!r.long_response) resp_[1] = resp_[2] = resp_[3] = 0;
        set_flags(SDMMC_STA_CMDREND);
    }
    if(data_armed_) {
        data_armed_ = false;
        start_data();
    }
}

void SdmmcModel::start_data() {
    // DBLOCKSIZE holds a power of two: a field of 9 gives 512 bytes. Count covers whole blocks
    // only, so a length of 1000 with 512-byte blocks moves one block.
    uint32_t block_size = 1u << ((dctrl_ & SDMMC_DCTRL_DBLOCKSIZE) >> SDMMC_DCTRL_DBLOCKSIZE_Pos);
    bool to_host = (dctrl_ & SDMMC_DCTRL_DTDIR) != 0;
    uint32_t count = block_size ? dlen_ / block_size : 0;
    dcount_ = dlen_;
    sta_ |= SDMMC_STA_DPSMACT;
    if(data_event_) cancel(data_event_);
    data_event_ = 0;
    uint64_t timeout_ns = clocks_ns(dtimer_);
    // A direction or pending-data mismatch with the card, no card, or a length under one block
    // ends in a data timeout after DTIMER card clocks.
    if(!card_ || !card_->data_pending() || card_->data_to_host() != to_host || count == 0) {
        data_event_ = schedule_in(timeout_ns, [this] {
            data_event_ = 0;
            sta_ &= ~SDMMC_STA_DPSMACT;
            set_flags(SDMMC_STA_DTIMEOUT);
        });
        return;
    }
    // A 512-byte block read over a 4-bit bus takes 512 * 8 / 4 + 16 + 2 = 1042 clocks, and a write
    // adds 400 to that.
    uint64_t block_clocks = uint64_t(block_size) * 8 / bus_width() + 16 + 2 + (to_host ? 0 : kWriteBusyClocks);
    if(!(idmactrl_ & SDMMC_IDMACTRL_IDMAEN)) {
        // Register reads through the FIFO: the bytes come with the card; the host drains them.
        pending_.assign(size_t(block_size) * count, 0);
        uint32_t done = 0;
        DataFault fault = card_->read_data(pending_.data(), block_size, count, &done);
        pending_pos_ = 0;
        // Any card fault on this path, a CRC error or stall included, ends as a data timeout with
        // nothing delivered.
        if(fault != DataFault::None) {
            pending_.clear();
            data_event_ = schedule_in(timeout_ns, [this] {
                data_event_ = 0;
                sta_ &= ~SDMMC_STA_DPSMACT;
                set_flags(SDMMC_STA_DTIMEOUT);
            });
            return;
        }
        data_event_ = schedule_in(clocks_ns(kReadLatencyClocks + block_clocks * count), [this] {
            data_event_ = 0;
            refill_fifo();
        });
        return;
    }
    // The copies below are skipped when this gives a null pointer, but the card still takes part
    // in the transfer.
    uint8_t* host = dma_host_pointer(idmabase_);
    std::vector<uint8_t> bytes(size_t(block_size) * count);
    uint32_t done = 0;
    DataFault fault;
    if(to_host) {
        fault = card_->read_data(bytes.data(), block_size, count, &done);
    } else {
        if(host) std::memcpy(bytes.data(), host, bytes.size());
        fault = card_->write_data(bytes.data(), block_size, count, &done);
    }
    // The end time counts only the blocks the card finished. A CRC fault adds one more block's
    // time, a timeout adds DTIMER, and a stall schedules nothing, leaving DPSMACT set until an
    // abort.
    uint64_t at = clocks_ns(kReadLatencyClocks + block_clocks * done);
    uint32_t flag = SDMMC_STA_DATAEND | SDMMC_STA_DBCKEND;
    switch(fault) {
    case DataFault::None:
        break;
    case DataFault::Crc:
        at += clocks_ns(block_clocks);
        flag = SDMMC_STA_DCRCFAIL;
        break;
    case DataFault::Timeout:
        at += timeout_ns;
        flag = SDMMC_STA_DTIMEOUT;
        break;
    case DataFault::Stall:
        return; // the data path stays active and no flag ever comes
    }
    // Read data reaches host memory only when the event fires, so the driver cannot see it before
    // the flag. dcount_ then holds the bytes left: 8 blocks of 512 with 3 done leaves 2560.
    data_event_ = schedule_in(at, [this, host, to_host, bytes = std::move(bytes), done, block_size, flag] {
        data_event_ = 0;
        if(to_host && host) std::memcpy(host, bytes.data(), size_t(done) * block_size);
        dcount_ = dlen_ - done * block_size;
        sta_ &= ~SDMMC_STA_DPSMACT;
        // Only a clean finish tells the card that its data phase is over.
        if(flag & SDMMC_STA_DATAEND) card_->data_phase_done();
        set_flags(flag);
    });
}

void SdmmcModel::refill_fifo() {
    // Packs bytes little-endian, first byte lowest, up to 16 words. A final partial word is filled
    // with zeros.
    while(fifo_.size() < 16 && pending_pos_ < pending_.size()) {
        uint32_t word = 0;
        for(unsigned i = 0; i < 4 && pending_pos_ < pending_.size(); ++i) word |= uint32_t(pending_[pending_pos_++]) << (8 * i);
        fifo_.push_back(word);
    }
    // Once the last pending byte enters the FIFO the transfer counts as ended, even though words
    // may still be waiting in the FIFO.
    if(!pending_.empty() && pending_pos_ >= pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
        dcount_ = 0;
        sta_ &= ~SDMMC_STA_DPSMACT;
        if(card_) card_->data_phase_done();
        set_flags(SDMMC_STA_DATAEND | SDMMC_STA_DBCKEND);
    } else {
        update_irq();
    }
}

void SdmmcModel::abort_data() {
    // DABORT is raised only if a transfer was active. Words already in the FIFO stay there.
    bool active = (sta_ & SDMMC_STA_DPSMACT) != 0;
    if(data_event_) cancel(data_event_);
    data_event_ = 0;
    pending_.clear();
    pending_pos_ = 0;
    sta_ &= ~SDMMC_STA_DPSMACT;
    if(active) sta_ |= SDMMC_STA_DABORT;
}

} // namespace sim
