#pragma once
// U(S)ART in FIFO mode: an 8-byte transmit FIFO drained at the programmed baud rate onto the line,
// an 8-byte receive FIFO with its not-empty interrupt, framing/noise/parity/overrun flags, the baud
// rate from BRR, PRESC and OVER8 on the kernel clock, and auto-baud detection on the first frame.
#include "peripheral.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace sim {

// What a UART receiving at `rx_baud` reads from one 8N1 frame sent at `tx_baud`: the line is sampled in
// the middle of each receive bit period from the falling start edge. Rates within 3 % read the byte as
// sent. Empty when the receiver sees no start bit; `stop_ok` tells whether the stop bit read high.
struct UartLineRead {
    uint8_t byte = 0;
    bool stop_ok = true;
};
std::optional<UartLineRead> uart_line_read(uint8_t byte, uint32_t tx_baud, uint32_t rx_baud);

class UsartModel : public Peripheral {
public:
    static constexpr size_t kFifoDepth = 8;
    enum RxFault : uint32_t { RxOk = 0, RxNoise = 1, RxFraming = 2, RxParity = 4 };

    UsartModel(std::string name, int irq, std::function<uint64_t()> kernel_clock_hz)
        : name_(std::move(name)), irq_(irq), kernel_clock_hz_(std::move(kernel_clock_hz)) {}

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    // Line side. A byte leaves the transmit shifter (at the end of its frame) with the port's rate.
    std::function<void(uint8_t byte, uint32_t baud)> on_tx;
    // A byte arrives now, sent at `baud`. A rate more than 3 % off the port's rate is read as the
    // receiver samples it (uart_line_read): a garbled byte, with a framing error when the stop bit reads
    // low, or nothing. Armed auto-baud measures the frame instead.
    void receive(uint8_t byte, uint32_t baud, uint32_t faults = RxOk);

    uint32_t baud_rate() const; // what BRR/PRESC/OVER8 give on the current kernel clock; 0 when not set
    bool enabled() const { return cr1_ & 1u; }
    const std::string& name() const { return name_; }
    int irq() const { return irq_; }

private:
    uint32_t isr() const;
    void start_shifter();
    uint64_t frame_ns(uint32_t baud) const;
    void update_irq();

    std::string name_;
    int irq_;
    std::function<uint64_t()> kernel_clock_hz_;
    uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, presc_ = 0;
    uint32_t flags_ = 0; // PE, FE, NE, ORE, IDLE, ABRE, ABRF (sticky)
    std::deque<uint8_t> tx_fifo_, rx_fifo_;
    bool shifting_ = false;
    uint64_t generation_ = 0;
};

} // namespace sim
