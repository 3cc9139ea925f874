// The sink's protocol engine against a recording controller: what goes on the wire and what the power
// service hears, for the sources a user plugs in.
#include "power_usb_pd_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One transmitted message as the recorder decodes it: the header fields, then the data objects in
// wire order.
struct Sent {
    PdHeader header;
    std::vector<uint32_t> objects;
};

// State gathered by the fake controller. Each callback in kOps appends or counts here, and the
// tests assert on it after driving the sink.
struct Recorder {
    std::vector<Sent> sent;
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    std::vector<std::string> phy; // attach/detach/hard reset/receiver in order
    int keep_alive_starts = 0;
    int keep_alive_stops = 0;
    // The caps_lock calls minus the caps_unlock calls; a nonzero value means the capability table
    // is held.
    int locked = 0;
};

// Turns the opaque context the sink passes back into the Recorder that was given to pd_sink_init.
Recorder& rec(void* context) {
    return *static_cast<Recorder*>(context);
}

// The initializer is positional, so the callbacks must follow the member order of PdSinkOps:
// transmit, hard reset, attach, detach, receiver on, lock, unlock, report, keep-alive start and
// keep-alive stop. Each callback only records, so the sink's calls can be checked in order.
const PdSinkOps kOps = {
    [](void* c, const uint8_t* data, uint8_t size) {
        // A transmit while the lock is held fails here, so every test also checks that the sink
        // releases the capability table before it sends.
        EXPECT_EQ(rec(c).locked, 0) << "transmit under the capability lock";
        Sent s;
        // The header is the first two bytes, low byte first.
        s.header = pd_header_decode((uint16_t)(data[0] | data[1] << 8));
        // The size must match the object count: a Request with one object is 2 + 4 = 6 bytes.
        EXPECT_EQ(size, 2 + 4 * s.header.object_count);
        for(int i = 0; i < s.header.object_count; i++) {
            const uint8_t* o = data + 2 + 4 * i;
            // Objects are 32-bit little-endian. The top byte is cast to uint32_t so the shift by
            // 24 stays unsigned.
            s.objects.push_back((uint32_t)o[0] | o[1] << 8 | o[2] << 16 | (uint32_t)o[3] << 24);
        }
        rec(c).sent.push_back(s);
    },
    [](void* c) { rec(c).phy.push_back("hard reset"); },
    [](void* c, uint8_t line) { rec(c).phy.push_back("attach " + std::to_string(line)); },
    [](void* c) { rec(c).phy.push_back("detach"); },
    [](void* c) { rec(c).phy.push_back("rx on"); },
    [](void* c) { rec(c).locked++; },
    [](void* c) { rec(c).locked--; },
    [](void* c, uint32_t mv, uint32_t ma) { rec(c).reports.emplace_back(mv, ma); },
    [](void* c) { rec(c).keep_alive_starts++; },
    [](void* c) { rec(c).keep_alive_stops++; },
};

// A fixed supply object: the voltage in 50 mV units from bit 10, and the current field as given in
// the low bits. fixed_pdo(9000, 300) puts 180 from bit 10 plus 300, which the sink reads as 3000
// mA.
uint32_t fixed_pdo(uint32_t mv, uint32_t current_field) {
    return (mv / 50) << 10 | current_field;
}
// A PPS object: the top two bits set, maximum and minimum voltage in 100 mV units, current in 50
// mA units. pps_pdo(3300, 11000, 3000) gives 110 from bit 17, 33 from bit 8, and 60.
uint32_t pps_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return 3U << 30 | (max_mv / 100) << 17 | (min_mv / 100) << 8 | (ma / 50);
}
// A battery object: 1 in the top two bits, voltages in 50 mV units and power in 250 mW units. The
// sink leaves such objects out of its table.
uint32_t battery_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t mw) {
    return 1U << 30 | (max_mv / 50) << 20 | (min_mv / 50) << 10 | (mw / 250);
}

// Each test gets a fresh sink bound to kOps and its own Recorder. Its messages are built as a
// revision 3.0 source in the DFP role.
class PdSinkTest : public ::testing::Test {
protected:
    void SetUp() override { pd_sink_init(&sink, &kOps, &r); }

