// The image's PD sink engine talking to the source model over a cable of queued events: the sink's
// interrupt-side GoodCRC and its event-loop side are played as the firmware plays them.
#include "usb_pd_source_model.h"

#include "power_usb_pd_sink.h"
#include "test_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Virtual time is counted in nanoseconds; these scale the durations given to the manual clock.
constexpr uint64_t kMs = 1'000'000ULL;
constexpr uint64_t kSecond = 1000 * kMs;
// Every delivery in either direction is queued this far past now, so a message and the GoodCRC
// that answers it cost two wire delays in all.
constexpr uint64_t kWireNs = 200'000; // one message on the wire

// Plays both ends of the line over the manual clock. The sink engine's ops (kOps) queue what the
// sink sends to the source model. The model's PdLine calls queue what it sends to the sink.
// Nothing on one side runs inside a call from the other.
class Cable : public sim::PdLine {
public:
    Cable() : source(env(), {}) {}

    // The model is rebuilt with the new config and connected before pd_sink_init. attach() comes
    // last, so the CC levels it sets are stored, and they are forwarded to a sink whose ops are
    // already set.
    void start(sim::PdSourceConfig config) {
        source = sim::UsbPdSourceModel(env(), std::move(config));
        source.connect(this);
        pd_sink_init(&sink, &kOps, this);
        source.attach();
        // The firmware starts PD later than the attachment: it sees the line as it is and hard-resets.
        at(now + 10 * kMs, [this] { pd_sink_reset_source(&sink, cc[0], cc[1]); });
    }
    void run_for(uint64_t ns) { clock.run_for(ns); }
    uint64_t at(uint64_t t, std::function<void()> fn) { return clock.at(t, std::move(fn)); }
    void cancel(uint64_t id) { clock.cancel(id); }

    // ---- sink side of the line ----
    void pd_set_cc(uint8_t cc1, uint8_t cc2) override {
        // The levels are kept even when they are not forwarded, because the delayed reset in
        // start() reads them. Forwarding is queued at the current time rather than called
        // directly.
        cc[0] = cc1, cc[1] = cc2;
        if(sink.ops) at(now, [this, cc1, cc2] { pd_sink_cc_state(&sink, cc1, cc2); });
    }
    void pd_deliver(const sim::PdBytes& m) override {
        // Mirrors the firmware's interrupt side: GoodCRC goes out first, and the message reaches
        // the sink's event loop afterwards.
        at(now + kWireNs, [this, m] {
            // While the sink has its receiver switched off through kOps, incoming messages are
            // lost and get no GoodCRC.
            if(!receiver_on) return;
            // pd_is_ack_required may update the revision; the result is written back so later sink
            // headers use it.
            uint8_t rev = sink.src_rev_id;
            if(pd_is_ack_required(m.data(), (uint8_t)m.size(), PdOrdSetSOP0, &rev)) {
                sink.src_rev_id = rev;
                uint8_t ack[PD_MESSAGE_MAX];
                // The MessageID sits in bits 9..11 of the little-endian header. For example, bytes
                // 0x00, 0x06 form 0x0600, and 0x0600 >> 9 & 7 = 3, which the GoodCRC echoes.
                const uint16_t id = (uint16_t)((m[1] << 8 | m[0]) >> 9 & 7);
                const uint8_t n = pd_message_build(ack, pd_header_sink(PdMsgGoodCrc, (uint8_t)id, rev, 0), nullptr, 0);
                // The ack is queued to the source before pd_sink_rx runs, so it is on the wire
                // ahead of any reply the sink builds.
                to_source(sim::PdBytes(ack, ack + n));
            }
            // The sink sees every message that was received, whether or not it needed an ack.
            pd_sink_rx(&sink, PdOrdSetSOP0, m.data(), (uint8_t)m.size());
        });
    }
    void pd_deliver_hard_reset() override {
        // Hard resets also travel one wire delay.
        at(now + kWireNs, [this] { pd_sink_hard_reset_received(&sink); });
    }
    void to_source(sim::PdBytes m) {
        // Every sink transmission, GoodCRCs included, reaches the model one wire delay later.
        at(now + kWireNs, [this, m] { source.on_message(m); });
    }

