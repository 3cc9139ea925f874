/*
 * Benchmarks the toolbox CRC32 against zlib's, and the streaming gzip and heatshrink decoders, all
 * on one shared 4 MiB sample. Each benchmark reports throughput as the sample size per iteration.
 * The decode benchmarks compress the sample once into a static buffer; each iteration then builds
 * a fresh decoder over an in-memory Source and pulls 16 KiB pieces until the whole sample has come
 * out or a read fails.
 */
#include "toolbox/compress.h"
#include "toolbox/crc32_calc.h"

#include "pack_compress.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// 4 << 20 = 4,194,304 bytes.
constexpr size_t kSize = 4u << 20;

const std::vector<uint8_t>& sample() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kSize);
        // Each byte is the hash of its index shifted right by 24, XORed with the index divided by
        // 64 and truncated to 8 bits; the lambda runs only on the first call.
        for(size_t i = 0; i < d.size(); i++) d[i] = (uint8_t)((i * 2654435761u) >> 24 ^ (i / 64));
        return d;
    }();
    return data;
}

void BM_Crc32Toolbox(benchmark::State& state) {
    for(auto _ : state) benchmark::DoNotOptimize(crc32_calc_buffer(0, sample().data(), sample().size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_Crc32Toolbox);

void BM_Crc32Zlib(benchmark::State& state) {
    for(auto _ : state) benchmark::DoNotOptimize(crc32(0, sample().data(), (uInt)sample().size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_Crc32Zlib);

struct Source {
    const std::vector<uint8_t>* data;
    size_t position;
};

// Copies at most `size` bytes from the current position and advances it; once everything is
// consumed it returns 0, which the decoder takes as the end of the source.
int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    Source* source = static_cast<Source*>(context);
    size_t count = std::min(size, source->data->size() - source->position);
    memcpy(buffer, source->data->data() + source->position, count);
    source->position += count;
    return (int32_t)count;
}

void decode(benchmark::State& state, CompressType type, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out(16384);
    // Window 2^13, look-ahead 2^6 and a 16384-byte input buffer, matching the 13 and 6 given to
    // pack_heatshrink; the gzip decoder ignores this config.
    CompressConfigHeatshrink config = {13, 6, 16384};
    for(auto _ : state) {
        Source source = {&packed, 0};
        CompressStreamDecoder* decoder = compress_stream_decoder_alloc(type, &config, source_read, &source);
        size_t total = 0;
        while(total < kSize && compress_stream_decoder_read(decoder, out.data(), out.size())) total += out.size();
        compress_stream_decoder_free(decoder);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_GzipDecode(benchmark::State& state) {
    static std::vector<uint8_t> packed = pack_gzip(sample());
    decode(state, CompressTypeGzip, packed);
}
BENCHMARK(BM_GzipDecode)->Unit(benchmark::kMillisecond);

void BM_HeatshrinkDecode(benchmark::State& state) {
    static std::vector<uint8_t> packed = pack_heatshrink(sample(), 13, 6);
    decode(state, CompressTypeHeatshrink, packed);
}
BENCHMARK(BM_HeatshrinkDecode)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