    // Encodes into a PD_MESSAGE_MAX buffer, then shrinks it to the length pd_message_build
    // returns. Each call takes the next msg_id, so the messages in one test carry 0, 1, 2 and so
    // on.
    std::vector<uint8_t> source_message(uint8_t type, std::vector<uint32_t> objects, bool extended = false) {
        const PdHeader h = {type, PdDataRoleDFP, PdRevision30, PdPowerRoleSrc, msg_id++, (uint8_t)objects.size(),
                            extended};
        std::vector<uint8_t> data(PD_MESSAGE_MAX);
        data.resize(pd_message_build(data.data(), pd_header_encode(&h), objects.data(), (uint8_t)objects.size()));
        return data;
    }
    void receive(uint8_t type, std::vector<uint32_t> objects = {}) {
        const std::vector<uint8_t> data = source_message(type, std::move(objects));
        // Delivered on SOP, the only ordered set the sink answers.
        pd_sink_rx(&sink, PdOrdSetSOP0, data.data(), (uint8_t)data.size());
    }
    void attach(uint8_t cc1 = PdCClineLevelNC, uint8_t cc2 = PdCClineLevel1500ma) {
        pd_sink_cc_state(&sink, cc1, cc2);
    }
    // Source_Capabilities, then Accept and PS_RDY for whatever the sink asked.
    void negotiate(std::vector<uint32_t> pdos) {
        receive(PdMsgSourceCaps, std::move(pdos));
        receive(PdMsgAccept);
        receive(PdMsgPsRdy);
    }
    // The most recent transmission; callers must first check that one exists.
    const Sent& last() { return r.sent.back(); }

    Recorder r;
    PdSink sink;
    uint8_t msg_id = 0;
};

TEST_F(PdSinkTest, MultiCapabilitySourceFirstFiveVoltsThenFixedNine) {
    attach();
    negotiate({fixed_pdo(5000, 300), fixed_pdo(9000, 300), fixed_pdo(15000, 300), pps_pdo(3300, 11000, 3000)});
    // Receiving the capabilities makes the sink request at once; the Accept and the PS_RDY draw no
    // reply.
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(last().header.type, PdMsgRequest);
    EXPECT_EQ(last().header.power_role, PdPowerRoleSnk);
    EXPECT_EQ(last().header.data_role, PdDataRoleUFP);
    // Object position 1 sits from bit 28, and the source's 300 current field fills both current
    // fields as 300 << 10 | 300.
    EXPECT_EQ(last().objects, std::vector<uint32_t>{1U << 28 | 3U << 24 | 300U << 10 | 300U});
    ASSERT_EQ(r.reports.size(), 2u); // passive current at attach, then the contract
    EXPECT_EQ(r.reports[1], std::make_pair(5000u, 3000u));
    PowerUsbPdCapability caps;
    pd_sink_get_capabilities(&sink, &caps);
    EXPECT_EQ(caps.cap_number, 4u);
    // The contract is held at position 1, the 5 V object.
    EXPECT_EQ(caps.cap_id_current, 1);

    // With current 0, the 9 V fixed object at position 2 is chosen, even though the PPS range also
    // covers 9 V.
    ASSERT_TRUE(pd_sink_request(&sink, 9000, 0));
    EXPECT_EQ(last().objects, std::vector<uint32_t>{2U << 28 | 3U << 24 | 300U << 10 | 300U});
    receive(PdMsgAccept);
    receive(PdMsgPsRdy);
    EXPECT_EQ(r.reports.back(), std::make_pair(9000u, 3000u));
    // A fixed contract starts no keep-alive.
    EXPECT_EQ(r.keep_alive_starts, 0);
}

TEST_F(PdSinkTest, PpsOnlyNineVoltsIsRefreshedWithoutNewReports) {
    attach();
    negotiate({fixed_pdo(5000, 300), pps_pdo(3300, 11000, 3000)});
    // Only the PPS range covers 9 V, so the request goes to position 2 and starts the keep-alive.
    ASSERT_TRUE(pd_sink_request(&sink, 9000, 0));
    // The voltage goes in 20 mV units from bit 9 and the current in 50 mA units: 9000 / 20 = 450
    // and 3000 / 50 = 60.
    const uint32_t pps_request = 2U << 28 | 3U << 24 | 450U << 9 | 60U;
    EXPECT_EQ(last().objects, std::vector<uint32_t>{pps_request});
    EXPECT_EQ(r.keep_alive_starts, 1);
    receive(PdMsgAccept);
    receive(PdMsgPsRdy);
    EXPECT_EQ(r.reports.back(), std::make_pair(9000u, 3000u));
    const size_t reports = r.reports.size();

    // Each keep-alive resends the same request and starts the timer again, so the start count
    // rises by one per round.
    for(int refresh = 1; refresh <= 3; refresh++) {
        pd_sink_keep_alive(&sink);
        EXPECT_EQ(last().objects, std::vector<uint32_t>{pps_request});
        EXPECT_EQ(r.keep_alive_starts, 1 + refresh);
        receive(PdMsgAccept);
        receive(PdMsgPsRdy);
    }
    // Renewing an unchanged contract reports nothing new to the power service.
    EXPECT_EQ(r.reports.size(), reports);
}

