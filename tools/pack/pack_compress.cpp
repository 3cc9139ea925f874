/*
 * Compresses whole byte buffers in memory for package archives. pack_gzip makes one deflate call
 * into a buffer sized from deflateBound. pack_heatshrink alternates sinking input and draining
 * output through a fixed 4096-byte buffer until the encoder reports it is finished.
 * pack_heatshrink_archive puts a seven-byte header in front of that raw stream.
 */
#include "pack_compress.h"

#include <heatshrink_encoder.h>
#include <zlib.h>

#include <stdexcept>

std::vector<uint8_t> pack_gzip(const std::vector<uint8_t>& data) {
    z_stream zs = {};
    // Window bits 15 + 16 writes the gzip wrapper.
    if(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound covers the worst case for the whole input, plus 64 bytes of slack, so one
    // Z_FINISH call is expected to end the stream.
    std::vector<uint8_t> out(deflateBound(&zs, (uLong)data.size()) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = (uInt)data.size();
    zs.next_out = out.data();
    zs.avail_out = (uInt)out.size();
    int result = deflate(&zs, Z_FINISH);
    // The vector is trimmed to what was written before the result is checked, and deflateEnd
    // releases zlib's state on both the success and the failure path.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if(result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::vector<uint8_t> pack_heatshrink(const std::vector<uint8_t>& data, uint8_t window_sz2, uint8_t lookahead_sz2) {
    heatshrink_encoder* hse = heatshrink_encoder_alloc(window_sz2, lookahead_sz2);
    if(!hse) throw std::runtime_error("heatshrink window/look-ahead sizes refused");
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    size_t offset = 0;
    // A single sink or finish can leave more than 4096 bytes pending, so polling repeats while the
    // encoder says HSER_POLL_MORE.
    auto drain = [&]() {
        HSE_poll_res poll;
        do {
            size_t produced = 0;
            poll = heatshrink_encoder_poll(hse, buffer, sizeof(buffer), &produced);
            if(poll < 0) throw std::runtime_error("heatshrink poll failed");
            out.insert(out.end(), buffer, buffer + produced);
        } while(poll == HSER_POLL_MORE);
    };
    // The encoder may accept only part of the remaining input per call; offset advances by what
    // was taken, and output is drained each time to make room for more.
    while(offset < data.size()) {
        size_t sunk = 0;
        if(heatshrink_encoder_sink(hse, const_cast<uint8_t*>(data.data()) + offset, data.size() - offset, &sunk) < 0) {
            throw std::runtime_error("heatshrink sink failed");
        }
        offset += sunk;
        drain();
    }
    while(heatshrink_encoder_finish(hse) == HSER_FINISH_MORE) drain();
    heatshrink_encoder_free(hse);
    return out;
}

std::vector<uint8_t> pack_heatshrink_archive(
    const std::vector<uint8_t>& data,
    uint8_t window_sz2,
    uint8_t lookahead_sz2) {
    // The header carries the same window and look-ahead sizes the body is encoded with, so a
    // reader can set up a matching decoder from the file alone.
    std::vector<uint8_t> out = {'H', 'S', 'D', 'S', 1, window_sz2, lookahead_sz2};
    std::vector<uint8_t> body = pack_heatshrink(data, window_sz2, lookahead_sz2);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
