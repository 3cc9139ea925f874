/*
 * Builds the storage side of the virtual board in two steps. sdcard_config_from_json turns the
 * scenario's card object into a CardConfig, starting from the kind the emmc flag chose.
 * sdcard_attach then opens the image as a CardModel and hands it to a new SdcardAttachment. The
 * attachment gives the card to its SdmmcModel, ties the controller's kernel clock to the board's
 * clock controller, and maps the controller at its fixed address; its destructor unmaps it. Any
 * failure sets error and returns null before anything is mapped.
 */
#include "sdcard_attach.h"

#include "board.h"

#include <cjson/cJSON.h>

namespace sim {

// The clock lambda captures the board by reference, so the board must outlive the attachment. The
// mapping comes last, once the controller already has its card and clock source.
SdcardAttachment::SdcardAttachment(Board& board, std::unique_ptr<CardModel> card) : board_(board), card_(std::move(card)) {
    sdmmc_.set_card(card_.get());
    sdmmc_.set_kernel_clock_source([&board] { return board.rcc().sdmmc_kernel_hz(); });
    board_.map(SdmmcModel::kBase, SdmmcModel::kSize, &sdmmc_);
}

// Unmaps the controller while the members still exist, so the board keeps no pointer to the
// SdmmcModel once it is destroyed.
SdcardAttachment::~SdcardAttachment() {
    board_.unmap(&sdmmc_);
}

// Null means the scenario has no card object, and config is left as it was. Each field is
// optional, and a missing one keeps the value config already held. The first bad field returns
// false, possibly after earlier fields were written.
bool sdcard_config_from_json(const cJSON* card, CardConfig* config, std::string* error) {
    if(!card) return true;
    if(!cJSON_IsObject(card)) {
        *error = "scenario: \"card\" must be an object";
        return false;
    }
    const cJSON* kind = cJSON_GetObjectItemCaseSensitive(card, "kind");
    if(kind) {
        // A non-string kind becomes the empty string and so falls into the error branch, as with
        // {"kind": 1}.
        std::string k = cJSON_IsString(kind) ? kind->valuestring : "";
        if(k == "sdhc") config->kind = CardKind::SdHc;
        else if(k == "sdsc") config->kind = CardKind::SdSc;
        else if(k == "emmc") config->kind = CardKind::Emmc;
        else {
            *error = "scenario: card kind must be \"sdhc\", \"sdsc\" or \"emmc\"";
            return false;
        }
    }
    const cJSON* no_init = cJSON_GetObjectItemCaseSensitive(card, "no_init_answer");
    if(no_init) {
        if(!cJSON_IsBool(no_init)) {
            *error = "scenario: card no_init_answer must be true or false";
            return false;
        }
        config->faults.no_init_answer = cJSON_IsTrue(no_init);
    }
    struct Number {
        const char* name;
        int64_t* target;
    };
    // The speed grade is read through a 64-bit temporary so the shared range check can run before
    // it is narrowed to uint8_t.
    int64_t uhs = config->uhs_speed_grade;
    const Number numbers[] = {
        {"data_crc_error_at_block", &config->faults.data_crc_at_block},
        {"data_timeout_at_block", &config->faults.data_timeout_at_block},
        {"stall_at_block", &config->faults.stall_at_block},
        {"dies_after_transfers", &config->faults.dies_after_transfers},
        {"uhs_speed_grade", &uhs},
    };
    for(const Number& n : numbers) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(card, n.name);
        if(!item) continue;
        // Accepts whole numbers from 0 to 4294967295. The round trip through int64_t rejects
        // fractions, so 2.5 fails while 7 passes.
        if(!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > 4294967295.0 ||
           item->valuedouble != double(int64_t(item->valuedouble))) {
            *error = std::string("scenario: card ") + n.name + " must be a whole number from 0";
            return false;
        }
        *n.target = int64_t(item->valuedouble);
    }
    // Checked after the loop because the shared bound allows up to 4294967295, so a grade of 16 is
    // only caught here.
    if(uhs > 15) {
        *error = "scenario: card uhs_speed_grade must be 0 to 15";
        return false;
    }
    config->uhs_speed_grade = uint8_t(uhs);
    return true;
}

std::unique_ptr<SdcardAttachment> sdcard_attach(Board& board, const std::string& image, bool emmc,
                                                const cJSON* scenario_card, std::string* error) {
    CardConfig config;
    // The flag only chooses the starting kind; a kind in the scenario object replaces it.
    config.kind = emmc ? CardKind::Emmc : CardKind::SdHc;
    if(!sdcard_config_from_json(scenario_card, &config, error)) return nullptr;
    std::unique_ptr<CardModel> card;
    // An empty image path skips the card model, leaving the controller with a null card.
    if(!image.empty()) {
        card = std::make_unique<CardModel>(config, image, error);
        // A CardModel that failed to open has already written error itself.
        if(!card->ok()) return nullptr;
    }
    return std::make_unique<SdcardAttachment>(board, std::move(card));
}

} // namespace sim
