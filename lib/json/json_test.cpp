// The chip's cJSON subset against Debian's cJSON: same trees from the same texts (and the same
// refusals), the same printed text, byte for byte.
#include <cjson/cJSON.h>

#include "include/cjson/cJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ours = json_lite;

// Both trees alike: type, values, keys, children in order.
void expect_same(const ::cJSON* want, const ours::cJSON* got, const std::string& where) {
    // Both parsers must agree on refusing a text; a null on one side only fails here, and
    // ASSERT_EQ returns from this void function, so the pointers below are never read when only
    // one is null.
    ASSERT_EQ(want == nullptr, got == nullptr) << where;
    if(!want) return;
    // Only the low byte of type is compared, so the flag bits cJSON keeps above it do not count as
    // a difference.
    EXPECT_EQ(want->type & 0xFF, got->type & 0xFF) << where;
    EXPECT_EQ(want->valueint, got->valueint) << where;
    // NaN never equals itself, so NaN on both sides is treated as a match rather than passed to
    // EXPECT_EQ.
    if(std::isnan(want->valuedouble)) EXPECT_TRUE(std::isnan(got->valuedouble)) << where;
    else EXPECT_EQ(want->valuedouble, got->valuedouble) << where;
    EXPECT_EQ(want->valuestring ? std::string(want->valuestring) : "<null>",
              got->valuestring ? std::string(got->valuestring) : "<null>") << where;
    EXPECT_EQ(want->string ? std::string(want->string) : "<null>", got->string ? std::string(got->string) : "<null>")
        << where;
    const ::cJSON* w = want->child;
    const ours::cJSON* g = got->child;
    // Walks both child lists in step while either still has a node, so a different child count
    // fails at the first unmatched index; the path grows like "text/0/2" for the third child of
    // the first child.
    for(int i = 0; w || g; i++) {
        ASSERT_TRUE(w && g) << where << " child " << i;
        expect_same(w, g, where + "/" + std::to_string(i));
        w = w->next;
        g = g->next;
    }
}

// Each printed buffer is freed by the free function of the library that made it, and a failed
// print becomes "<null>" so the two results still compare as strings.
std::string printed(char* text, void (*release)(void*)) {
    std::string s = text ? text : "<null>";
    release(text);
    return s;
}

// Valid, invalid and hostile texts, as a manifest or settings file on the card might hold them.
const char* const kTexts[] = {
    R"({"version": 3, "target": 7, "updater_stage": "u.bin", "updater_stage_crc32": 4294967295})",
    R"({"a": [1, 2.5, -3e2, 1e400, -0, 0.1], "b": {"c": null, "d": true, "e": false}})",
    R"(  {"esc": "q\"b\\s\/n\nr\rt\tb\bf\f", "u": "\u00e9\u20ac\ud83d\ude00"}  trailing)",
    "\xEF\xBB\xBF{\"bom\": 1}",
    R"({"dup": 1, "dup": 2})",
    R"([])", R"({})", R"([[], {}, [[]]])", R"("just a string")", R"(123)", R"(-)", R"(tru)", R"(nul)",
    R"({"a" 1})", R"({"a": })", R"({"a": 1,})", R"([1, 2)", R"({"a": "unterminated})", R"({"a": "\x"})",
    R"({"a": "\ud800"})", R"({"a": "\udc00x"})", R"({"a": "\u12G4"})", R"({1: 2})", R"()", R"(   )",
    R"({"big": 2147483648, "small": -2147483649, "frac": 2147483647.5})",
    R"({"ctl": "a\u0001b\u001fc"})",
    R"({"n": 12345678901234567890123456789012345678901234567890123456789012345678901234567890})",
};

