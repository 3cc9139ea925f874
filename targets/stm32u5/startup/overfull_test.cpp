// Linked into a copy of the image only to show that the link refuses an image that leaves less heap
// than the system needs: this takes the 217 KiB or so that are to spare today, and more. The link
// keeps it as a root of its section garbage collection.
#include <stdint.h>

extern "C" {
uint8_t velmora_overfull_block[512 * 1024];
}
