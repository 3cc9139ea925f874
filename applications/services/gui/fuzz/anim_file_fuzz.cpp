// Fuzz target fuzz_anim_file: the input as a ".anim" file on the card, played by the animated-image
// widget on the back panel for a moment (frames read from the file as the timer runs) and drawn.
#include "anim_image.h"
#include "gui_fuzz_host.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuiFuzzHost host;
    host.put_input(data, size);
    AnimImage* anim = anim_image_alloc(host.screen(true));
    if(anim_image_set_source(anim, "/ext/input")) {
        if(anim_image_get_frame_count(anim) == 0) abort();
        host.advance(120);
        host.render();
        // A range past the end is clamped to the last frame; played once, it completes.
        anim_image_set_range(anim, 1, 0xFFFFFFFFu, false, false);
        anim_image_start(anim);
        host.advance(120);
        host.render();
    }
    anim_image_free(anim);
    return 0;
}
