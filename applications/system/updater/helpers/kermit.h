#pragma once
// Minimal Kermit sender for the SiWx917 boot loader: one file, type-1 checks, control prefixing,
// long data packets once the receiver agrees, no retransmission. A pure protocol engine: received
// bytes are fed in, file bytes are pulled and packets pushed through the user's callbacks.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KERMIT_FILE_NAME "FIRMWA.RPS"
#define KERMIT_DEFAULT_MAX_PACKET_LENGTH 94U
#define KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH 9024U
#define KERMIT_MARK 0x01U
#define KERMIT_END 0x0DU
#define KERMIT_QCTL '#'

typedef enum {
    KERMIT_PACKET_TYPE_INIT = 'S',
    KERMIT_PACKET_TYPE_FILE = 'F',
    KERMIT_PACKET_TYPE_DATA = 'D',
    KERMIT_PACKET_TYPE_EOF = 'Z',
    KERMIT_PACKET_TYPE_BREAK = 'B',
    KERMIT_PACKET_TYPE_ACK = 'Y',
    KERMIT_PACKET_TYPE_NAK = 'N',
} kermit_packet_type_t;

typedef enum {
    KERMIT_PACKET_STATE_ERROR = 0,
    KERMIT_PACKET_STATE_WAIT_MARK = 1,
    KERMIT_PACKET_STATE_WAIT_LEN = 2,
    KERMIT_PACKET_STATE_WAIT_SEQ = 3,
    KERMIT_PACKET_STATE_WAIT_TYPE = 4,
    KERMIT_PACKET_STATE_WAIT_CONTENTS = 5,
    KERMIT_PACKET_STATE_WAIT_CHECKSUM = 6,
    KERMIT_PACKET_STATE_WAIT_END = 7,
} kermit_packet_state_t;

typedef enum {
    KERMIT_FILE_TRANSFER_STATE_IDLE = 0,
    KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS = 1,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_NAME = 2,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA = 3,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF = 4,
    KERMIT_FILE_TRANSFER_STATE_SEND_BREAK = 5,
    KERMIT_FILE_TRANSFER_STATE_DONE = 6,
} kermit_file_transfer_state_t;

typedef struct {
    // Bytes read into `buffer` (at most `length`), 0 at the end of the file, negative on failure.
    int32_t (*src_file_read)(void* context, uint8_t* buffer, uint32_t length);
    // Bytes sent; anything short of `length` fails the transfer.
    int32_t (*comms_send)(void* context, const uint8_t* data, uint32_t length);
} kermit_io_t;

typedef struct {
    uint8_t* data;
    int32_t sz;
} kermit_packet_t;

typedef struct kermit_t kermit_t;

static inline uint8_t kermit_tochar(uint8_t x) {
    return (uint8_t)(x + 32);
}
static inline uint8_t kermit_fromchar(uint8_t x) {
    return (uint8_t)(x - 32);
}
static inline uint8_t kermit_ctl(uint8_t x) {
    return (uint8_t)(x ^ 64);
}

// Type-1 block check over `length` bytes, as the printable character that goes on the line.
uint8_t kermit_checksum(const uint8_t* data, size_t length);

// `io` is kept by pointer and must outlive the sender.
kermit_t* kermit_alloc(const kermit_io_t* io, void* context);
void kermit_free(kermit_t* kermit);
void kermit_reset_state(kermit_t* kermit);

// Sends the Send-Init packet; only in the idle state.
bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds);
// False at the first byte that ends in an error; the rest of `data` is not looked at.
bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length);
bool kermit_is_active(const kermit_t* kermit);

kermit_file_transfer_state_t kermit_get_file_transfer_state(const kermit_t* kermit);
uint32_t kermit_get_max_packet_length(const kermit_t* kermit);
uint32_t kermit_get_max_ext_packet_length(const kermit_t* kermit);

// Both advance the sequence counter. A packet whose length field (data, check byte and, in a short
// packet, the sequence and type characters) exceeds the negotiated maximum is a programming error.
kermit_packet_t* kermit_create_packet(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data, size_t length);
kermit_packet_t* kermit_create_ext_packet(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data,
                                          size_t length);
void kermit_packet_free(kermit_packet_t* packet);

#ifdef __cplusplus
}
#endif
