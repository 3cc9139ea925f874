// The model's state as a small JSON object.
#include "siwx917_state.h"

#include <cjson/cJSON.h>

#include <memory>

namespace sim::siwx917 {

namespace {

const char* level(bool high) {
    return high ? "high" : "low";
}

} // namespace

// The final return covers a mode value outside the four handled enumerators.
const char* operating_mode_name(const Model& model) {
    switch(model.mode()) {
    case Mode::Reset: return "held_in_reset";
    case Mode::Booting: return "starting";
    case Mode::Firmware: return "normal";
    case Mode::BootLoader: return "boot_loader";
    }
    return "unknown";
}

std::string state_json(const Model& model) {
    // The owning pointer frees the whole tree when the function returns, and the printed text is
    // released with cJSON_free because cJSON_Print allocated it.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(root.get(), "mode", operating_mode_name(model));
    cJSON_AddStringToObject(root.get(), "reset_line", level(model.reset_line_high()));
    cJSON_AddStringToObject(root.get(), "boot_select", level(model.boot_select_line_high()));
    // The counters are stored as JSON numbers.
    cJSON_AddNumberToObject(root.get(), "firmware_boots", model.firmware_boots());
    cJSON_AddNumberToObject(root.get(), "boot_loader_sessions", model.boot_loader_sessions());
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), cJSON_free);
    // Adds a trailing newline so the written file ends with one.
    return std::string(text.get()) + "\n";
}

} // namespace sim::siwx917
