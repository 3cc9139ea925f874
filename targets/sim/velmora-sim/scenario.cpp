/*
 * Reads a scenario JSON document, checks its top level and applies its "board" section to a board
 * configuration. load_file reads the whole file and hands it to load_text. load_text parses it,
 * refuses a root that is not an object and any unknown or non-object section, and only then
 * replaces the stored tree, so a failed load keeps the previous scenario. Scenario owns the cJSON
 * tree and frees it on destruction; section returns pointers into that tree, valid until the next
 * successful load. apply_board edits a copy and writes it back only when every key checks out.
 */
#include "scenario.h"

#include "board.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velmora_sim {

namespace {
const char* const kSections[] = {"siwx917", "charger", "usb", "card", "board"};

// A 32-bit value as a JSON number or a text such as "0x08040000".
bool read_u32(const cJSON* item, uint32_t* out) {
    if(cJSON_IsNumber(item)) {
        // Refuses negative values, values above 0xFFFFFFFF and fractions: 4.5 converts to 4, and
        // the comparison then fails.
        if(item->valuedouble < 0 || item->valuedouble > 0xFFFFFFFFu || item->valuedouble != double(uint64_t(item->valuedouble))) {
            return false;
        }
        *out = uint32_t(item->valuedouble);
        return true;
    }
    // An empty text is refused here because strtoull would consume nothing and still leave end on
    // the terminator.
    if(!cJSON_IsString(item) || !*item->valuestring) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "0x" hexadecimal, leading-zero octal and decimal.
    unsigned long long v = std::strtoull(item->valuestring, &end, 0);
    // A non-null *end means trailing characters, and errno catches overflow; strtoull accepts a
    // minus sign and wraps, so "-4294967295" would become 1, hence the explicit '-' check.
    if(*end || errno || v > 0xFFFFFFFFu || item->valuestring[0] == '-') return false;
    *out = uint32_t(v);
    return true;
}

// "flash_stuck_word": {"address": A, "bits": M}; without "bits" the whole word stays erased.
bool read_stuck_word(const cJSON* item, sim::FlashModel::StuckBits* stuck, std::string* error) {
    *error = "board.flash_stuck_word must be {\"address\": word address in flash, \"bits\": non-zero mask}";
    if(!cJSON_IsObject(item)) return false;
    // All bits are the default, so leaving out "bits" makes the whole word stuck.
    stuck->mask = 0xFFFFFFFF;
    bool has_address = false;
    for(const cJSON* key = item->child; key; key = key->next) {
        if(std::strcmp(key->string, "address") == 0) {
            // The address must be word-aligned: 0x08004002 is refused.
            if(!read_u32(key, &stuck->address) || stuck->address % 4) return false;
            has_address = true;
        } else if(std::strcmp(key->string, "bits") == 0) {
            if(!read_u32(key, &stuck->mask) || stuck->mask == 0) return false;
        } else {
            return false;
        }
    }
    // "bits" alone is not enough.
    return has_address;
}
} // namespace

Scenario::Scenario() = default;

Scenario::~Scenario() {
    cJSON_Delete(root_);
}

bool Scenario::load_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if(!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if(!load_text(text, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool Scenario::load_text(const std::string& text, std::string* error) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if(!root) {
        *error = "not valid JSON";
        return false;
    }
    if(!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        *error = "the scenario must be a JSON object";
        return false;
    }
    for(const cJSON* item = root->child; item; item = item->next) {
        bool known = false;
        // The comparison is case-sensitive, so "Board" is an unknown section.
        for(const char* name : kSections) known = known || std::strcmp(item->string, name) == 0;
        if(!known) {
            *error = std::string("unknown section \"") + item->string + "\"";
            cJSON_Delete(root);
            return false;
        }
        if(!cJSON_IsObject(item)) {
            *error = std::string("section \"") + item->string + "\" must be an object";
            cJSON_Delete(root);
            return false;
        }
    }
    // The old tree is freed only after the new one has passed every check.
    cJSON_Delete(root_);
    root_ = root;
    return true;
}

const cJSON* Scenario::section(const char* name) const {
    return root_ ? cJSON_GetObjectItemCaseSensitive(root_, name) : nullptr;
}

bool Scenario::apply_board(sim::BoardConfig* config, std::string* error) const {
    const cJSON* board = section("board");
    if(!board) return true;
    // Working on a copy leaves *config untouched when a later key fails.
    sim::BoardConfig result = *config;
    for(const cJSON* item = board->child; item; item = item->next) {
        std::string key = item->string;
        if(key == "pa15_pupen" || key == "debugger") {
            if(!cJSON_IsBool(item)) {
                *error = "board." + key + " must be true or false";
                return false;
            }
            (key == "pa15_pupen" ? result.option_pa15_pupen : result.debugger_attached) = cJSON_IsTrue(item);
        } else if(key == "flash_size_kib") {
            // The value must be whole and within 0 to 65535, so valueint carries it exactly.
            if(!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > 0xFFFF ||
               item->valuedouble != double(int(item->valuedouble))) {
                *error = "board.flash_size_kib must be a whole number from 0 to 65535";
                return false;
            }
            result.flash_size_word = uint16_t(item->valueint);
        } else if(key == "flash_stuck_word") {
            sim::FlashModel::StuckBits stuck{};
            if(!read_stuck_word(item, &stuck, error)) return false;
            // Each "flash_stuck_word" key that appears adds one entry, so a repeated key adds
            // several.
            result.flash_stuck_bits.push_back(stuck);
        } else {
            *error = "unknown key board." + key;
            return false;
        }
    }
    // The flash size may come after the stuck word in the section, so the word is checked last.
    for(const sim::FlashModel::StuckBits& stuck : result.flash_stuck_bits) {
        uint32_t size = sim::FlashModel::size_for_word(result.flash_size_word);
        // The lower bound is checked first, so the unsigned subtraction cannot wrap; the valid
        // range is kBase up to kBase plus size minus 1.
        if(stuck.address < sim::FlashModel::kBase || stuck.address - sim::FlashModel::kBase >= size) {
            *error = "board.flash_stuck_word.address lies outside the flash";
            return false;
        }
    }
    *config = result;
    return true;
}

} // namespace velmora_sim
