/*
 * Tests the JSON settings helper against files placed in a host-backed storage fixture. The cases
 * cover an empty file taking the default and being rewritten, writes reordering keys, non-JSON
 * text being replaced, and files past the size cap failing without being touched. Each test writes
 * the file under its fixture name and reaches it through "/ext/". It then reads the host file back
 * and compares the exact text stored.
 */
#include "toolbox/json_helper.h"

#include "toolbox/whole_file.h"

#include "storage_host_fixture.h"

#include <filesystem>

namespace {
class JsonHelperTest : public StorageHostFixture {};
} // namespace

TEST_F(JsonHelperTest, MissingKeyTakesTheDefaultAndIsWrittenBack) {
    // An empty file is not JSON, so the read answers Missing and works on an empty object that
    // gets the default.
    put("config.json", "");
    int value = 0;
    int fallback = 255;
    EXPECT_EQ(json_config_read_single_int((char*)"/ext/config.json", (char*)"brightness", &value, &fallback),
              JsonConfigStatusMissing);
    EXPECT_EQ(value, 255);
    // The stored layout is tab-indented, with a tab after each colon.
    EXPECT_EQ(get("config.json"), "{\n\t\"brightness\":\t255\n}");
    value = 0;
    // The second read passes no default; the key now exists, so the answer is Ok and the value
    // comes from the file.
    EXPECT_EQ(json_config_read_single_int((char*)"/ext/config.json", (char*)"brightness", &value, nullptr),
              JsonConfigStatusOk);
    EXPECT_EQ(value, 255);
}

TEST_F(JsonHelperTest, WritesMoveTheKeyToTheEnd) {
    put("c.json", "{\"a\": 1, \"b\": true}");
    JsonConfig* config = json_config_alloc();
    EXPECT_EQ(json_config_open(config, "/ext/c.json"), JsonConfigStatusOk);
    // Writing the existing key "a" places it after "b" in the written text, as the final
    // comparison checks.
    EXPECT_EQ(json_config_write_int(config, "a", 5), JsonConfigStatusOk);
    bool flag = false;
    EXPECT_EQ(json_config_read_bool(config, "b", &flag, nullptr), JsonConfigStatusOk);
    EXPECT_TRUE(flag);
    EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    EXPECT_EQ(get("c.json"), "{\n\t\"b\":\ttrue,\n\t\"a\":\t5\n}");
}

TEST_F(JsonHelperTest, NotJsonIsReplaced) {
    put("c.json", "garbage{");
    EXPECT_EQ(json_config_write_single_int((char*)"/ext/c.json", (char*)"x", 1), JsonConfigStatusOk);
    EXPECT_EQ(get("c.json"), "{\n\t\"x\":\t1\n}");
}

// Settings are read whole into the heap; a file beyond the cap is an error, not a document to replace.
TEST_F(JsonHelperTest, OversizedFileIsAnErrorAndKeepsItsContent) {
    const std::string text = "{\"x\": 7}";
    struct Case {
        uint64_t size;
        JsonConfigStatus status;
        int value;
    };
    const Case cases[] = {
        {WHOLE_FILE_JSON_MAX_SIZE, JsonConfigStatusOk, 7},
        {WHOLE_FILE_JSON_MAX_SIZE + 1, JsonConfigStatusError, 3},
        {50ull << 20, JsonConfigStatusError, 3},
    };
    for(const Case& c : cases) {
        // Each case starts from a file exactly at the cap: the JSON text padded with spaces.
        // resize_file then sets the size; growing pads with zero bytes, so the larger files keep
        // the valid text but exceed the cap.
        put("c.json", text + std::string(WHOLE_FILE_JSON_MAX_SIZE - text.size(), ' '));
        std::filesystem::resize_file(host("c.json"), c.size);
        int value = 0;
        int fallback = 3;
        EXPECT_EQ(json_config_read_single_int((char*)"/ext/c.json", (char*)"x", &value, &fallback), c.status) << c.size;
        // In the error cases the value still comes out as the fallback 3, while the size check
        // below shows nothing was written back.
        EXPECT_EQ(value, c.value) << c.size;
        EXPECT_EQ(std::filesystem::file_size(host("c.json")), c.size);
    }
}