    // Callbacks recover the Cable from the context pointer that start() hands to pd_sink_init.
    static const PdSinkOps kOps;
    sim::PdSourceEnv env() { return clock.env(); }

    sim::test::ManualClock clock;
    // A reference, so `now` always reads the clock's current time.
    uint64_t& now = clock.now;
    // Built with an empty config by the constructor; start() replaces it.
    sim::UsbPdSourceModel source;
    PdSink sink{};
    uint8_t cc[2] = {};
    bool receiver_on = false;
    // Clock event id of the pending keep-alive; 0 means none is pending.
    uint64_t keep_alive = 0;
    // When false, the arm op schedules nothing, so a contract that needs refreshing is left to
    // lapse.
    bool keep_alive_enabled = true;
    // Every (mV, mA) pair the sink reports, in order.
    std::vector<std::pair<uint32_t, uint32_t>> reports;
};

Cable& cable(void* c) {
    return *static_cast<Cable*>(c);
}

// The entries are positional. The Cable acts only on these: sending a message, sending a hard
// reset, switching the receiver off and on, recording reported power, and arming or stopping the
// keep-alive. The other entries do nothing.
const PdSinkOps Cable::kOps = {
    [](void* c, const uint8_t* data, uint8_t size) { cable(c).to_source(sim::PdBytes(data, data + size)); },
    [](void* c) {
        Cable& k = cable(c);
        k.at(k.now + kWireNs, [&k] { k.source.on_hard_reset(); });
    },
    [](void*, uint8_t) {},
    [](void* c) { cable(c).receiver_on = false; },
    [](void* c) { cable(c).receiver_on = true; },
    [](void*) {},
    [](void*) {},
    [](void* c, uint32_t mv, uint32_t ma) { cable(c).reports.emplace_back(mv, ma); },
    [](void* c) {
        Cable& k = cable(c);
        // Re-arming cancels the pending timer first, so at most one keep-alive is queued.
        if(k.keep_alive) k.cancel(k.keep_alive);
        k.keep_alive = 0;
        if(!k.keep_alive_enabled) return;
        // Fires 10 s after arming. The id is cleared before pd_sink_keep_alive, because that call
        // may arm the timer again through this same op.
        k.keep_alive = k.at(k.now + 10 * kSecond, [&k] {
            k.keep_alive = 0;
            pd_sink_keep_alive(&k.sink);
        });
    },
    [](void* c) {
        Cable& k = cable(c);
        // Stopping cancels any pending keep-alive and forgets its id.
        if(k.keep_alive) k.cancel(k.keep_alive);
        k.keep_alive = 0;
    },
};

using sim::pd_fixed_pdo;
using sim::pd_pps_pdo;

// The Type-C level defaults to 3. Tests pass 2 to see a lower 5 V current.
sim::PdSourceConfig source(std::vector<uint32_t> pdos, uint8_t level = 3) {
    sim::PdSourceConfig c;
    c.pdos = std::move(pdos);
    c.typec_level = level;
    c.cc_line = 2;
    return c;
}

TEST(UsbPdSourceModel, FixedNineVoltsAfterTheFirstContract) {
    Cable k;
    k.start(source({pd_fixed_pdo(5000, 3000), pd_fixed_pdo(9000, 3000), pd_fixed_pdo(15000, 3000),
                    pd_pps_pdo(3300, 11000, 3000)}));
    k.run_for(1 * kSecond);
    // The single hard reset the source received is the one the sink sends 10 ms after start.
    EXPECT_EQ(k.source.hard_resets_received(), 1u);
    // After that reset, the first contract is on the 5 V object at position 1.
    EXPECT_EQ(k.source.contract_position(), 1);
    ASSERT_FALSE(k.reports.empty());
    EXPECT_EQ(k.reports.back(), std::make_pair(5000u, 3000u));
    pd_sink_request(&k.sink, 9000, 0);
    k.run_for(1 * kSecond);
    // The 9 V request selects the second fixed object.
    EXPECT_EQ(k.source.contract_position(), 2);
    EXPECT_EQ(k.source.vbus_mv(), 9000u);
    EXPECT_EQ(k.reports.back(), std::make_pair(9000u, 3000u));
}

