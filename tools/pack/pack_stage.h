#pragma once
// Staging a package on a card image: the package folder under /ext/update/, the pointer file naming
// its manifest and the session file choosing the parts to install.
#include <string>

struct PackStageParts {
    bool firmware = true;
    bool radio = true;
    bool app = true;
    bool resources = true;
};

// "fw,radio,app,resources" or any subset; throws std::runtime_error on an unknown part.
PackStageParts pack_stage_parse_only(const std::string& list);
// Copies `package_dir` (which holds manifest.json) onto the card; returns the manifest's device path.
// Throws std::runtime_error with one line on failure.
std::string pack_stage(const std::string& package_dir, const std::string& card_image, const PackStageParts& parts);