TEST(Json, ParsesLikeCJsonAndPrintsTheSameText) {
    for(const char* text : kTexts) {
        // Exactly the text's bytes, without a terminator: a read past them shows under the sanitizers.
        std::vector<char> bytes(text, text + strlen(text));
        ::cJSON* want = ::cJSON_ParseWithLength(bytes.data(), bytes.size());
        // The vector holds no terminator, so this checks that the length alone bounds the parse.
        ours::cJSON* got = ours::cJSON_ParseWithLength(bytes.data(), bytes.size());
        expect_same(want, got, text);
        // Printing is compared only when both sides parsed; a one-sided refusal has already failed
        // in expect_same.
        if(want && got) {
            EXPECT_EQ(printed(::cJSON_Print(want), ::cJSON_free), printed(ours::cJSON_Print(got), ours::cJSON_free))
                << text;
        }
        ::cJSON_Delete(want);
        ours::cJSON_Delete(got);
        ::cJSON* want_z = ::cJSON_Parse(text);
        // The terminated string literal runs every text a second time through the parse entry
        // point that takes no length.
        ours::cJSON* got_z = ours::cJSON_Parse(text);
        expect_same(want_z, got_z, std::string("terminated: ") + text);
        ::cJSON_Delete(want_z);
        ours::cJSON_Delete(got_z);
    }
}

// A settings file as the image writes it: created, replaced and deleted items, then printed.
TEST(Json, BuildsAndEditsObjectsLikeCJson) {
    ::cJSON* want = ::cJSON_CreateObject();
    ours::cJSON* got = ours::cJSON_CreateObject();
    // kind picks the branch below; number is the value for kind 0 and the truth for kind 1, where
    // any nonzero value is true.
    const struct {
        const char* key;
        double number;
        int kind; // 0 number, 1 bool, 2 string, 3 delete
    } steps[] = {{"brightness", 40, 0}, {"ratio", 0.1, 0}, {"on", 1, 1},     {"name", 0, 2},
                 {"brightness", 0, 3},  {"off", 0, 1},     {"brightness", 1e300, 0}, {"neg", -7, 0},
                 {"missing", 0, 3},     {"ratio", 0, 3},   {"nan", NAN, 0}};
    // The printed texts are compared after every step, so member order must match throughout:
    // "brightness" is added, deleted and added again, deleting "missing" must leave both trees as
    // they were, and 1e300, -7 and NaN must print alike.
    for(const auto& s : steps) {
        switch(s.kind) {
        case 0:
            ::cJSON_AddItemToObject(want, s.key, ::cJSON_CreateNumber(s.number));
            ours::cJSON_AddItemToObject(got, s.key, ours::cJSON_CreateNumber(s.number));
            break;
        case 1:
            ::cJSON_AddItemToObject(want, s.key, ::cJSON_CreateBool(s.number != 0));
            ours::cJSON_AddItemToObject(got, s.key, ours::cJSON_CreateBool(s.number != 0));
            break;
        case 2:
            ::cJSON_AddItemToObject(want, s.key, ::cJSON_CreateString("a \"quoted\"\tname\x01"));
            ours::cJSON_AddItemToObject(got, s.key, ours::cJSON_CreateString("a \"quoted\"\tname\x01"));
            break;
        default:
            ::cJSON_DeleteItemFromObjectCaseSensitive(want, s.key);
            ours::cJSON_DeleteItemFromObjectCaseSensitive(got, s.key);
        }
        EXPECT_EQ(printed(::cJSON_Print(want), ::cJSON_free), printed(ours::cJSON_Print(got), ours::cJSON_free))
            << "after " << s.key;
    }
    // After all edits the two trees must also match node by node, not only as printed text.
    expect_same(want, got, "built");
    ::cJSON_Delete(want);
    ours::cJSON_Delete(got);
}

// Nesting from outside input is bounded (the chip's stacks are small): 32 levels parse, 33 do not.
TEST(Json, RefusesNestingDeeperThanTheLimit) {
    // Both sides of the limit are tried, plus a depth far past it; depth 3, for example, builds
    // "[[[]]]".
    for(int depth : {32, 33, 5000}) {
        std::string text = std::string(depth, '[') + std::string(depth, ']');
        ours::cJSON* got = ours::cJSON_ParseWithLength(text.data(), text.size());
        // The expectation follows JSON_LITE_NESTING_LIMIT, so it holds if the limit is changed.
        EXPECT_EQ(got != nullptr, depth <= JSON_LITE_NESTING_LIMIT) << depth;
        ours::cJSON_Delete(got);
    }
}

} // namespace
