#pragma once
// The executor's scenes rendered on the host, as the back panel should show them: the same scene
// code, theme, fonts and assets as the image, on a 160 x 80 L8 frame.
#include <cstdint>
#include <string>
#include <vector>

// The back display's frame with the Fail scene showing `status` (the error text and its tag).
// `assets_dir` holds the updater's built assets (images/, animations/); empty when the device can
// no longer read them (a card that stopped answering), so the scene shows without its images.
std::vector<uint8_t> scene_render_fail_back(const std::string& assets_dir, const std::string& status);
