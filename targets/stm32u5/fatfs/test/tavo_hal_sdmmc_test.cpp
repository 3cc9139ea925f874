/*
 * Drives the SD/MMC host driver against a simulated card on a fresh board for each test, then
 * checks the card model's contents and command log once the run is over. Each test builds a bench
 * with sdmmc_bench, runs its body through sdmmc_run in a kernel thread, and inspects results only
 * after run.result shows the body returned. Results pass from the thread to the test through
 * captured locals, and most of them start at the value that would fail their check if the body
 * stopped early. The cases cover the three card kinds, buffer alignment, addressing modes, range
 * checks, injected transfer faults, failed set-up and timing.
 */
#include "sdmmc_test_support.h"

#include "tavo_hal_clock.h"
#include "tavo_hal_sdmmc.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 4096 blocks of 512 bytes; block 4095, the last one, is the edge the range tests probe.
constexpr uint64_t kBlocks = 4096; // 2 MiB

// Byte i is i*7 + seed + i/512, truncated to 8 bits. The i/512 term shifts each block, so data
// read from the wrong block differs. With seed 3, byte 0 is 3 and byte 512 is 3584+3+1 = 3588,
// which truncates to 4.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for(size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + seed + i / 512);
    return v;
}

// Pairs a simulated medium with the card type the driver must report for it after set-up.
struct KindCase {
    sim::CardKind kind;
    TavoHalSdType type;
};

class SdmmcKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SdmmcKinds, InitialisesReadsAndWritesEveryAlignment) {
    sim::CardConfig config;
    config.kind = GetParam().kind;
    SdmmcBench bench = sdmmc_bench(config, kBlocks);
    std::vector<uint8_t> stored = pattern(16 * 512, 3);
    // Sixteen patterned blocks at 100 to 115; the reads below take the first eight.
    bench.card()->poke(100, stored.data(), 16);
    TavoHalSdInfo info{};
    bool init = false, aligned = false, odd = false, written = false, last = false;
    // b has one spare byte so the odd read can start at b.data() + 1, one byte past the vector's
    // start and so not 4-byte aligned.
    std::vector<uint8_t> a(8 * 512), b(8 * 512 + 1);
    CoreRun run = sdmmc_run([&] {
        init = tavo_hal_sdmmc_init_card();
        tavo_hal_sdmmc_get_card_info(&info);
        alignas(4) static uint8_t buffer[8 * 512];
        aligned = tavo_hal_sdmmc_read_blocks(buffer, 100, 8, 10000);
        std::memcpy(a.data(), buffer, a.size());
        odd = tavo_hal_sdmmc_read_blocks(b.data() + 1, 100, 8, 10000);
        std::vector<uint8_t> out = pattern(3 * 512 + 1, 9);
        // Writes three blocks at 2000 from an unaligned source, one byte into a 1537-byte pattern.
        written = tavo_hal_sdmmc_write_blocks(out.data() + 1, 2000, 3, 10000);
        // Block 4095 is the last block and must still be in range.
        last = tavo_hal_sdmmc_read_blocks(buffer, kBlocks - 1, 1, 10000);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    ASSERT_TRUE(init) << run.log;
    EXPECT_EQ(info.type, GetParam().type);
    EXPECT_EQ(info.logical_block_count, kBlocks);
    EXPECT_EQ(info.logical_block_size, 512u);
    // The identification fields the card model reports; all three kinds must give the same ones.
    EXPECT_EQ(info.manufacturer_id, 0x9F);
    EXPECT_STREQ(info.oem_id, "VM");
    EXPECT_STREQ(info.product_name, "VSD01");
    EXPECT_EQ(info.product_revision_major, 2);
    EXPECT_EQ(info.product_revision_minor, 1);
    EXPECT_EQ(info.product_serial_number, 0x1234ABCDu);
    EXPECT_EQ(info.manufacturing_year, 2023);
    EXPECT_EQ(info.manufacturing_month, 5);
    EXPECT_TRUE(aligned);
    EXPECT_TRUE(odd);
    EXPECT_TRUE(written);
    EXPECT_TRUE(last);
    // The aligned read must match blocks 100 to 107 as poked, and the odd read must match it byte
    // for byte after its leading pad byte.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 8 * 512), a);
    EXPECT_EQ(a, std::vector<uint8_t>(b.begin() + 1, b.end()));
    std::vector<uint8_t> back(3 * 512);
    // peek reads the model's storage directly, so this checks what reached the medium rather than
    // what the driver reads back.
    bench.card()->peek(2000, back.data(), 3);
    std::vector<uint8_t> expected = pattern(3 * 512 + 1, 9);
    // The write started one byte into the pattern, so the card must hold bytes 1 to 1536 of it.
    EXPECT_EQ(back, std::vector<uint8_t>(expected.begin() + 1, expected.end()));
    // Nothing failed during the run, so the driver must still report the card alive.
    EXPECT_TRUE(tavo_hal_sd_alive());
}

// Each kind runs the test above once; SDSC must report TavoHalSdTypeSC and eMMC the high-capacity
// MMC type.
INSTANTIATE_TEST_SUITE_P(Media, SdmmcKinds,
                         ::testing::Values(KindCase{sim::CardKind::SdHc, TavoHalSdTypeHCXC},
                                           KindCase{sim::CardKind::SdSc, TavoHalSdTypeSC},
                                           KindCase{sim::CardKind::Emmc, TavoHalSdTypeMMCHighCapacity}));

TEST(Sdmmc, OddBufferGoesBlockByBlockAlignedInOneCommand) {
    SdmmcBench bench = sdmmc_bench({}, kBlocks);
    std::vector<uint8_t> odd(8 * 512 + 1);
    CoreRun run = sdmmc_run([&] {
        ASSERT_TRUE(tavo_hal_sdmmc_init_card());
        alignas(4) static uint8_t buffer[8 * 512];
        // Set-up commands are dropped so the log starts at the first read.
        bench.card()->clear_command_log();
        ASSERT_TRUE(tavo_hal_sdmmc_read_blocks(buffer, 40, 8, 10000));
        ASSERT_TRUE(tavo_hal_sdmmc_read_blocks(odd.data() + 1, 40, 8, 10000));
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    std::vector<std::pair<uint8_t, uint32_t>> data;
    // Keeps only single-block (17) and multi-block (18) reads, in the order they were issued.
    for(auto c : bench.card()->command_log())
        if(c.first == 17 || c.first == 18) data.push_back(c);
    // One CMD18 for the aligned read plus eight CMD17 for the odd one: 1 + 8 = 9.
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(data[0], std::make_pair(uint8_t(18), 40u));
    // The odd read walks block by block, 40 through 47.
    for(uint32_t i = 0; i < 8; ++i) EXPECT_EQ(data[1 + i], std::make_pair(uint8_t(17), 40u + i));
}

TEST(Sdmmc, BlockAddressOnHighCapacityByteAddressOnStandard) {
    // SDHC takes the block number as its argument; SDSC takes the byte offset, 1000 * 512 =
    // 512000.
    for(auto [kind, expected] : {std::pair{sim::CardKind::SdHc, 1000u}, std::pair{sim::CardKind::SdSc, 1000u * 512}}) {
        sim::CardConfig config;
        config.kind = kind;
        SdmmcBench bench = sdmmc_bench(config, kBlocks);
        CoreRun run = sdmmc_run([&] {
            ASSERT_TRUE(tavo_hal_sdmmc_init_card());
            alignas(4) static uint8_t buffer[512];
            bench.card()->clear_command_log();
            ASSERT_TRUE(tavo_hal_sdmmc_read_blocks(buffer, 1000, 1, 10000));
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        bool found = false;
        // found reflects the last CMD17 seen, and after the log was cleared that is the only one.
        for(auto c : bench.card()->command_log())
            if(c.first == 17) found = c.second == expected;
        EXPECT_TRUE(found);
    }
}

TEST(Sdmmc, ReadingZeroOrPastTheEnd) {
    SdmmcBench bench = sdmmc_bench({}, kBlocks);
    bool zero = false, past = true, alive = false;
    size_t commands_before = 0, commands_after = 0;
    CoreRun run = sdmmc_run([&] {
        ASSERT_TRUE(tavo_hal_sdmmc_init_card());
        alignas(4) static uint8_t buffer[1024];
        commands_before = bench.card()->command_log().size();
        // A read of zero blocks succeeds without touching the bus.
        zero = tavo_hal_sdmmc_read_blocks(buffer, 5, 0, 10000);
        // Block 4095 plus two blocks reaches 4097, one past the 4096 the card holds, so the driver
        // refuses before sending any command and the card stays alive.
        past = tavo_hal_sdmmc_read_blocks(buffer, kBlocks - 1, 2, 10000);
        commands_after = bench.card()->command_log().size();
        alive = tavo_hal_sd_alive();
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_TRUE(zero);
    EXPECT_FALSE(past);
    EXPECT_TRUE(alive);
    // Equal counts show that neither call sent a command.
    EXPECT_EQ(commands_before, commands_after);
    EXPECT_THAT(run.log, HasSubstr("[E][TavoHalSDMMC] \x1b[0mAddress out of range"));
}

// name labels the instance, faults is injected into the card, and line is the log text the failure
// must produce.
struct FaultCase {
    const char* name;
    sim::CardFaults faults;
    const char* line;
};

class SdmmcFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SdmmcFaults, FailedTransferLeavesTheCardDead) {
    sim::CardConfig config;
    config.faults = GetParam().faults;
    SdmmcBench bench = sdmmc_bench(config, kBlocks);
    bool ok = true, alive_before = false, alive_after = true;
    CoreRun run = sdmmc_run([&] {
        ASSERT_TRUE(tavo_hal_sdmmc_init_card());
        alive_before = tavo_hal_sd_alive();
        alignas(4) static uint8_t buffer[8 * 512];
        // Reads blocks 60 to 67, so each fault block below falls inside this transfer.
        ok = tavo_hal_sdmmc_read_blocks(buffer, 60, 8, 10000);
        alive_after = tavo_hal_sd_alive();
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_TRUE(alive_before);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(alive_after);
    EXPECT_THAT(run.log, HasSubstr(GetParam().line));
}

// Each helper sets one fault field and leaves the rest at CardFaults' defaults.
sim::CardFaults crc_at(int64_t block) {
    sim::CardFaults f;
    f.data_crc_at_block = block;
    return f;
}
sim::CardFaults timeout_at(int64_t block) {
    sim::CardFaults f;
    f.data_timeout_at_block = block;
    return f;
}
sim::CardFaults stall_at(int64_t block) {
    sim::CardFaults f;
    f.stall_at_block = block;
    return f;
}

// Each expected line gives the read's start as 0x3c, block 60, even though the faults hit blocks
// 63, 60 and 61; a stall yields a time-out rather than an error code. Instances are named by case,
// for example Faults/SdmmcFaults.FailedTransferLeavesTheCardDead/crc.
INSTANTIATE_TEST_SUITE_P(
    Faults, SdmmcFaults,
    ::testing::Values(FaultCase{"crc", crc_at(63), "DMA operation error 0x00000002 for 8 blocks at 0x0000003c"},
                      FaultCase{"timeout", timeout_at(60), "DMA operation error 0x00000008 for 8 blocks at 0x0000003c"},
                      FaultCase{"stall", stall_at(61), "DMA operation timeout for 8 blocks at 0x0000003c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sdmmc, MediumAnsweringNeitherInitPathLogsBothLines) {
    sim::CardConfig config;
    // config is reused for both kinds; only kind changes between iterations.
    config.faults.no_init_answer = true;
    for(sim::CardKind kind : {sim::CardKind::SdHc, sim::CardKind::Emmc}) {
        config.kind = kind;
        SdmmcBench bench = sdmmc_bench(config, kBlocks);
        bool init = true;
        CoreRun run = sdmmc_run([&] { init = tavo_hal_sdmmc_init_card(); });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        EXPECT_FALSE(init);
        EXPECT_FALSE(tavo_hal_sd_alive());
        // The MMC path is tried first and its failure falls through to the SD path, so a silent
        // medium logs both lines whatever its kind.
        EXPECT_THAT(run.log, HasSubstr("MMC init failed, trying SD card"));
        EXPECT_THAT(run.log, HasSubstr("SD card init failed"));
    }
}

TEST(Sdmmc, CardDiesAfterItsTransfers) {
    sim::CardConfig config;
    // The first two transfers complete; the third fails and leaves the driver reporting the card
    // dead.
    config.faults.dies_after_transfers = 2;
    SdmmcBench bench = sdmmc_bench(config, kBlocks);
    std::vector<bool> results;
    CoreRun run = sdmmc_run([&] {
        ASSERT_TRUE(tavo_hal_sdmmc_init_card());
        alignas(4) static uint8_t buffer[512];
        for(int i = 0; i < 3; ++i) results.push_back(tavo_hal_sdmmc_read_blocks(buffer, i, 1, 10000));
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
    // Checked after the run: the driver's alive state outlasts the kernel thread.
    EXPECT_FALSE(tavo_hal_sd_alive());
}

// Delays and time-outs count core cycles at the clock the driver computes with, which must be the clock
// the board runs: set-up waits its 135 ms power-up delay, and a medium that never answers is given up
// on within its commands' time-outs. Computed for 160 MHz but counted at the 4 MHz reset clock, both
// would take forty times longer.
TEST(Sdmmc, DelaysAndTimeOutsLastTheirVirtualTime) {
    struct Case {
        const char* name;
        bool answers;
        uint64_t min_ms, max_ms;
    };
    // Both cases must wait at least the 135 ms power-up delay; a card that answers must finish
    // within 200 ms, and a silent medium may take up to 1000 ms for its time-outs.
    const Case cases[] = {{"card", true, 135, 200}, {"no answer", false, 135, 1000}};
    for(const Case& c : cases) {
        sim::CardConfig config;
        config.faults.no_init_answer = !c.answers;
        SdmmcBench bench = sdmmc_bench(config, kBlocks);
        // Starts at the opposite of the expected result, so a body that never reaches set-up fails
        // the check below.
        bool init = !c.answers;
        uint64_t took_ns = 0;
        uint64_t cycle_hz = 0;
        CoreRun run = sdmmc_run([&] {
            // Read inside the run, after sdmmc_run has set up the clock tree.
            cycle_hz = sim::cycle_counter_hz();
            const uint64_t start = sim::now_ns();
            init = tavo_hal_sdmmc_init_card();
            took_ns = sim::now_ns() - start;
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << c.name << "\n" << run.log;
        EXPECT_EQ(init, c.answers) << c.name;
        // The board runs the clock the driver computes with.
        EXPECT_EQ(SystemCoreClock, 160'000'000u) << c.name;
        EXPECT_EQ(bench.board->rcc().sysclk_hz(), SystemCoreClock) << c.name;
        EXPECT_EQ(cycle_hz, SystemCoreClock) << c.name;
        // took_ns comes from sim::now_ns, so these bounds measure the board's virtual time, not
        // host time.
        EXPECT_GE(took_ns, c.min_ms * 1'000'000) << c.name;
        EXPECT_LE(took_ns, c.max_ms * 1'000'000) << c.name;
    }
}

TEST(Sdmmc, EmmcEndsOnFourBitsHighSpeedDdrWithItsPowerClass) {
    sim::CardConfig config;
    config.kind = sim::CardKind::Emmc;
    SdmmcBench bench = sdmmc_bench(config, kBlocks);
    CoreRun run = sdmmc_run([&] { ASSERT_TRUE(tavo_hal_sdmmc_init_card()); });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    std::vector<uint32_t> switches;
    // Keeps the argument of each CMD6 switch the driver sent, in order.
    for(auto c : bench.card()->command_log())
        if(c.first == 6) switches.push_back(c.second);
    // Power class for 26 MHz at 4 bits, bus width, class for 52 MHz, high speed, class for DDR, DDR.
    EXPECT_EQ(switches, (std::vector<uint32_t>{0x03BB0100, 0x03B70100, 0x03BB0200, 0x03B90100, 0x03BB0400, 0x03B70500}));
    // The medium must end at four data lines and a 40 MHz card clock, as the host peripheral is
    // left after set-up.
    EXPECT_EQ(bench.attachment->sdmmc().bus_width(), 4u);
    EXPECT_EQ(bench.attachment->sdmmc().card_clock_hz(), 40'000'000u);
}

} // namespace
