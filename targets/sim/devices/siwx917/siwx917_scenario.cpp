// Reads the model's settings and faults from scenario JSON.
#include "siwx917_scenario.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <functional>
#include <map>
#include <type_traits>

namespace sim::siwx917 {

namespace {

// Holds a reference to the caller's error string; each check that fails writes a message naming
// the offending key and returns false, so parsing stops at the first bad value and that message is
// what the caller sees.
struct Reader {
    std::string& error;

    // Accepts only a JSON number with no fractional part that lies within [min, max], both ends
    // included, with the comparisons done in double; for example 1.5 fails the floor test and -1
    // fails a 0-based range.
    bool integer(const cJSON* item, const char* key, int64_t min, int64_t max, int64_t& out) {
        if(!cJSON_IsNumber(item) || std::floor(item->valuedouble) != item->valuedouble ||
           item->valuedouble < double(min) || item->valuedouble > double(max)) {
            error = std::string("siwx917: \"") + key + "\" must be an integer from " + std::to_string(min) + " to " +
                    std::to_string(max);
            return false;
        }
        // The value is already known to be whole and within range, so this conversion drops
        // nothing.
        out = int64_t(item->valuedouble);
        return true;
    }

    // Calls the handler of every member; unknown members are errors.
    bool members(const cJSON* object, const char* where,
                 const std::map<std::string, std::function<bool(const cJSON*)>>& handlers) {
        // Arrays, numbers and other non-objects are refused with the name of the container; a
        // top-level [1] gives "\"siwx917\" must be an object".
        if(!cJSON_IsObject(object)) {
            error = std::string("siwx917: \"") + where + "\" must be an object";
            return false;
        }
        // Members are visited in document order. A key written twice runs its handler twice, so
        // for a plain setting the later value is kept.
        for(const cJSON* item = object->child; item; item = item->next) {
            // The lookup uses the member's exact name, so matching is case-sensitive and a
            // misspelt key fails.
            auto it = handlers.find(item->string);
            if(it == handlers.end()) {
                error = std::string("siwx917: unknown key \"") + item->string + "\" in \"" + where + "\"";
                return false;
            }
            // The handler has already filled in error; returning here stops any later members from
            // being applied.
            if(!it->second(item)) return false;
        }
        return true;
    }
};

// Decodes pairs of hex digits, high digit first, in either case; "0d0A01" gives 0x0D 0x0A 0x01 and
// "4f" gives 4*16+15 = 79. Odd length or a non-hex digit returns false with out partly filled; the
// only caller writes into a copy that is then thrown away.
bool parse_hex(const char* text, Bytes& out) {
    std::string s(text);
    if(s.size() % 2) return false;
    out.clear();
    for(size_t i = 0; i < s.size(); i += 2) {
        auto digit = [](char c) {
            if(c >= '0' && c <= '9') return c - '0';
            if(c >= 'a' && c <= 'f') return c - 'a' + 10;
            if(c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = digit(s[i]), lo = digit(s[i + 1]);
        if(hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

} // namespace

bool config_from_json(const cJSON* object, Config& config, std::string& error) {
    // Every handler writes into this copy, and config is assigned only when all members parse, so
    // a failure part-way through leaves the caller's config as it was.
    Config c = config;
    Reader r{error};
    // Shared scratch value: every handler built by set reads into it and then stores the scaled
    // result.
    int64_t v = 0;
    // Builds a handler that reads an integer in range, multiplies it by scale and casts it to the
    // field's type. For example "boot_delay_ms": 5 stores 5*kMs in boot_delay_ns, and
    // "flash_write_us_per_kib": 2500 stores 2'500'000. The handler keeps references to field, r
    // and v, which stay valid because members runs before this function returns.
    auto set = [&](auto& field, const char* key, int64_t min, int64_t max, int64_t scale = 1) {
        return [&field, &r, &v, key, min, max, scale](const cJSON* item) {
            if(!r.integer(item, key, min, max, v)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(v * scale);
            return true;
        };
    };
    // One hour in milliseconds (3600 s * 1000); this is the upper limit for every millisecond
    // setting.
    constexpr int64_t kMaxMs = 3'600'000;
    // Every key is optional; a key that is absent leaves the copy's existing value.
    bool ok = r.members(
        object, "siwx917",
        {
            {"boot_baud", set(c.boot_baud, "boot_baud", 1200, 4'000'000)},
            {"boot_delay_ms", set(c.boot_delay_ns, "boot_delay_ms", 0, kMaxMs, int64_t(kMs))},
            {"install_ms", set(c.install_ns, "install_ms", 0, kMaxMs, int64_t(kMs))},
            {"flash_write_us_per_kib",
             set(c.flash_write_ns_per_kib, "flash_write_us_per_kib", 0, 1'000'000, int64_t(1000))},
            {"kermit",
             [&](const cJSON* kermit) {
                 // The nested object follows the same rules and is named "kermit" in error
                 // messages.
                 return r.members(kermit, "kermit",
                                  {
                                      {"maxl", set(c.kermit.maxl, "maxl", 10, 94)},
                                      {"maxlx", set(c.kermit.maxlx, "maxlx", 2, 9024)},
                                      {"timeout_s", set(c.kermit.timeout_s, "timeout_s", 0, 94)},
                                  });
             }},
            {"faults",
             [&](const cJSON* faults) {
                 // Aliases the copy's faults, so fault values also reach config only on full
                 // success.
                 Faults& f = c.faults;
                 return r.members(
                     faults, "faults",
                     {
                         {"nak_at_packet", set(f.nak_at_packet, "nak_at_packet", 0, 1'000'000)},
                         {"wrong_seq_at_packet", set(f.wrong_seq_at_packet, "wrong_seq_at_packet", 0, 1'000'000)},
                         {"silent_after_bytes", set(f.silent_after_bytes, "silent_after_bytes", 0, int64_t(1) << 40)},
                         {"garbage_before_packet",
                          set(f.garbage_before_packet, "garbage_before_packet", 0, 1'000'000)},
                         {"garbage_hex",
                          [&](const cJSON* item) {
                              // Checks the type first so valuestring is read only from a string
                              // item.
                              if(!cJSON_IsString(item) || !parse_hex(item->valuestring, f.garbage)) {
                                  error = "siwx917: \"garbage_hex\" must be a string of hex byte pairs";
                                  return false;
                              }
                              return true;
                          }},
                         {"install_fails",
                          [&](const cJSON* item) {
                              if(!cJSON_IsBool(item)) {
                                  error = "siwx917: \"install_fails\" must be true or false";
                                  return false;
                              }
                              // Only a real JSON boolean is accepted; a number such as 1 is
                              // rejected above.
                              f.install_fails = cJSON_IsTrue(item);
                              return true;
                          }},
                         {"slow_install_ms", set(f.slow_install_ns, "slow_install_ms", 0, kMaxMs, int64_t(kMs))},
                         {"faulty_sessions", set(f.faulty_sessions, "faulty_sessions", 0, 1'000'000)},
                     });
             }},
        });
    if(ok) config = c;
    return ok;
}

bool config_from_json_text(const std::string& text, Config& config, std::string& error) {
    cJSON* root = cJSON_Parse(text.c_str());
    if(!root) {
        error = "siwx917: not valid JSON";
        return false;
    }
    bool ok = config_from_json(root, config, error);
    cJSON_Delete(root);
    return ok;
}

} // namespace sim::siwx917
