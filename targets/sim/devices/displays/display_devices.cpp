/*
 * Owns both panel models and the board attachments that feed them. It creates the attachments at
 * start(), an optional screen recorder, and PNG dumps of the current images.
 */
#include "display_devices.h"

#include "panel_png.h"

namespace sim {

DisplayDevices::DisplayDevices(Board& board) : board_(board) {}

// The recorder drops its model hooks first, then the attachments leave the board, all before the
// models themselves are destroyed.
DisplayDevices::~DisplayDevices() {
    recorder_.reset();
    back_attachment_.reset();
    front_attachment_.reset();
}

void DisplayDevices::start() {
    front_attachment_ = std::make_unique<FrontPanelAttachment>(board_, front_);
    back_attachment_ = std::make_unique<Ssd1320Attachment>(board_, back_);
}

void DisplayDevices::record_screens(const std::string& dir) {
    recorder_ = std::make_unique<ScreenRecorder>(dir, &front_, &back_);
}

// The function stops at the first file that fails, so a bad directory reports front.png.
bool DisplayDevices::dump(const std::string& dir, std::string* error) const {
    if(!write_front_png(dir + "/front.png", front_.rgb_image())) {
        *error = "cannot write " + dir + "/front.png";
        return false;
    }
    if(!write_back_png(dir + "/back.png", back_.grey_image())) {
        *error = "cannot write " + dir + "/back.png";
        return false;
    }
    return true;
}

} // namespace sim
