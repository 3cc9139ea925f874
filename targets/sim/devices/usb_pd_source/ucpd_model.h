#pragma once
// The UCPD1 controller in sink mode: Type-C voltage states and their event detectors, the BMC receiver
// with ordered-set filtering, the transmitter (messages and hard resets), the DMA request lines of its
// data registers and its interrupt line. Messages cross the cable whole; the far end is a PdPartner.
#include "peripheral.h"
#include "usb_pd_source_model.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace sim {

class UcpdModel : public Peripheral, public PdLine {
public:
    explicit UcpdModel(PdSourceEnv env) : env_(std::move(env)) {}
    void connect(PdPartner* partner) { partner_ = partner; }

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    // DMA request lines: the GPDMA channel serving them reads RXDR / writes TXDR through read()/write()
    // and returns whether it did (a channel not armed leaves the byte where it is).
    std::function<bool()> on_rx_dma_request;
    std::function<bool()> on_tx_dma_request;
    // Interrupt line level: any enabled flag set.
    std::function<void(bool)> on_irq;

    // The controller is on with its CC terminations: the dead-battery pull-downs may go.
    bool terminations_on() const;

    // ---- the cable side (PdLine) ----
    void pd_set_cc(uint8_t cc1, uint8_t cc2) override;
    void pd_deliver(const PdBytes& message) override;
    void pd_deliver_hard_reset() override;

    // Fault hook: the next received message arrives with a CRC error.
    bool corrupt_next_rx = false;

    static constexpr uint64_t kByteNs = 33'333; // 10 bits at 300 kbit/s
    static constexpr uint64_t kFrameOverheadNs = 200'000;

private:
    bool enabled() const;
    uint32_t vstate(unsigned line) const;
    void set_flags(uint32_t flags);
    void update_irq();
    void detector_check(unsigned line);
    void start_transmit();
    void receive_now(const PdBytes& message);
    uint64_t later(uint64_t delay, std::function<void()> fn) { return env_.schedule_in(delay, std::move(fn)); }

    PdSourceEnv env_;
    PdPartner* partner_ = nullptr;
    uint32_t cfgr1_ = 0, cfgr2_ = 0, cfgr3_ = 0, cr_ = 0, imr_ = 0, sr_ = 0;
    uint32_t tx_ordset_ = 0, tx_paysz_ = 0, rx_ordset_ = 0, rx_paysz_ = 0;
    uint8_t cc_[2] = {};          // what the partner presents
    uint8_t cc_reported_[2] = {}; // state at the last Type-C event of each line
    PdBytes tx_;
    std::deque<uint8_t> rx_;
    bool irq_level_ = false;
    uint64_t generation_ = 0; // invalidates scheduled wire events across resets
    uint64_t rx_wire_free_ns_ = 0; // when the last message on its way to the receiver has arrived
};

} // namespace sim