TEST_F(PdSinkTest, CapabilityParsing) {
    attach();
    // 5 A current field, a battery supply between fixed ones, a PPS beyond 3 A.
    receive(PdMsgSourceCaps, {fixed_pdo(5000, 500), battery_pdo(5000, 12000, 15000), fixed_pdo(9000, 200),
                              pps_pdo(5000, 21000, 5000)});
    PowerUsbPdCapability caps;
    pd_sink_get_capabilities(&sink, &caps);
    // The battery object at position 2 is skipped, leaving three entries that keep their source
    // positions 1, 3 and 4.
    ASSERT_EQ(caps.cap_number, 3u);
    EXPECT_TRUE(caps.cap[0].is_fixed);
    EXPECT_EQ(caps.cap[0].pdo_id, 1);
    EXPECT_EQ(caps.cap[0].voltage_min, 5000u);
    // The 500 field would mean 5 A; the table caps it at 3000 mA, as it also caps the 5 A PPS
    // range.
    EXPECT_EQ(caps.cap[0].current_max, 3000u);
    EXPECT_EQ(caps.cap[1].pdo_id, 3);
    EXPECT_EQ(caps.cap[1].voltage_max, 9000u);
    EXPECT_EQ(caps.cap[1].current_max, 2000u);
    EXPECT_FALSE(caps.cap[2].is_fixed);
    EXPECT_EQ(caps.cap[2].pdo_id, 4);
    EXPECT_EQ(caps.cap[2].voltage_min, 5000u);
    EXPECT_EQ(caps.cap[2].voltage_max, 21000u);
    EXPECT_EQ(caps.cap[2].current_max, 3000u);
    // The 9 V fixed supply (position 3) only has 2 A; 2.5 A at 9 V comes from the PPS range.
    ASSERT_TRUE(pd_sink_request(&sink, 9000, 2500));
    // Position 4, with 9000 / 20 = 450 and 2500 / 50 = 50.
    EXPECT_EQ(last().objects, std::vector<uint32_t>{4U << 28 | 3U << 24 | 450U << 9 | 50U});
    // No object reaches 25 V, so the request is refused and nothing is sent. The two messages are
    // the automatic 5 V request and the PPS request.
    EXPECT_FALSE(pd_sink_request(&sink, 25000, 0));
    EXPECT_EQ(r.sent.size(), 2u);
}

TEST_F(PdSinkTest, CcLinesDecideAttachment) {
    attach(PdCClineLevel3000ma, PdCClineLevelNC);
    EXPECT_EQ(r.phy, (std::vector<std::string>{"attach 1", "rx on"}));
    EXPECT_EQ(r.reports.back(), std::make_pair(5000u, 3000u));
    // A level on both lines counts as detached and reports 500 mA.
    pd_sink_cc_state(&sink, PdCClineLevel3000ma, PdCClineLevel3000ma);
    EXPECT_EQ(r.phy.back(), "detach");
    EXPECT_EQ(r.reports.back(), std::make_pair(5000u, 500u));
    pd_sink_cc_state(&sink, PdCClineLevelNC, PdCClineLevelNC); // still detached: nothing new
    EXPECT_EQ(r.reports.size(), 2u);
    // Attaching again with a 500 mA level leaves the PHY with its receiver switched on last.
    attach(PdCClineLevelNC, PdCClineLevelUsb500ma);
    EXPECT_EQ(r.phy.back(), "rx on");
    EXPECT_EQ(r.reports.back(), std::make_pair(5000u, 500u));
    // Detached, the sink takes no message.
    pd_sink_cc_state(&sink, PdCClineLevelNC, PdCClineLevelNC);
    receive(PdMsgSourceCaps, {fixed_pdo(5000, 300)});
    EXPECT_TRUE(r.sent.empty());
}

TEST_F(PdSinkTest, ResetSourceSendsHardResetOnlyWhenAttached) {
    // Detached, the PHY is only turned off; no hard reset is sent.
    pd_sink_reset_source(&sink, PdCClineLevelNC, PdCClineLevelNC);
    EXPECT_EQ(r.phy, std::vector<std::string>{"detach"});
    pd_sink_reset_source(&sink, PdCClineLevelNC, PdCClineLevel1500ma);
    // Attached, the order is detach, attach on the line found, hard reset, then receiver on.
    EXPECT_EQ(r.phy, (std::vector<std::string>{"detach", "attach 2", "hard reset", "rx on"}));
}

