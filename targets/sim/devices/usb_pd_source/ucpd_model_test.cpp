// UCPD1 driven register by register as the sink firmware drives it, with the source model on the cable
// and a DMA stand-in that serves the controller's request lines.
#include "ucpd_model.h"

#include "regs/ucpd.h"
#include "test_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMs = 1'000'000ULL;

class UcpdModelTest : public ::testing::Test {
protected:
    UcpdModelTest() : ucpd(clock.env()), source(clock.env(), config()) {
        ucpd.connect(&source);
        source.connect(&ucpd);
        ucpd.on_rx_dma_request = [this] {
            rx.push_back((uint8_t)reg(0x30));
            return true;
        };
        ucpd.on_tx_dma_request = [this] {
            if(tx_pos >= tx.size()) return false;
            ucpd.write(0x24, tx[tx_pos++], 4);
            return true;
        };
        ucpd.on_irq = [this](bool level) { irq = level; };
    }
    static sim::PdSourceConfig config() {
        sim::PdSourceConfig c;
        c.pdos = {sim::pd_fixed_pdo(5000, 3000), sim::pd_fixed_pdo(9000, 3000)};
        c.typec_level = 2;
        c.cc_line = 2;
        return c;
    }
    uint32_t reg(uint32_t offset) { return ucpd.read(offset, 4); }
    void set(uint32_t offset, uint32_t value) { ucpd.write(offset, value, 4); }
    void enable() {
        set(0x00, UCPD_CFGR1_UCPDEN | 0x9UL << UCPD_CFGR1_RXORDSETEN_Pos | UCPD_CFGR1_RXDMAEN | UCPD_CFGR1_TXDMAEN);
        set(0x0C, UCPD_CR_ANAMODE | 1UL << UCPD_CR_ANASUBMODE_Pos | UCPD_CR_CCENABLE);
    }
    void send(std::vector<uint8_t> message) {
        tx = std::move(message);
        tx_pos = 0;
        set(0x1C, UCPD_TX_ORDSET_SOP);
        set(0x20, (uint32_t)tx.size());
        set(0x0C, reg(0x0C) | UCPD_CR_TXSEND);
    }

    sim::test::ManualClock clock;
    sim::UcpdModel ucpd;
    sim::UsbPdSourceModel source;
    std::vector<uint8_t> rx, tx;
    size_t tx_pos = 0;
    bool irq = false;
};

// A detached port has nothing to report when its comparators come on (a driver waiting for that
// event without a bound would hang); a partner plugged in later is reported.
TEST_F(UcpdModelTest, EnablingADetachedPortReportsNothingThenAttachOnCc2) {
    enable();
    EXPECT_EQ(reg(0x14) & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2), 0u);
    set(0x10, UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2);
    EXPECT_FALSE(irq);
    source.attach();
    EXPECT_TRUE(irq);
    const uint32_t sr = reg(0x14);
    EXPECT_EQ(sr & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2), UCPD_SR_TYPECEVT2);
    EXPECT_EQ((sr & UCPD_SR_TYPEC_VSTATE_CC1) >> UCPD_SR_TYPEC_VSTATE_CC1_Pos, 0u);
    EXPECT_EQ((sr & UCPD_SR_TYPEC_VSTATE_CC2) >> UCPD_SR_TYPEC_VSTATE_CC2_Pos, 2u);
    set(0x18, UCPD_SR_TYPECEVT2);
    EXPECT_FALSE(irq);
    // A disabled detector stays quiet; turned on again it reports what changed meanwhile.
    set(0x0C, reg(0x0C) | UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
    source.detach();
    EXPECT_EQ(reg(0x14) & UCPD_SR_TYPECEVT2, 0u);
    set(0x0C, reg(0x0C) & ~(UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS));
    EXPECT_EQ(reg(0x14) & UCPD_SR_TYPECEVT2, UCPD_SR_TYPECEVT2);
}

TEST_F(UcpdModelTest, EnablingWithAPartnerReportsItsLine) {
    source.attach();
    enable();
    EXPECT_EQ(reg(0x14) & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2), UCPD_SR_TYPECEVT2);
}

TEST_F(UcpdModelTest, ReceivesCapabilitiesOnTheSelectedLineOnly) {
    enable();
    source.attach();
    set(0x0C, reg(0x0C) | UCPD_CR_PHYRXEN); // listening on CC1: nothing arrives
    clock.run_for(200 * kMs);
    EXPECT_TRUE(rx.empty());
    set(0x0C, reg(0x0C) | UCPD_CR_PHYCCSEL);
    clock.run_for(200 * kMs);
    ASSERT_EQ(rx.size(), 10u);
    EXPECT_EQ(reg(0x2C), 10u);
    EXPECT_EQ(reg(0x28) & UCPD_RX_ORDSETR_RXORDSET, 0u);
    EXPECT_TRUE(reg(0x14) & UCPD_SR_RXMSGEND);
    EXPECT_TRUE(reg(0x14) & UCPD_SR_RXORDDET);
    EXPECT_EQ(rx, source.trace().back().bytes);
}

TEST_F(UcpdModelTest, TransmitsThroughDmaAndSendsHardResets) {
    enable();
    source.attach();
    set(0x0C, reg(0x0C) | UCPD_CR_PHYRXEN | UCPD_CR_PHYCCSEL);
    clock.run_for(200 * kMs);
    ASSERT_EQ(rx.size(), 10u);
    send({0x41, 0x00}); // GoodCRC, MessageID 0
    EXPECT_EQ(reg(0x14) & UCPD_SR_TXMSGSENT, 0u);
    clock.run_for(1 * kMs);
    EXPECT_TRUE(reg(0x14) & UCPD_SR_TXMSGSENT);
    EXPECT_EQ(source.trace().back().what, "GoodCRC");
    EXPECT_FALSE(source.trace().back().from_source);
    set(0x0C, reg(0x0C) | UCPD_CR_TXHRST);
    clock.run_for(1 * kMs);
    EXPECT_TRUE(reg(0x14) & UCPD_SR_HRSTSENT);
    EXPECT_EQ(source.hard_resets_received(), 1u);
    // A DMA that runs dry aborts the message.
    tx = {0x41};
    tx_pos = 0;
    set(0x20, 2);
    set(0x0C, reg(0x0C) | UCPD_CR_TXSEND);
    EXPECT_TRUE(reg(0x14) & UCPD_SR_TXUND);
}

} // namespace
