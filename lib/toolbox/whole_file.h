#pragma once
// A small file read whole into one heap block, for documents that are parsed in memory (the update
// manifest, the JSON settings files). The size is checked before anything is allocated, so a damaged
// or hostile file on the card is a failed read instead of an exhausted heap.
#include "storage.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Largest JSON document read whole. Manifests and settings files stay well under 2 KiB, and cJSON's tree
// of a document can take some twenty times the text's size on the heap, so the cap is kept small.
#define WHOLE_FILE_JSON_MAX_SIZE (8u * 1024u)

typedef enum {
    WholeFileReadOk = 0,
    WholeFileReadEmpty = 1,
    WholeFileReadTooLarge = 2,
    WholeFileReadShort = 3,
} WholeFileRead;

// Reads the open `file` from its current position, expecting its whole size, into a new block of size + 1
// bytes ending in a NUL. Only WholeFileReadOk sets `*text` (the caller frees it) and `*size`; a file
// larger than `max_size` bytes is WholeFileReadTooLarge, a read of fewer bytes than the size is
// WholeFileReadShort.
WholeFileRead whole_file_read(File* file, size_t max_size, char** text, size_t* size);

#ifdef __cplusplus
}
#endif
