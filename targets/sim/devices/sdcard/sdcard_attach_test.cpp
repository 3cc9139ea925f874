// The scenario's "card" object as the simulator reads it, and the attachment that uses it.
#include "sdcard_attach.h"

#include "board.h"
#include "sim_core.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// One row of the parameterised table: the card object's JSON text, the expected result and error,
// and, for accepted rows, the kind, faults and speed grade that config should hold afterwards.
struct JsonCase {
    const char* name;
    const char* json; // the value of "card"; null for a scenario without it
    bool ok;
    // Compared against error even on success, so accepted rows expect an empty string.
    const char* error;
    sim::CardKind kind;
    sim::CardFaults faults;
    uint8_t uhs;
};

// Builds a CardFaults from positional values in the order init flag, CRC block, timeout block,
// stall block, transfers before the card dies.
sim::CardFaults faults(bool no_init, int64_t crc, int64_t timeout, int64_t stall, int64_t dies) {
    sim::CardFaults f;
    f.no_init_answer = no_init;
    f.data_crc_at_block = crc;
    f.data_timeout_at_block = timeout;
    f.stall_at_block = stall;
    f.dies_after_transfers = dies;
    return f;
}

// All block and transfer faults at -1, the values a default CardConfig holds, as the absent and
// empty rows show.
const sim::CardFaults kNone = faults(false, -1, -1, -1, -1);

class CardJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(CardJson, ReadsTheCardObject) {
    const JsonCase& c = GetParam();
    // A row with null json passes a null object, like a scenario without card, so the assertion
    // only demands a successful parse for non-null text.
    cJSON* root = c.json ? cJSON_Parse(c.json) : nullptr;
    ASSERT_TRUE(!c.json || root) << c.json;
    sim::CardConfig config;
    // Starting from Emmc lets the rows show that kind stays put unless the object names one.
    config.kind = sim::CardKind::Emmc; // as chosen by --emmc before the scenario is read
    std::string error;
    EXPECT_EQ(sim::sdcard_config_from_json(root, &config, &error), c.ok);
    EXPECT_EQ(error, c.error);
    // Config fields are checked only on success, since a failing read may already have written
    // some of them.
    if(c.ok) {
        EXPECT_EQ(config.kind, c.kind);
        EXPECT_EQ(config.faults.no_init_answer, c.faults.no_init_answer);
        EXPECT_EQ(config.faults.data_crc_at_block, c.faults.data_crc_at_block);
        EXPECT_EQ(config.faults.data_timeout_at_block, c.faults.data_timeout_at_block);
        EXPECT_EQ(config.faults.stall_at_block, c.faults.stall_at_block);
        EXPECT_EQ(config.faults.dies_after_transfers, c.faults.dies_after_transfers);
        EXPECT_EQ(config.uhs_speed_grade, c.uhs);
    }
    cJSON_Delete(root);
}

// The rows cover the edges of the number check: 0 and 4294967295 are accepted, while -1, 2.5,
// 4294967296 and the string "3" are refused. A speed grade of 16 passes the number check and then
// fails the 0 to 15 bound.
INSTANTIATE_TEST_SUITE_P(
    Scenario, CardJson,
    ::testing::Values(
        JsonCase{"absent", nullptr, true, "", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"empty", "{}", true, "", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"sdhc", R"({"kind": "sdhc"})", true, "", sim::CardKind::SdHc, kNone, 0},
        JsonCase{"sdsc", R"({"kind": "sdsc"})", true, "", sim::CardKind::SdSc, kNone, 0},
        JsonCase{"every_fault",
                 R"({"kind": "emmc", "no_init_answer": true, "data_crc_error_at_block": 7, "data_timeout_at_block": 0,
                     "stall_at_block": 4294967295, "dies_after_transfers": 12, "uhs_speed_grade": 15})",
                 true, "", sim::CardKind::Emmc, faults(true, 7, 0, 4294967295, 12), 15},
        JsonCase{"not_an_object", "[1]", false, "scenario: \"card\" must be an object", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"unknown_kind", R"({"kind": "mmc"})", false,
                 "scenario: card kind must be \"sdhc\", \"sdsc\" or \"emmc\"", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"kind_not_text", R"({"kind": 1})", false, "scenario: card kind must be \"sdhc\", \"sdsc\" or \"emmc\"",
                 sim::CardKind::Emmc, kNone, 0},
        JsonCase{"flag_not_bool", R"({"no_init_answer": 1})", false,
                 "scenario: card no_init_answer must be true or false", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"negative", R"({"stall_at_block": -1})", false,
                 "scenario: card stall_at_block must be a whole number from 0", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"fraction", R"({"dies_after_transfers": 2.5})", false,
                 "scenario: card dies_after_transfers must be a whole number from 0", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"too_large", R"({"data_crc_error_at_block": 4294967296})", false,
                 "scenario: card data_crc_error_at_block must be a whole number from 0", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"number_as_text", R"({"data_timeout_at_block": "3"})", false,
                 "scenario: card data_timeout_at_block must be a whole number from 0", sim::CardKind::Emmc, kNone, 0},
        JsonCase{"uhs_above_15", R"({"uhs_speed_grade": 16})", false, "scenario: card uhs_speed_grade must be 0 to 15",
                 sim::CardKind::Emmc, kNone, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdcardAttach, KindFromTheFlagUnlessTheScenarioNamesOne) {
    char name[] = "/tmp/sdcard_attach_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // A 1 MiB image, which the card reports as 2048 blocks, that is 1048576 / 2048 = 512 bytes a
    // block.
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
    sim::reset();
    sim::Board board;
    std::string error;
    auto emmc = sim::sdcard_attach(board, name, true, nullptr, &error);
    ASSERT_TRUE(emmc) << error;
    EXPECT_EQ(emmc->card()->config().kind, sim::CardKind::Emmc);
    EXPECT_EQ(emmc->card()->blocks(), 2048u);
    // Each attachment is released before the next attach, so only one controller is mapped at the
    // fixed address at a time.
    emmc.reset();

    cJSON* card = cJSON_Parse(R"({"kind": "sdsc", "stall_at_block": 9})");
    // The emmc flag is true, yet the scenario's sdsc wins and its stall fault comes through.
    auto sdsc = sim::sdcard_attach(board, name, true, card, &error);
    cJSON_Delete(card);
    ASSERT_TRUE(sdsc) << error;
    EXPECT_EQ(sdsc->card()->config().kind, sim::CardKind::SdSc);
    EXPECT_EQ(sdsc->card()->config().faults.stall_at_block, 9);
    sdsc.reset();
    std::remove(name);

    // A path that cannot be opened yields null and leaves a message in error.
    EXPECT_FALSE(sim::sdcard_attach(board, "/nonexistent/card.img", false, nullptr, &error));
    EXPECT_FALSE(error.empty());
    // No image: SDMMC1 is there without a medium.
    auto empty = sim::sdcard_attach(board, "", false, nullptr, &error);
    // With an empty path the attachment still exists but holds no card.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->card(), nullptr);
}

} // namespace
