// Kermit sender: builds packets, drives the transfer from the receiver's answers.
#include "kermit_i.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <stdlib.h>
#include <string.h>

#define TAG "Kermit"

namespace {

// Allocation failure is fatal and blocks start zeroed, as everywhere in the image.
void* kermit_zalloc(size_t size) {
    // calloc gives zeroed memory; tavo_check stops on a null result.
    void* block = calloc(1, size);
    tavo_check(block);
    return block;
}

// A size of 0 still allocates one byte so data is never null, while sz stays 0.
kermit_packet_t* kermit_packet_alloc(size_t size) {
    kermit_packet_t* packet = static_cast<kermit_packet_t*>(kermit_zalloc(sizeof(kermit_packet_t)));
    packet->data = static_cast<uint8_t*>(kermit_zalloc(size ? size : 1));
    packet->sz = (int32_t)size;
    return packet;
}

// Returns the current sequence number and advances the counter modulo 64, so 0 follows 63.
uint8_t kermit_next_seq(kermit_t* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = (uint8_t)((kermit->seq_counter + 1) % 64);
    return seq;
}

// The packet is freed whether or not the send worked. The result is true only when every byte went
// out.
bool kermit_send_packet(kermit_t* kermit, kermit_packet_t* packet) {
    int32_t sent = kermit->io->comms_send(kermit->io_context, packet->data, (uint32_t)packet->sz);
    bool result = sent == packet->sz;
    kermit_packet_free(packet);
    return result;
}

bool kermit_send(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data, size_t length) {
    return kermit_send_packet(kermit, kermit_create_packet(kermit, type, data, length));
}

void kermit_rx_drop(kermit_t* kermit) {
    if(kermit->rx.contents) {
        kermit_packet_free(kermit->rx.contents);
        kermit->rx.contents = NULL;
    }
}

// The receiver's answer must be exactly the size of an init packet.
bool kermit_parse_session_params(kermit_t* kermit, const kermit_packet_t* packet) {
    if(packet->sz != (int32_t)sizeof(kermit_init_packet_t)) {
        TAVO_LOG_E(TAG, "Invalid ACK packet size: %ld", (long)packet->sz);
        return false;
    }
    const kermit_init_packet_t* params = reinterpret_cast<const kermit_init_packet_t*>(packet->data);
    uint32_t maxl = kermit_fromchar(params->maxl);
    uint32_t maxlx1 = kermit_fromchar(params->maxlx1);
    uint32_t maxlx2 = kermit_fromchar(params->maxlx2);
    // The extended length is two base-95 digits: maxlx1 3 and maxlx2 5 give 3 * 95 + 5 = 290.
    uint32_t max_ext = maxlx1 * 95 + maxlx2;
    // Limits the file-name and data packets cannot honour would end in a crash when the packets
    // are built, so such an answer is refused like a malformed one.
    if(maxl < KERMIT_MIN_PEER_MAX_PACKET_LENGTH || maxl > KERMIT_MAX_PEER_MAX_PACKET_LENGTH || maxlx1 > 94 ||
       maxlx2 > 94 || max_ext < KERMIT_MIN_PEER_MAX_EXT_PACKET_LENGTH) {
        TAVO_LOG_E(TAG, "Invalid session params: max len %ld, max ext len %ld", (long)maxl, (long)max_ext);
        return false;
    }
    // The limits are stored only after all checks pass, so a refused answer keeps the previous
    // ones.
    kermit->max_packet_length = maxl;
    kermit->max_ext_packet_length = max_ext;
    TAVO_LOG_I(TAG, "Established max len: %ld, max ext len: %ld", (long)kermit->max_packet_length,
               (long)kermit->max_ext_packet_length);
    return true;
}

// Writes the prefixed form of `in` into `out` (room for twice `length`); returns the bytes written.
size_t kermit_encode(const uint8_t* in, size_t length, uint8_t* out) {
    size_t pos = 0;
    for(size_t i = 0; i < length; i++) {
        uint8_t b = in[i];
        // Bytes with bits 0x60 clear (0x00..0x1F and 0x80..0x9F) and DEL become the prefix
        // followed by kermit_ctl of the byte. A literal prefix byte is doubled. Everything else
        // passes through, so each input byte takes one or two output bytes.
        if((b & 0x60) == 0 || b == 0x7F) {
            out[pos++] = KERMIT_QCTL;
            out[pos++] = kermit_ctl(b);
        } else if(b == KERMIT_QCTL) {
            out[pos++] = KERMIT_QCTL;
            out[pos++] = KERMIT_QCTL;
        } else {
            out[pos++] = b;
        }
    }
    return pos;
}

bool kermit_encode_file_data_packet(kermit_t* kermit) {
    // Data packets are built only in the data state and only after a peer limit at least the
    // minimum has been set.
    tavo_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA);
    tavo_check(kermit->max_ext_packet_length >= KERMIT_MIN_PEER_MAX_EXT_PACKET_LENGTH);
    // Every file byte may take two characters, and the receiver's limit is kept even by a receiver
    // that counts the whole packet up to its check byte.
    uint32_t chunk = (kermit->max_ext_packet_length - KERMIT_EXT_FRAME_LENGTH) / 2;
    // One scratch block: the file bytes, then room for their worst-case encoding.
    uint8_t* scratch = static_cast<uint8_t*>(kermit_zalloc(chunk * 3));
    // scratch holds chunk file bytes, followed by 2 * chunk bytes for the encoding, which is the
    // most kermit_encode can write.
    uint8_t* encoded = scratch + chunk;
    int32_t read = kermit->io->src_file_read(kermit->io_context, scratch, chunk);
    bool result;
    // A negative count, or more bytes than asked for, is an error. Zero means end of file: the
    // state switches to EOF before the EOF packet goes out, so the next ACK sends the break.
    if(read < 0 || (uint32_t)read > chunk) {
        TAVO_LOG_E(TAG, "File read failed: %ld", (long)read);
        result = false;
    } else if(read == 0) {
        TAVO_LOG_I(TAG, "EOF packet");
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF;
        result = kermit_send(kermit, KERMIT_PACKET_TYPE_EOF, NULL, 0);
    } else {
        size_t length = kermit_encode(scratch, (size_t)read, encoded);
        result = kermit_send_packet(kermit, kermit_create_ext_packet(kermit, KERMIT_PACKET_TYPE_DATA, encoded, length));
    }
    free(scratch);
    return result;
}

