#include "toolbox/json_helper.h"

#include "storage_host_fixture.h"

namespace {
class JsonHelperTest : public StorageHostFixture {};
} // namespace

TEST_F(JsonHelperTest, MissingKeyTakesTheDefaultAndIsWrittenBack) {
    put("config.json", "");
    int value = 0;
    int fallback = 255;
    EXPECT_EQ(json_config_read_single_int((char*)"/ext/config.json", (char*)"brightness", &value, &fallback),
              JsonConfigStatusMissing);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(get("config.json"), "{\n\t\"brightness\":\t255\n}");
    value = 0;
    EXPECT_EQ(json_config_read_single_int((char*)"/ext/config.json", (char*)"brightness", &value, nullptr),
              JsonConfigStatusOk);
    EXPECT_EQ(value, 255);
}

TEST_F(JsonHelperTest, WritesMoveTheKeyToTheEnd) {
    put("c.json", "{\"a\": 1, \"b\": true}");
    JsonConfig* config = json_config_alloc();
    EXPECT_EQ(json_config_open(config, "/ext/c.json"), JsonConfigStatusOk);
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
