// Fuzz target fuzz_lvgl_image: the input as an LVGL binary image file on the card, shown by the image
// widget on both panels and drawn. A file that cannot be shown must give the load-error image.
#include "gui_fuzz_host.h"
#include "image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuiFuzzHost host;
    host.put_input(data, size);
    for(bool back : {true, false}) {
        Image* image = image_alloc(host.screen(back));
        bool shown = image_set_source(image, "/ext/input");
        const void* src = lv_image_get_src(image->image);
        if(shown ? src == &I_load_error_9x9 : src != &I_load_error_9x9) abort();
        host.render();
        image_free(image);
    }
    return 0;
}
