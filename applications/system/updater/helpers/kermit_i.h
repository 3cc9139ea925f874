#pragma once
// Record layouts of the Kermit sender and its packets.
#include "kermit.h"

typedef struct {
    kermit_packet_t* contents; // the packet being received, or none
    uint8_t type;
    kermit_packet_state_t state;
    uint8_t seq;
    uint32_t len; // data bytes still expected
    uint8_t checksum;
} kermit_rx_t;

struct kermit_t {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length;
    uint8_t seq_counter;
    const kermit_io_t* io;
    void* io_context;
    kermit_rx_t rx;
    kermit_file_transfer_state_t file_transfer_state;
};

typedef struct __attribute__((packed)) {
    uint8_t mark;
    uint8_t length;
    uint8_t seq;
    uint8_t type;
} kermit_packet_header_t;

typedef struct __attribute__((packed)) {
    uint8_t mark;
    uint8_t blank;
    uint8_t seq;
    uint8_t type;
    uint8_t length1;
    uint8_t length2;
    uint8_t header_checksum;
} kermit_packet_ext_header_t;

typedef struct __attribute__((packed)) {
    uint8_t checksum;
    uint8_t end;
} kermit_packet_footer_t;

typedef struct __attribute__((packed)) {
    uint8_t maxl;
    uint8_t timo;
    uint8_t npad;
    uint8_t padc;
    uint8_t eol;
    uint8_t qctl;
    uint8_t ebq;
    uint8_t bct;
    uint8_t rpt;
    uint8_t capas;
    uint8_t wslots;
    uint8_t maxlx1;
    uint8_t maxlx2;
} kermit_init_packet_t;

static_assert(sizeof(kermit_packet_header_t) == 4, "short packet header is 4 bytes");
static_assert(sizeof(kermit_packet_ext_header_t) == 7, "extended packet header is 7 bytes");
static_assert(sizeof(kermit_init_packet_t) == 13, "Send-Init data is 13 bytes");

// A length field counts everything after it up to the check byte: in a short packet the sequence
// and type characters, the data and the check; in an extended one the data and the check.
#define KERMIT_CHECK_LENGTH 1U
#define KERMIT_SHORT_LENGTH_OVERHEAD 3U

// The protocol bounds an extended packet's length field (data and check) by the receiver's limit;
// some receivers (G-Kermit among them) count the whole packet from its mark, so data packets are
// sized to keep mark, header, data and check within the limit, which satisfies both readings.
#define KERMIT_EXT_FRAME_LENGTH (sizeof(kermit_packet_ext_header_t) + KERMIT_CHECK_LENGTH)

// The peer-advertised limits we accept. The receiver's maximum bounds the length field, so the
// file-name packet needs room for its ten characters, and a data packet for one prefixed byte;
// above these a length field would need more than its printable characters.
#define KERMIT_MIN_PEER_MAX_PACKET_LENGTH (sizeof(KERMIT_FILE_NAME) - 1 + KERMIT_SHORT_LENGTH_OVERHEAD)
#define KERMIT_MAX_PEER_MAX_PACKET_LENGTH 94U
#define KERMIT_MIN_PEER_MAX_EXT_PACKET_LENGTH (KERMIT_EXT_FRAME_LENGTH + 2U)
#define KERMIT_MAX_PEER_MAX_EXT_PACKET_LENGTH 9024U
