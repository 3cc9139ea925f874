#pragma once
// One call puts the storage medium on the virtual board: the card model over an image file, SDMMC1 at
// its address, and the scenario's "card" settings and faults. The attachment owns both and takes them
// off the board when it goes.
#include "sd_card_model.h"
#include "sdmmc_model.h"

#include <memory>
#include <string>

struct cJSON;

namespace sim {

class Board;

class SdcardAttachment {
public:
    SdcardAttachment(Board& board, std::unique_ptr<CardModel> card);
    ~SdcardAttachment();
    SdcardAttachment(const SdcardAttachment&) = delete;
    SdcardAttachment& operator=(const SdcardAttachment&) = delete;
    CardModel* card() { return card_.get(); }
    SdmmcModel& sdmmc() { return sdmmc_; }

private:
    Board& board_;
    std::unique_ptr<CardModel> card_;
    SdmmcModel sdmmc_;
};

// Reads the scenario object "card" (may be null) into `config`:
//   {"kind": "sdhc" | "sdsc" | "emmc", "no_init_answer": bool, "data_crc_error_at_block": N,
//    "data_timeout_at_block": N, "stall_at_block": N, "dies_after_transfers": N, "uhs_speed_grade": N}
// `kind` set here overrides the --emmc choice. False with `error` set on a malformed object.
bool sdcard_config_from_json(const cJSON* card, CardConfig* config, std::string* error);

// `image` empty: SDMMC1 is on the board with no medium (every command times out). Null with `error`
// set when the image cannot be opened or the scenario object is malformed.
std::unique_ptr<SdcardAttachment> sdcard_attach(Board& board, const std::string& image, bool emmc,
                                                const cJSON* scenario_card, std::string* error);

} // namespace sim
