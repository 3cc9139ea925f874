// The toolbox's formats on data held in memory, so that the same cases run on the host and on the
// emulated Cortex-M33 (32-bit, newlib): CRC-32, the update manifest, gzip (a stream made by GNU gzip
// when the build configures) and heatshrink.
#include "toolbox/compress.h"
#include "toolbox/crc32_calc.h"
#include "toolbox/update_lib/update_manifest.h"

#include "in_memory_test_data.h"

#include <heatshrink_encoder.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

// Check values in one call and split across two calls, plus the payload against the CRC stored
// with it.
TEST(InMemory, Crc32CheckValues) {
    EXPECT_EQ(crc32_calc_buffer(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_calc_buffer(crc32_calc_buffer(0, "1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(crc32_calc_buffer(0, kGzipPayload, sizeof(kGzipPayload)), kGzipPayloadCrc32);
}

std::string text(const TavoString* s) { return tavo_string_get_cstr(s); }

// Each case lists the values expected after a parse; fields absent from the text read as 0 or as
// an empty path.
TEST(InMemory, ManifestFieldsAtTheEdgesOf32Bits) {
    const struct {
        const char* json;
        bool parsed;
        uint32_t version, crc;
        uint8_t target;
        const char* stage;
    } cases[] = {
        {R"({"version": 3, "target": 7, "updater_stage": "stage.bin", "updater_stage_crc32": 4294967295})", true, 3,
         0xFFFFFFFFu, 7, "stage.bin"},
        // Beyond the field's range only the low bits stay, as the device's integer conversion does.
        {R"({"version": 4294967296, "target": 263, "updater_stage_crc32": 4294967297})", true, 0, 1, 7, ""},
        {R"({"version": -1, "updater_stage": 5})", true, 0xFFFFFFFFu, 0, 0, ""},
        {R"({"version": 1e300})", true, 0, 0, 0, ""},
        {R"({"version": )", false, 0, 0, 0, ""},
    };
    // In the second case, 4294967296 is 2^32, so version keeps 0; 263 − 256 gives target 7; and
    // 4294967297 gives crc 1. In the third case, -1 becomes 0xFFFFFFFF, and a number given for the
    // stage path leaves it empty.
    for(const auto& c : cases) {
        UpdateManifest* m = updater_manifest_alloc();
        bool parsed = updater_manifest_init_from_memory(m, reinterpret_cast<const uint8_t*>(c.json), strlen(c.json));
        EXPECT_EQ(parsed, c.parsed) << c.json;
        // Fields are compared only when both the parse and the case say it succeeded; a mismatch
        // in success is already reported above.
        if(parsed && c.parsed) {
            EXPECT_EQ(updater_manifest_get_version(m), c.version) << c.json;
            EXPECT_EQ(updater_manifest_get_target(m), c.target) << c.json;
            EXPECT_EQ(updater_manifest_get_updater_stage_crc32(m), c.crc) << c.json;
            EXPECT_EQ(text(updater_manifest_get_path(m, UpdateManifestPathStage)), c.stage) << c.json;
        }
        updater_manifest_free(m);
    }
}

struct Source {
    const uint8_t* data;
    size_t size;
    size_t offset;
    // Bounds every read, so the decoder has to ask many times.
    size_t piece; // the most bytes one read hands out
};

int32_t read_source(void* context, uint8_t* buffer, size_t size) {
    Source* s = static_cast<Source*>(context);
    size_t n = s->size - s->offset;
    if(n > size) n = size;
    if(n > s->piece) n = s->piece;
    memcpy(buffer, s->data + s->offset, n);
    s->offset += n;
    return static_cast<int32_t>(n);
}

// Decodes until the payload's length is reached or a read fails. Every source read hands out at
// most 13 bytes, and each request asks for out_piece bytes or for what is still missing, whichever
// is less.
std::vector<uint8_t> decode(CompressType type, const void* config, const uint8_t* data, size_t size, size_t out_piece) {
    Source source = {data, size, 0, 13};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(type, config, read_source, &source);
    std::vector<uint8_t> out;
    if(!decoder) return out;
    std::vector<uint8_t> piece(out_piece);
    // The expected length is the payload's for both decoders, because the heatshrink test packs
    // that same payload.
    size_t expected = sizeof(kGzipPayload);
    while(out.size() < expected) {
        size_t want = expected - out.size() < out_piece ? expected - out.size() : out_piece;
        if(!compress_stream_decoder_read(decoder, piece.data(), want)) break;
        // The bytes gained are taken from the change in tell, since a read may deliver fewer than
        // asked; a failed read leaves the output short, which the callers' size checks catch.
        size_t got = compress_stream_decoder_tell(decoder) - out.size();
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    }
    compress_stream_decoder_free(decoder);
    return out;
}

TEST(InMemory, GzipStreamFromGnuGzipDecodesInPieces) {
    // Requests of 1, 7 and 512 bytes each decode the whole stream, fed in 13-byte reads.
    for(size_t piece : {1u, 7u, 512u}) {
        std::vector<uint8_t> out = decode(CompressTypeGzip, nullptr, kGzipStream, sizeof(kGzipStream), piece);
        ASSERT_EQ(out.size(), sizeof(kGzipPayload)) << piece;
        EXPECT_EQ(memcmp(out.data(), kGzipPayload, out.size()), 0) << piece;
    }
}

TEST(InMemory, HeatshrinkRoundTrip) {
    // Window 2^8 and look-ahead 2^4 bytes, as heatshrink takes both as powers of two; the encoder
    // below uses the same two values.
    const CompressConfigHeatshrink config = {8, 4, 64};
    heatshrink_encoder* encoder = heatshrink_encoder_alloc(config.window_sz2, config.lookahead_sz2);
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> packed;
    uint8_t buffer[64];
    size_t sunk = 0;
    // Sinks as much as the encoder takes, then polls until it reports no more output, so that the
    // next sink has room.
    while(sunk < sizeof(kGzipPayload)) {
        size_t n = 0;
        heatshrink_encoder_sink(encoder, const_cast<uint8_t*>(kGzipPayload) + sunk, sizeof(kGzipPayload) - sunk, &n);
        sunk += n;
        HSE_poll_res res;
        do {
            size_t out = 0;
            res = heatshrink_encoder_poll(encoder, buffer, sizeof(buffer), &out);
            packed.insert(packed.end(), buffer, buffer + out);
        } while(res == HSER_POLL_MORE);
    }
    // finish answers MORE while output is still left, and each poll drains part of it.
    while(heatshrink_encoder_finish(encoder) == HSER_FINISH_MORE) {
        size_t out = 0;
        heatshrink_encoder_poll(encoder, buffer, sizeof(buffer), &out);
        packed.insert(packed.end(), buffer, buffer + out);
    }
    heatshrink_encoder_free(encoder);
    // The payload compresses, so the packed form must be smaller.
    EXPECT_LT(packed.size(), sizeof(kGzipPayload));
    std::vector<uint8_t> out = decode(CompressTypeHeatshrink, &config, packed.data(), packed.size(), 100);
    ASSERT_EQ(out.size(), sizeof(kGzipPayload));
    EXPECT_EQ(memcmp(out.data(), kGzipPayload, out.size()), 0);
}

} // namespace