TEST(UsbPdSourceModel, PpsContractLivesOnKeepAlives) {
    Cable k;
    // There is no fixed 9 V object here, so the 9 V request in this test can only be met by the
    // PPS range.
    k.start(source({pd_fixed_pdo(5000, 3000), pd_pps_pdo(3300, 11000, 3000)}));
    k.run_for(1 * kSecond);
    pd_sink_request(&k.sink, 9000, 0);
    k.run_for(1 * kSecond);
    EXPECT_EQ(k.source.vbus_mv(), 9000u);
    const size_t reports = k.reports.size();
    const unsigned requests = k.source.requests();
    k.run_for(60 * kSecond);
    EXPECT_EQ(k.source.hard_resets_sent(), 0u);
    // 60 s with a keep-alive every 10 s gives 6 more requests. None of them adds a report, and
    // none triggers a hard reset.
    EXPECT_EQ(k.source.requests(), requests + 6);
    EXPECT_EQ(k.reports.size(), reports);
    EXPECT_EQ(k.source.vbus_mv(), 9000u);
}

TEST(UsbPdSourceModel, UnrefreshedPpsContractIsHardReset) {
    Cable k;
    // With keep-alives disabled, the PPS contract is never refreshed during the 16 s run.
    k.keep_alive_enabled = false;
    k.start(source({pd_fixed_pdo(5000, 3000), pd_pps_pdo(3300, 11000, 3000)}));
    k.run_for(1 * kSecond);
    pd_sink_request(&k.sink, 9000, 0);
    k.run_for(16 * kSecond);
    EXPECT_EQ(k.source.hard_resets_sent(), 1u);
    EXPECT_EQ(k.source.vbus_mv(), 5000u); // renegotiated at 5 V after the reset
    EXPECT_EQ(k.reports.back(), std::make_pair(5000u, 3000u));
}

TEST(UsbPdSourceModel, RepeatedHardResetsEndInPassiveMode) {
    Cable k;
    sim::PdSourceConfig c = source({pd_fixed_pdo(5000, 3000), pd_fixed_pdo(9000, 2000)}, 2);
    // The source answers requests with hard resets. After three of them, the sink stays on Type-C
    // current and keeps its receiver off.
    c.hard_resets_on_request = 100;
    k.start(c);
    k.run_for(5 * kSecond);
    EXPECT_EQ(k.source.hard_resets_sent(), 3u);
    // At Type-C level 2, the 5 V report is 1500 mA.
    EXPECT_EQ(k.reports.back(), std::make_pair(5000u, 1500u));
    EXPECT_FALSE(k.receiver_on);
}

TEST(UsbPdSourceModel, SinkCapabilitiesOnRequestAndDetach) {
    Cable k;
    sim::PdSourceConfig c = source({pd_fixed_pdo(5000, 3000)});
    c.ask_sink_caps = true;
    k.start(c);
    k.run_for(1 * kSecond);
    // The sink's capability objects are compared exactly as the source received them.
    EXPECT_EQ(k.source.sink_caps(), (std::vector<uint32_t>{0x0401912C, 0x0402D12C}));
    k.source.detach();
    k.run_for(1 * kSecond);
    // After detach, the last report falls to 500 mA and VBUS reads 0.
    EXPECT_EQ(k.reports.back(), std::make_pair(5000u, 500u));
    EXPECT_EQ(k.source.vbus_mv(), 0u);
}

} // namespace
