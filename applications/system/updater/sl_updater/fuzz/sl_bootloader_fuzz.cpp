// Fuzz target fuzz_sl_bootloader: the SiWx917 boot loader's text answers through the menu dialogue
// and, once the transfer starts, the Kermit sender, as the updater plays them. Byte 0: bit 0 the
// application image (else the radio stack), bits 1-4 the size less one of the chunks the rest arrives
// in. Beyond not crashing: the dialogue never steps back, the text it keeps stays bounded whatever the
// boot loader says, and a success is only reached after the whole file went through Kermit.
#include "kermit.h"
#include "sl_bootloader_dialogue.h"

#include <cstdlib>

namespace {

struct Transfer {
    uint32_t file_left;
};

int32_t read_file(void* context, uint8_t* buffer, uint32_t length) {
    Transfer* t = static_cast<Transfer*>(context);
    const uint32_t n = length < t->file_left ? length : t->file_left;
    for(uint32_t i = 0; i < n; i++) buffer[i] = (uint8_t)(i * 7);
    t->file_left -= n;
    return (int32_t)n;
}

int32_t send(void*, const uint8_t*, uint32_t length) {
    return (int32_t)length;
}

const kermit_io_t kIo = {read_file, send};

// The updater's answers: leader, baud menu, image types and slots.
bool is_answer(uint8_t byte) {
    return byte == 'U' || byte == 'b' || byte == 'B' || byte == '4' || byte == '0' || byte == '1';
}

// Plays the steps the collected text allows; false when the session is over.
bool play(Si917BootloaderState* state, bool stack, TavoString* text, kermit_t* kermit) {
    for(;;) {
        const Si917BootloaderState before = *state;
        const SlDialogueStep step = sl_dialogue_step(state, stack, text);
        if(*state < before) abort();
        switch(step.action) {
        case SlDialogueSend:
        case SlDialogueSendImageType:
            if(!is_answer(step.byte)) abort();
            break;
        case SlDialogueStartKermit:
            if(!kermit_start(kermit, 2)) return false;
            break;
        case SlDialogueKermit:
            if(tavo_string_size(text) > 0) {
                const uint8_t* bytes = (const uint8_t*)tavo_string_get_cstr(text);
                if(!kermit_feed_serial_data(kermit, bytes, tavo_string_size(text))) return false;
                tavo_string_reset(text);
            }
            if(!kermit_is_active(kermit)) *state = Si917BootloaderStateWaitInstall;
            break;
        case SlDialogueStop: return false;
        case SlDialogueWait:
        case SlDialogueChangeBaudRate: break;
        }
        if(!step.again) return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) return 0;
    const bool stack = (data[0] & 1) == 0;
    const size_t chunk = 1 + ((data[0] >> 1) & 15);
    Transfer transfer = {3000};
    kermit_t* kermit = kermit_alloc(&kIo, &transfer);
    TavoString* text = tavo_string_alloc();
    Si917BootloaderState state = Si917BootloaderStateInit;
    for(size_t at = 1; at < size; at += chunk) {
        sl_dialogue_collect(text, data + at, size - at < chunk ? size - at : chunk);
        if(!play(&state, stack, text, kermit)) break;
        if(tavo_string_size(text) > SL_DIALOGUE_TEXT_KEEP) abort();
    }
    if(state == Si917BootloaderStateInstallSuccess &&
       (transfer.file_left != 0 || kermit_get_file_transfer_state(kermit) != KERMIT_FILE_TRANSFER_STATE_DONE)) {
        abort();
    }
    tavo_string_free(text);
    kermit_free(kermit);
    return 0;
}