TEST_F(PdSinkTest, ThirdHardResetFallsBackToTypeCCurrent) {
    attach(PdCClineLevelNC, PdCClineLevel1500ma);
    negotiate({fixed_pdo(5000, 300), pps_pdo(3300, 11000, 3000)});
    ASSERT_TRUE(pd_sink_request(&sink, 9000, 0));
    const size_t reports = r.reports.size();
    const int stops = r.keep_alive_stops;
    // A hard reset stops the PPS keep-alive and drops the requested voltage back to 5 V.
    pd_sink_hard_reset_received(&sink);
    EXPECT_EQ(r.keep_alive_stops, stops + 1);
    EXPECT_EQ(sink.req_voltage, 5000u);
    negotiate({fixed_pdo(5000, 300), pps_pdo(3300, 11000, 3000)});
    // The second hard reset keeps the PHY attached and reports nothing.
    pd_sink_hard_reset_received(&sink);
    EXPECT_EQ(r.reports.size(), reports + 1); // only the renewed 5 V contract
    EXPECT_NE(r.phy.back(), "detach");
    pd_sink_hard_reset_received(&sink);
    EXPECT_EQ(r.phy.back(), "detach");
    EXPECT_EQ(r.reports.back(), std::make_pair(5000u, 1500u));
    PowerUsbPdCapability caps;
    pd_sink_get_capabilities(&sink, &caps);
    EXPECT_EQ(caps.cap_number, 0u);
    EXPECT_EQ(caps.passive_mode_current, 1500u);
    EXPECT_EQ(caps.cc_line, 2);
}

