#pragma once
#include <stdint.h>
// The image's entry from reset. On the board it is `main`; in the simulator build the host process
// owns `main`, so the virtual board's reset handler calls the image under this name instead.
#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELMORA_TARGET_SIM)
int velmora_image_main(void);
#define VELMORA_IMAGE_MAIN velmora_image_main
#else
int main(void);
#define VELMORA_IMAGE_MAIN main
#endif

// Body of the Init thread.
int32_t init_task(void* context);

#ifdef __cplusplus
}
#endif
