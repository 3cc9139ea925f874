/*
 * Turns the boot loader's collected text into the updater's next move. Each call to
 * sl_dialogue_step looks only for the prompt the current state waits for. On a match it clears the
 * text, moves the state on by one and names the byte or action to take. States only move forward,
 * from Init towards InstallSuccess or InstallFail, except past KermitSend, which the caller must
 * leave itself. The caller must call sl_dialogue_step again at once while a step's again flag is
 * set.
 */
#include "sl_bootloader_dialogue.h"

#include "tavo/core/log.h"

#include <string.h>

#define TAG "SlUpdater"

namespace {

// The boot loader's texts that the dialogue waits for.
const char kPromptLeader[] = "Enter 'U'";
const char kPromptMenuBaud[] = "Change UART Baud Rate\r\n";
const char kPromptBaudListEnd[] = "5 115200\r\n";
const char kBaudUpdated[] = "Baud Rate was updated successfully!";
const char kPromptCommand[] = "Enter Next Command";
const char kPromptWirelessSlot[] = "Enter Wireless Image No(0-f)";
const char kPromptM4Slot[] = "Enter M4 Image No(1-f)";
const char kPromptSendNwp[] = "Send NWP firmware(*.rps) ";
const char kPromptSendMcu[] = "Send MCU firmware(*.rps)";
const char kInstallSuccess[] = "Upgradation Successful";
const char kInstallFailure[] = "Upgradation Failed";

// kBaudUpdated is the longest of the prompts above; a prompt longer than the kept text could never
// be found whole once the end of sl_dialogue_step had cut the text.
static_assert(sizeof(kBaudUpdated) <= SL_DIALOGUE_TEXT_KEEP, "a prompt must fit in the kept text");

constexpr uint8_t kLeader = 'U';
constexpr uint8_t kChangeBaudRate = 'b';
constexpr uint8_t kImageTypeStack = 'B';
constexpr uint8_t kImageTypeApplication = '4';
constexpr uint8_t kImageSlotStack = '0';
constexpr uint8_t kImageSlotApplication = '1';

// Searches the whole text from its start. A match discards everything collected so far, including
// any bytes after the prompt, so the next state only ever sees text that arrives later.
bool take(TavoString* text, const char* prompt) {
    if(tavo_string_search_str(text, prompt, 0) == TAVO_STRING_NOT_FOUND) return false;
    tavo_string_reset(text);
    return true;
}

// The defaults give a step with no byte that waits for new text instead of running again.
SlDialogueStep step(SlDialogueAction action, uint8_t byte = 0, bool again = false) {
    return SlDialogueStep{action, byte, again};
}

} // namespace

// Appends byte by byte with no limit; the text is only bounded when sl_dialogue_step trims it
// after a failed match.
void sl_dialogue_collect(TavoString* text, const uint8_t* data, size_t size) {
    for(size_t i = 0; i < size; i++) {
        if(data[i] != 0) tavo_string_push_back(text, (char)data[i]);
    }
}

SlDialogueStep sl_dialogue_step(Si917BootloaderState* state, bool is_stack_image, TavoString* text) {
    switch(*state) {
    case Si917BootloaderStateInit:
        if(take(text, kPromptLeader)) {
            *state = Si917BootloaderStateBoot;
            return step(SlDialogueSend, kLeader);
        }
        break;
    case Si917BootloaderStateBoot:
        if(take(text, kPromptMenuBaud)) {
            *state = Si917BootloaderStateChangeBaudRate;
            return step(SlDialogueSend, kChangeBaudRate);
        }
        break;
    case Si917BootloaderStateChangeBaudRate:
        if(take(text, kPromptBaudListEnd)) {
            *state = Si917BootloaderStateChangeBaudRateNewLeader;
            return step(SlDialogueChangeBaudRate);
        }
        break;
    case Si917BootloaderStateChangeBaudRateNewLeader:
        // The first text at the new rate gets one more leader; it may already hold the confirmation.
        *state = Si917BootloaderStateChangeBaudRateSuccess;
        return step(SlDialogueSend, kLeader, true);
    case Si917BootloaderStateChangeBaudRateSuccess:
        if(take(text, kBaudUpdated)) {
            *state = Si917BootloaderStateSetImageType;
            return step(SlDialogueWait);
        }
        break;
    case Si917BootloaderStateSetImageType:
        if(take(text, kPromptCommand)) {
            *state = Si917BootloaderStateSetImageSlot;
            return step(SlDialogueSendImageType, is_stack_image ? kImageTypeStack : kImageTypeApplication);
        }
        break;
    case Si917BootloaderStateSetImageSlot:
        // Prompt and answer both depend on the image type: the stack image goes to slot '0', the
        // application image to slot '1'.
        if(take(text, is_stack_image ? kPromptWirelessSlot : kPromptM4Slot)) {
            *state = Si917BootloaderStateKermitInit;
            return step(SlDialogueSend, is_stack_image ? kImageSlotStack : kImageSlotApplication);
        }
        break;
    case Si917BootloaderStateKermitInit:
        if(take(text, is_stack_image ? kPromptSendNwp : kPromptSendMcu)) {
            *state = Si917BootloaderStateKermitSend;
            return step(SlDialogueStartKermit);
        }
        break;
    // Neither a search nor trimming happens here: the caller hands the whole text to Kermit and
    // sets WaitInstall itself when the transfer ends, so this state never moves on its own.
    case Si917BootloaderStateKermitSend: return step(SlDialogueKermit);
    case Si917BootloaderStateWaitInstall:
        if(take(text, kInstallSuccess)) {
            *state = Si917BootloaderStateInstallSuccess;
            return step(SlDialogueStop);
        }
        // Success is searched first, so a text holding both results ends as success.
        if(take(text, kInstallFailure)) {
            *state = Si917BootloaderStateInstallFail;
            return step(SlDialogueStop);
        }
        break;
    case Si917BootloaderStateInstallSuccess:
    case Si917BootloaderStateInstallFail: return step(SlDialogueStop);
    // Any value outside the enum stops the session and leaves the state unchanged.
    default:
        TAVO_LOG_E(TAG, "Invalid state: %d", (int)*state);
        return step(SlDialogueStop);
    }
    // Reached only when nothing matched. For example, 100 collected bytes are cut by 36 to the
    // last 64, so a prompt split across chunks can still complete.
    const size_t size = tavo_string_size(text);
    if(size > SL_DIALOGUE_TEXT_KEEP) tavo_string_right(text, size - SL_DIALOGUE_TEXT_KEEP);
    return step(SlDialogueWait);
}
