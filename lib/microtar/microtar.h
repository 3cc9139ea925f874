#pragma once
// A small POSIX ustar reader driven through a table of four I/O operations supplied by the caller.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MTAR_ESUCCESS = 0,
    MTAR_EFAILURE = -1,
    MTAR_EOPENFAIL = -2,
    MTAR_EREADFAIL = -3,
    MTAR_EWRITEFAIL = -4,
    MTAR_ESEEKFAIL = -5,
    MTAR_EBADCHKSUM = -6,
    MTAR_ENULLRECORD = -7,
    MTAR_ENOTFOUND = -8,
    MTAR_EBADNUMBER = -9,
};

enum {
    MTAR_TREG = '0',
    MTAR_TLNK = '1',
    MTAR_TSYM = '2',
    MTAR_TCHR = '3',
    MTAR_TBLK = '4',
    MTAR_TDIR = '5',
    MTAR_TFIFO = '6',
};

enum {
    MTAR_READ = 0,
    MTAR_WRITE = 1,
};

#define MTAR_BLOCK_SIZE 512U
// ustar prefix (155), '/', name (100) and the terminator.
#define MTAR_NAME_MAX 257U

typedef struct {
    uint32_t mode;
    uint64_t size;
    uint64_t mtime;
    char type;
    char name[MTAR_NAME_MAX];
} mtar_header_t;

typedef struct {
    // Each returns `size` on success or a negative MTAR_E* code.
    int32_t (*read)(void* stream, void* data, size_t size);
    int32_t (*write)(void* stream, const void* data, size_t size);
    // Absolute offset; 0 on success or a negative MTAR_E* code.
    int32_t (*seek)(void* stream, uint64_t offset);
    int32_t (*close)(void* stream);
} mtar_ops_t;

typedef struct mtar_t mtar_t;

// Called for each entry; a non-zero answer stops the walk and is returned by mtar_foreach.
typedef int32_t (*mtar_foreach_cb)(mtar_t* tar, const mtar_header_t* header, void* param);

struct mtar_t {
    const mtar_ops_t* ops;
    void* stream;
    int32_t access;
    bool is_open;
    uint64_t position; // where the stream stands
    uint64_t data_remaining; // bytes of the current entry's data not read yet
    mtar_header_t header;
};

// Clears the state and binds the operations and their context; access MTAR_READ or MTAR_WRITE.
void mtar_init(mtar_t* tar, int32_t access, const mtar_ops_t* ops, void* stream);
bool mtar_is_open(const mtar_t* tar);
int32_t mtar_access_mode(const mtar_t* tar);
// Closes the stream through the operation table.
int32_t mtar_close(mtar_t* tar);
// Walks every entry from the start; 0 at the end-of-archive block, else the first error or the
// callback's non-zero answer.
int32_t mtar_foreach(mtar_t* tar, mtar_foreach_cb callback, void* param);
// Reads at most the rest of the current entry's data; answers the count (0 at its end) or an error.
int32_t mtar_read_data(mtar_t* tar, void* buffer, size_t size);
bool mtar_eof_data(const mtar_t* tar);
// Parses one 512-byte header block: MTAR_ESUCCESS, MTAR_ENULLRECORD (end block), MTAR_EBADCHKSUM or
// MTAR_EBADNUMBER.
int32_t mtar_parse_header(const uint8_t* block, mtar_header_t* header);

#ifdef __cplusplus
}
#endif