bool kermit_process_ack(kermit_t* kermit, const kermit_packet_t* packet) {
    switch(kermit->file_transfer_state) {
    case KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS: {
        // The state advances and the file-name packet is sent even when the parameters are
        // refused. The result is then false and the previous limits stay.
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA;
        bool params_ok = kermit_parse_session_params(kermit, packet);
        bool sent = kermit_send(kermit, KERMIT_PACKET_TYPE_FILE, (const uint8_t*)KERMIT_FILE_NAME,
                                strlen(KERMIT_FILE_NAME));
        return params_ok && sent;
    }
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA:
        // Every ACK in the data state sends the next chunk, or the EOF packet once the source is
        // exhausted.
        return kermit_encode_file_data_packet(kermit);
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_BREAK;
        return kermit_send(kermit, KERMIT_PACKET_TYPE_BREAK, NULL, 0);
    case KERMIT_FILE_TRANSFER_STATE_SEND_BREAK:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_DONE;
        TAVO_LOG_I(TAG, "File transfer done");
        return true;
    default:
        TAVO_LOG_E(TAG, "Invalid state for ACK packet: %d", (int)kermit->file_transfer_state);
        return false;
    }
}

bool kermit_process_packet(kermit_t* kermit) {
    const kermit_packet_t* packet = kermit->rx.contents;
    // The ACK must carry the sequence number of the last packet sent, one below seq_counter modulo
    // 64. After sending seq 63 the counter is 0, and (63 + 1) % 64 matches it.
    if((kermit->rx.seq + 1) % 64 != kermit->seq_counter) {
        TAVO_LOG_E(TAG, "Broken sequencing");
        return false;
    }
    switch(kermit->rx.type) {
    case KERMIT_PACKET_TYPE_NAK:
        TAVO_LOG_E(TAG, "NAK received");
        return false;
    case KERMIT_PACKET_TYPE_ACK:
        return kermit_process_ack(kermit, packet);
    default:
        TAVO_LOG_E(TAG, "Unsupported packet type: '%c' (%02xh)", (char)kermit->rx.type, (unsigned)kermit->rx.type);
        return false;
    }
}

