#pragma once
// The "siwx917" object of a --scenario file: model settings and injected faults.
//
//   { "boot_baud": 115200, "boot_delay_ms": 50, "install_ms": 2000, "flash_write_us_per_kib": 14000,
//     "kermit": { "maxl": 94, "maxlx": 9024, "timeout_s": 10 },
//     "faults": { "nak_at_packet": 3, "wrong_seq_at_packet": 2, "silent_after_bytes": 400,
//                 "garbage_before_packet": 5, "garbage_hex": "0d0a2a2a", "install_fails": true,
//                 "slow_install_ms": 40000, "faulty_sessions": 2 } }
//
// Every key is optional; an unknown key or a value of the wrong kind or range is an error, so a
// misspelt fault never silently turns into a passing run.
#include "siwx917_model.h"

#include <string>

struct cJSON;

namespace sim::siwx917 {

// Applies `object` over `config`; on failure `error` names the key and `config` is unchanged.
bool config_from_json(const cJSON* object, Config& config, std::string& error);
bool config_from_json_text(const std::string& text, Config& config, std::string& error);

} // namespace sim::siwx917