// An Accept answers the sink's last Request. Once that request no longer stands (the line changed, a
// hard reset, a new table without a 5 V object to ask for), a stray Accept must not record a contract:
// its position would name an object the source never agreed to, or none at all.
TEST_F(PdSinkTest, AcceptWithoutAStandingRequestRecordsNoContract) {
    struct Case {
        const char* name;
        std::function<void()> void_the_request;
    };
    // Each case ends the standing 15 V request in a different way before a stray Accept arrives.
    const Case cases[] = {
        {"detach and attach again",
         [this] {
             pd_sink_cc_state(&sink, PdCClineLevelNC, PdCClineLevelNC);
             attach();
         }},
        {"hard reset", [this] { pd_sink_hard_reset_received(&sink); }},
        {"new table without 5 V", [this] { receive(PdMsgSourceCaps, {fixed_pdo(9000, 300)}); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-initialising starts each case with a clean sink. The Recorder keeps collecting across
        // cases, but none of the checks read it.
        pd_sink_init(&sink, &kOps, &r);
        attach();
        negotiate({fixed_pdo(5000, 300), fixed_pdo(9000, 300), fixed_pdo(15000, 300)});
        // A request for position 3 is now outstanding.
        ASSERT_TRUE(pd_sink_request(&sink, 15000, 0));
        c.void_the_request();
        receive(PdMsgAccept);
        PowerUsbPdCapability caps;
        pd_sink_get_capabilities(&sink, &caps);
        // Position 0 means no contract has been recorded.
        EXPECT_EQ(caps.cap_id_current, 0);
    }
}

TEST_F(PdSinkTest, GetSinkCapIsAnsweredWithFiveAndNineVolts) {
    attach();
    receive(PdMsgGetSinkCap);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(last().header.type, PdMsgSinkCaps);
    EXPECT_EQ(last().header.revision, PdRevision30);
    // The two sink objects are fixed constants, and the reply carries the source's revision 3.0.
    EXPECT_EQ(last().objects, (std::vector<uint32_t>{0x0401912C, 0x0402D12C}));
}

TEST_F(PdSinkTest, UnsupportedMessagesGetNotSupportedOrRejectByRevision) {
    attach();
    receive(PdMsgPing);
    receive(PdMsgVendor, {0x12345678});
    const std::vector<uint8_t> ext = source_message(PdMsgGetSourceCapExtended, {0}, true);
    pd_sink_rx(&sink, PdOrdSetSOP0, ext.data(), (uint8_t)ext.size());
    // Lowering the stored source revision directly makes the sink answer as it would to a 2.0
    // source.
    sink.src_rev_id = PdRevision20;
    receive(PdMsgWait);
    // Ping, the vendor message and the extended request get Not_Supported. Under 2.0 the Wait gets
    // Reject instead, with a 2.0 header.
    ASSERT_EQ(r.sent.size(), 4u);
    EXPECT_EQ(r.sent[0].header.type, PdMsgNotSupported);
    EXPECT_EQ(r.sent[1].header.type, PdMsgNotSupported);
    EXPECT_EQ(r.sent[2].header.type, PdMsgNotSupported);
    EXPECT_EQ(r.sent[3].header.type, PdMsgReject);
    EXPECT_EQ(r.sent[3].header.revision, PdRevision20);
}

TEST_F(PdSinkTest, GoodCrcAdvancesMessageIdModuloEight) {
    attach();
    // Attach sends nothing, so the id starts at 0. Nine GoodCRCs advance it nine times modulo 8,
    // to 1, which the Sink_Capabilities reply then carries.
    for(int i = 0; i < 9; i++) receive(PdMsgGoodCrc);
    receive(PdMsgGetSinkCap);
    EXPECT_EQ(last().header.message_id, 1);
}

TEST_F(PdSinkTest, MalformedOrForeignMessagesAreIgnored) {
    attach();
    std::vector<uint8_t> caps = source_message(PdMsgSourceCaps, {fixed_pdo(5000, 300), fixed_pdo(9000, 300)});
    // Six bytes hold the header and one object while the header counts two, so the message is
    // dropped.
    pd_sink_rx(&sink, PdOrdSetSOP0, caps.data(), 6); // second object missing
    // One byte is shorter than a header.
    pd_sink_rx(&sink, PdOrdSetSOP0, caps.data(), 1);
    // A message on SOP' is not addressed to the sink.
    pd_sink_rx(&sink, PdOrdSetSOP1, caps.data(), (uint8_t)caps.size());
    // Bit 0 of the second byte is header bit 8, the power role; clearing it makes the sender a
    // sink.
    caps[1] &= ~0x01; // power role sink
    pd_sink_rx(&sink, PdOrdSetSOP0, caps.data(), (uint8_t)caps.size());
    EXPECT_TRUE(r.sent.empty());
    PowerUsbPdCapability got;
    pd_sink_get_capabilities(&sink, &got);
    EXPECT_EQ(got.cap_number, 0u);
}

TEST(PdProtocol, AcknowledgementRule) {
    struct Case {
        uint8_t type;
        uint8_t objects;
        uint8_t power_role;
        uint8_t ord_set;
        bool ack;
    };
    // Each case gives the type, object count, sender's power role, ordered set and expected
    // acknowledgement. Type 25 with no objects and type 13 with one object are expected to get
    // none, as are GoodCRC, a sink sender and SOP'.
    const Case cases[] = {
        {PdMsgGoodCrc, 0, PdPowerRoleSrc, PdOrdSetSOP0, false}, {PdMsgAccept, 0, PdPowerRoleSrc, PdOrdSetSOP0, true},
        {PdMsgGetRevision, 0, PdPowerRoleSrc, PdOrdSetSOP0, true}, {25, 0, PdPowerRoleSrc, PdOrdSetSOP0, false},
        {PdMsgSourceCaps, 2, PdPowerRoleSrc, PdOrdSetSOP0, true}, {PdMsgRevision, 1, PdPowerRoleSrc, PdOrdSetSOP0, true},
        {13, 1, PdPowerRoleSrc, PdOrdSetSOP0, false}, {PdMsgVendor, 1, PdPowerRoleSrc, PdOrdSetSOP0, true},
        {PdMsgAccept, 0, PdPowerRoleSnk, PdOrdSetSOP0, false}, {PdMsgAccept, 0, PdPowerRoleSrc, PdOrdSetSOP1, false},
    };
    for(const Case& c : cases) {
        const PdHeader h = {c.type, PdDataRoleDFP, PdRevision20, c.power_role, 3, c.objects, false};
        const uint16_t header = pd_header_encode(&h);
        const uint8_t data[2] = {(uint8_t)header, (uint8_t)(header >> 8)};
        // 0xFF marks the revision as unwritten; when an acknowledgement is required, it must then
        // hold the header's revision 2.0.
        uint8_t rev = 0xFF;
        EXPECT_EQ(pd_is_ack_required(data, 2, c.ord_set, &rev), c.ack) << "type " << (int)c.type;
        if(c.ack) {
            EXPECT_EQ(rev, PdRevision20);
        }
    }
}

TEST(PdProtocol, HeaderLayout) {
    EXPECT_EQ(pd_header_sink(PdMsgRequest, 5, PdRevision30, 1), 0x1A82);
    // Bits are set across the whole header, and each field decodes to its own value, including the
    // extended flag in the top bit.
    const PdHeader h = pd_header_decode(0x9FE1);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.data_role, 1);
    EXPECT_EQ(h.revision, 3);
    EXPECT_EQ(h.power_role, 1);
    EXPECT_EQ(h.message_id, 7);
    EXPECT_EQ(h.object_count, 1);
    EXPECT_TRUE(h.extended);
}

} // namespace