bool kermit_feed_byte(kermit_t* kermit, uint8_t b) {
    kermit_rx_t* rx = &kermit->rx;
    switch(rx->state) {
    case KERMIT_PACKET_STATE_WAIT_MARK:
        // Bytes before a mark are skipped without error.
        if(b == KERMIT_MARK) rx->state = KERMIT_PACKET_STATE_WAIT_LEN;
        return true;
    case KERMIT_PACKET_STATE_WAIT_LEN: {
        unsigned n = kermit_fromchar(b);
        // The length must fit the current short-packet limit, no earlier packet may still be
        // pending, and at least 3 is needed for seq, type and check.
        if(n > kermit->max_packet_length) {
            TAVO_LOG_E(TAG, "Invalid packet length: %u > %lu", n, (unsigned long)kermit->max_packet_length);
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return false;
        }
        if(rx->contents) {
            TAVO_LOG_E(TAG, "Packet already allocated but not processed");
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return false;
        }
        if(n < 3) {
            TAVO_LOG_E(TAG, "Invalid packet length: %u < 3", n);
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return false;
        }
        // The length counts seq, type and check plus the data, so there are n - 3 data bytes. An n
        // of 3 gives an empty packet that goes straight to the check.
        rx->len = n - 3;
        rx->contents = kermit_packet_alloc(rx->len);
        rx->state = KERMIT_PACKET_STATE_WAIT_SEQ;
        return true;
    }
    case KERMIT_PACKET_STATE_WAIT_SEQ:
        rx->seq = kermit_fromchar(b);
        rx->state = KERMIT_PACKET_STATE_WAIT_TYPE;
        return true;
    case KERMIT_PACKET_STATE_WAIT_TYPE:
        rx->type = b;
        rx->state = rx->len ? KERMIT_PACKET_STATE_WAIT_CONTENTS : KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        return true;
    case KERMIT_PACKET_STATE_WAIT_CONTENTS:
        // The index sz - len walks forward from 0 while len counts down. With sz 4, bytes land at
        // 0, 1, 2 and 3.
        rx->contents->data[rx->contents->sz - (int32_t)rx->len] = b;
        rx->len--;
        if(rx->len == 0) {
            rx->state = KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        } else if(b == KERMIT_END) {
            // A packet end inside the data means the length field lied: the packet is lost.
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return false;
        }
        return true;
    case KERMIT_PACKET_STATE_WAIT_CHECKSUM:
        rx->checksum = kermit_fromchar(b);
        rx->state = KERMIT_PACKET_STATE_WAIT_END;
        return true;
    case KERMIT_PACKET_STATE_WAIT_END: {
        if(b != KERMIT_END) {
            TAVO_LOG_E(TAG, "Invalid end of packet");
            rx->state = KERMIT_PACKET_STATE_ERROR;
            return false;
        }
        // A complete packet is processed and dropped, and the receiver waits for the next mark,
        // whatever processing returned.
        bool result = kermit_process_packet(kermit);
        kermit_rx_drop(kermit);
        rx->state = KERMIT_PACKET_STATE_WAIT_MARK;
        return result;
    }
    // Once in the error state, each further byte lands here and fails until kermit_reset_state.
    default:
        TAVO_LOG_E(TAG, "Error state");
        TAVO_LOG_E(TAG, "Invalid state: %d", (int)rx->state);
        return false;
    }
}

// Writes the check byte and the end byte right after the data and returns the position past them.
uint8_t* kermit_write_footer(uint8_t* packet_start, uint8_t* data_end) {
    // The check covers everything after the mark.
    data_end[0] = kermit_checksum(packet_start + 1, (size_t)(data_end - packet_start - 1));
    data_end[1] = KERMIT_END;
    return data_end + sizeof(kermit_packet_footer_t);
}

} // namespace

// Single-character check: sum the bytes, fold bits 6 and 7 into the low six bits, then make the
// result printable. For a sum of 200: (200 + 3) & 63 = 11, sent as kermit_tochar(11).
uint8_t kermit_checksum(const uint8_t* data, size_t length) {
    uint32_t s = 0;
    for(size_t i = 0; i < length; i++) s += data[i];
    return kermit_tochar((uint8_t)((s + ((s >> 6) & 3)) & 63));
}

// A new sender starts idle with the default limits; kermit_start must be called before feeding
// answers.
kermit_t* kermit_alloc(const kermit_io_t* io, void* context) {
    tavo_check(io);
    kermit_t* kermit = static_cast<kermit_t*>(kermit_zalloc(sizeof(kermit_t)));
    kermit->io = io;
    kermit->io_context = context;
    kermit_reset_state(kermit);
    return kermit;
}

// Resetting first frees any packet still being received.
void kermit_free(kermit_t* kermit) {
    tavo_check(kermit);
    kermit_reset_state(kermit);
    free(kermit);
}

// Restores the default limits and sequence counter, drops any half-received packet and returns to
// idle, so a new session can start.
void kermit_reset_state(kermit_t* kermit) {
    tavo_check(kermit);
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_DEFAULT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH;
    kermit_rx_drop(kermit);
    kermit->rx.type = 0;
    kermit->rx.seq = 0;
    kermit->rx.len = 0;
    kermit->rx.checksum = 0;
    kermit->rx.state = KERMIT_PACKET_STATE_WAIT_MARK;
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_IDLE;
}

