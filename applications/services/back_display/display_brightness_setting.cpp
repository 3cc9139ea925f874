/*
 * Loads and stores the brightness integer in a JSON config file. Loading falls back to automatic
 * when the file cannot be opened or the key is absent, and clamps whatever it reads.
 */
#include "display_brightness_setting.h"

#include "toolbox/json_helper.h"

namespace {
constexpr const char* kConfigPath = "/data/config.json";
constexpr const char* kKey = "brightness";
constexpr int kMaxBrightness = 100;
} // namespace

int display_brightness_setting_load(void) {
    const int fallback = DISPLAY_BRIGHTNESS_SETTING_AUTO;
    int brightness = fallback;
    JsonConfig* config = json_config_alloc();
    if(json_config_open(config, kConfigPath) != JsonConfigStatusError) {
        json_config_read_int(config, kKey, &brightness, &fallback);
    }
    json_config_free(config);
    // The file lives on the card and may have been edited: keep what the panels can show.
    if(brightness == DISPLAY_BRIGHTNESS_SETTING_AUTO) return brightness;
    if(brightness < 0) return 0;
    // Example: 150 loads as 100, -5 loads as 0, and 255 stays automatic.
    return brightness > kMaxBrightness ? kMaxBrightness : brightness;
}

void display_brightness_setting_save(int brightness) {
    JsonConfig* config = json_config_alloc();
    if(json_config_open(config, kConfigPath) != JsonConfigStatusError) {
        // When the file cannot be opened, the value is not stored and the caller is not told.
        json_config_write_int(config, kKey, brightness);
    }
    json_config_free(config);
}
