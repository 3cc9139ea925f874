/*
 * Checks the streaming decoder against data packed in memory. A Source hands the packed bytes to
 * the decoder's read callback, at most `piece` bytes per call, so the decoder has to refill its
 * input many times. The tests cover heatshrink and gzip reads, forward seeks, and restarting after
 * the source is rewound. They also cover a short read at the end of a stream, a corrupted gzip
 * stream and an unknown decoder type.
 */
#include "toolbox/compress.h"

#include "pack_compress.h"
#include "storage_host_fixture.h"

#include <cstring>

namespace {
struct Source {
    std::vector<uint8_t> data;
    size_t position = 0;
    size_t piece = SIZE_MAX; // largest answer per call, to exercise refills
};

int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    Source* source = static_cast<Source*>(context);
    // Answers the smallest of the request, the piece limit and what is left, so a drained source
    // returns 0. With piece 300, a request for 1000 bytes gets 300.
    size_t count = std::min({size, source->piece, source->data.size() - source->position});
    std::memcpy(buffer, source->data.data() + source->position, count);
    source->position += count;
    return (int32_t)count;
}

std::vector<uint8_t> sample(size_t size) {
    std::vector<uint8_t> data(size);
    // Repeating but not constant bytes: for example, index 20 gives (20 / 7) ^ (20 % 13) = 2 ^ 7 =
    // 5.
    for(size_t i = 0; i < size; i++) data[i] = (uint8_t)((i / 7) ^ (i % 13));
    return data;
}

class CompressTest : public StorageHostFixture {};
} // namespace

TEST_F(CompressTest, HeatshrinkReadsExactPiecesAndSeeksForward) {
    std::vector<uint8_t> plain = sample(20000);
    // Packed with window 10 and look-ahead 5, the same values as the decoder config below; the
    // source hands out at most 300 bytes per call.
    Source source{pack_heatshrink(plain, 10, 5), 0, 300};
    CompressConfigHeatshrink config = {10, 5, 512};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, source_read, &source);
    std::vector<uint8_t> out(512);
    ASSERT_TRUE(compress_stream_decoder_read(decoder, out.data(), 512));
    EXPECT_EQ(compress_stream_decoder_tell(decoder), 512u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    // Seeking to the current position, 512 after the first read, succeeds.
    EXPECT_TRUE(compress_stream_decoder_seek(decoder, 512));
    // A forward seek to 15000 skips the bytes in between, so the following read starts at
    // plain[15000].
    ASSERT_TRUE(compress_stream_decoder_seek(decoder, 15000));
    ASSERT_TRUE(compress_stream_decoder_read(decoder, out.data(), 512));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 15000));
    // Input that runs dry before the request is met fails rather than waiting.
    std::vector<uint8_t> rest(10000);
    // From 15512, only 4488 of the 20000 bytes remain, short of the 10000 asked.
    EXPECT_FALSE(compress_stream_decoder_read(decoder, rest.data(), rest.size()));

    // The source is rewound first, so that the restarted decoder meets the packed stream from its
    // first byte.
    source.position = 0;
    ASSERT_TRUE(compress_stream_decoder_reset(decoder));
    EXPECT_EQ(compress_stream_decoder_tell(decoder), 0u);
    ASSERT_TRUE(compress_stream_decoder_read(decoder, out.data(), 512));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    compress_stream_decoder_free(decoder);
}

TEST_F(CompressTest, GzipShortReadAtTheEndOfTheStream) {
    std::vector<uint8_t> plain = sample(100);
    Source source{pack_gzip(plain)};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
    std::vector<uint8_t> out(512);
    // Asking for 512 bytes of a 100-byte stream succeeds with the 100 bytes there, and tell shows
    // 100; only the next read, with nothing left, fails.
    EXPECT_TRUE(compress_stream_decoder_read(decoder, out.data(), 512));
    EXPECT_EQ(compress_stream_decoder_tell(decoder), 100u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    EXPECT_FALSE(compress_stream_decoder_read(decoder, out.data(), 512));
    compress_stream_decoder_free(decoder);
}

TEST_F(CompressTest, GzipSeeksForwardAndRestarts) {
    std::vector<uint8_t> plain = sample(50000);
    Source source{pack_gzip(plain), 0, 1000};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
    std::vector<uint8_t> out(100);
    // The seek comes before any read, so all 40000 bytes are skipped from the start of the stream
    // while the source serves 1000 bytes at a time.
    ASSERT_TRUE(compress_stream_decoder_seek(decoder, 40000));
    ASSERT_TRUE(compress_stream_decoder_read(decoder, out.data(), 100));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 40000));
    source.position = 0;
    ASSERT_TRUE(compress_stream_decoder_reset(decoder));
    ASSERT_TRUE(compress_stream_decoder_read(decoder, out.data(), 100));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    compress_stream_decoder_free(decoder);
}

TEST_F(CompressTest, CorruptGzipLogsTheInflateError) {
    std::vector<uint8_t> packed = pack_gzip(sample(5000));
    // Overwrites 28 bytes from offset 12 with 0xFF, which the test expects inflate to report as
    // zlib's data error, -3.
    for(size_t i = 12; i < 40; i++) packed[i] = 0xFF;
    Source source{packed};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
    std::vector<uint8_t> out(5000);
    EXPECT_FALSE(compress_stream_decoder_read(decoder, out.data(), out.size()));
    EXPECT_TRUE(logged("gz_read: inflate returned -3 (")) << log_;
    compress_stream_decoder_free(decoder);
}

TEST(CompressDeathTest, UnknownTypeStops) {
    // CompressTypeMax names no decoder, so allocation stops the program; the source is never read,
    // so its context may be null.
    EXPECT_DEATH(compress_stream_decoder_alloc(CompressTypeMax, nullptr, source_read, nullptr), "Unimplemented");
}