// Allowed only from idle. The init packet advertises this side's limits and timeout and expects an
// ACK carrying the peer's.
bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds) {
    tavo_check(kermit);
    tavo_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_IDLE);
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS;
    kermit_init_packet_t init = {
        .maxl = kermit_tochar((uint8_t)kermit->max_packet_length),
        .timo = kermit_tochar(timeout_seconds),
        .npad = kermit_tochar(0),
        .padc = kermit_ctl(0),
        .eol = kermit_tochar(KERMIT_END),
        .qctl = KERMIT_QCTL,
        .ebq = 'N',
        .bct = '1',
        .rpt = ' ',
        .capas = kermit_tochar(2),
        .wslots = kermit_tochar(0),
        .maxlx1 = kermit_tochar((uint8_t)(kermit->max_ext_packet_length / 95)),
        .maxlx2 = kermit_tochar((uint8_t)(kermit->max_ext_packet_length % 95)),
    };
    return kermit_send(kermit, KERMIT_PACKET_TYPE_INIT, reinterpret_cast<const uint8_t*>(&init), sizeof(init));
}

// Stops at the first byte that fails, leaving the rest unread; the caller learns only that the
// transfer broke.
bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length) {
    tavo_check(kermit);
    tavo_check(data);
    tavo_check(length);
    for(size_t i = 0; i < length; i++) {
        if(!kermit_feed_byte(kermit, data[i])) return false;
    }
    return true;
}

// Reports true in every state but DONE, including IDLE before kermit_start.
bool kermit_is_active(const kermit_t* kermit) {
    tavo_check(kermit);
    return kermit->file_transfer_state != KERMIT_FILE_TRANSFER_STATE_DONE;
}

kermit_file_transfer_state_t kermit_get_file_transfer_state(const kermit_t* kermit) {
    tavo_check(kermit);
    return kermit->file_transfer_state;
}

uint32_t kermit_get_max_packet_length(const kermit_t* kermit) {
    tavo_check(kermit);
    return kermit->max_packet_length;
}

uint32_t kermit_get_max_ext_packet_length(const kermit_t* kermit) {
    tavo_check(kermit);
    return kermit->max_ext_packet_length;
}

kermit_packet_t* kermit_create_packet(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data, size_t length) {
    tavo_check(kermit);
    // The data plus the short-packet overhead must fit the peer's short limit; anything larger
    // stops on the check.
    tavo_check(length + KERMIT_SHORT_LENGTH_OVERHEAD <= kermit->max_packet_length);
    tavo_check(data || length == 0);
    kermit_packet_t* packet =
        kermit_packet_alloc(sizeof(kermit_packet_header_t) + length + sizeof(kermit_packet_footer_t));
    kermit_packet_header_t* header = reinterpret_cast<kermit_packet_header_t*>(packet->data);
    header->mark = KERMIT_MARK;
    header->length = kermit_tochar((uint8_t)(length + KERMIT_SHORT_LENGTH_OVERHEAD));
    header->seq = kermit_tochar(kermit_next_seq(kermit));
    header->type = (uint8_t)type;
    uint8_t* body = packet->data + sizeof(kermit_packet_header_t);
    if(length) memcpy(body, data, length);
    // The footer follows the data directly; packet->sz already includes header, data and footer.
    kermit_write_footer(packet->data, body + length);
    return packet;
}

kermit_packet_t* kermit_create_ext_packet(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data,
                                          size_t length) {
    tavo_check(kermit);
    // The data plus the check must fit the peer's extended limit.
    tavo_check(length + KERMIT_CHECK_LENGTH <= kermit->max_ext_packet_length);
    tavo_check(data || length == 0);
    kermit_packet_t* packet =
        kermit_packet_alloc(sizeof(kermit_packet_ext_header_t) + length + sizeof(kermit_packet_footer_t));
    kermit_packet_ext_header_t* header = reinterpret_cast<kermit_packet_ext_header_t*>(packet->data);
    header->mark = KERMIT_MARK;
    // A blank length character marks the packet as extended; the real length follows in length1
    // and length2.
    header->blank = kermit_tochar(0);
    header->seq = kermit_tochar(kermit_next_seq(kermit));
    header->type = (uint8_t)type;
    // The length counts data plus check in base 95: 288 data bytes with a one-byte check give 289,
    // sent as 3 and 4.
    header->length1 = kermit_tochar((uint8_t)((length + KERMIT_CHECK_LENGTH) / 95));
    header->length2 = kermit_tochar((uint8_t)((length + KERMIT_CHECK_LENGTH) % 95));
    // The header check covers the five header bytes after the mark.
    header->header_checksum = kermit_checksum(packet->data + 1, 5);
    uint8_t* body = packet->data + sizeof(kermit_packet_ext_header_t);
    if(length) memcpy(body, data, length);
    kermit_write_footer(packet->data, body + length);
    return packet;
}

// Frees both the data block and the packet itself; the packet must not be used afterwards.
void kermit_packet_free(kermit_packet_t* packet) {
    tavo_check(packet);
    free(packet->data);
    free(packet);
}
