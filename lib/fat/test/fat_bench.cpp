// Sequential write and read of a 64 MiB file through lib/fat on an exFAT card image, beside dd
// writing and reading a 64 MiB file on the same file system of the host in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fat_image_disk.h"
#include "fat_test_util.h"
#include "ff.h"

using namespace fat_test;

namespace {

// 64 MiB moved in 32 KiB chunks is 2048 chunks per run, the same as dd's bs=32k count=2048 below.
constexpr size_t kFileBytes = 64u << 20;
constexpr UINT kChunk = 32u << 10;

struct Bench {
  std::string dir = scratch_dir();
  std::string img = dir + "/card.img";
  // Builds a 160 MiB sparse image and formats it as exFAT with no partition table (FM_SFD); every
  // benchmark depends on this, so a failed format aborts.
  Bench() {
    make_sparse(img, 160ull << 20);
    Attached a(img);
    std::vector<BYTE> work(4096);
    if (f_mkfs("0:", FM_EXFAT | FM_SFD, 0, work.data(), (UINT)work.size()) != FR_OK) abort();
  }
  // Removing the scratch directory also removes dd.bin, which the dd benchmarks keep there.
  ~Bench() { run("rm -rf '" + dir + "'"); }
};

// As a function-local static, the image is built once, on first use by whichever benchmark runs
// first.
Bench& bench() {
  static Bench b;
  return b;
}

void BM_FatWrite64MiB(benchmark::State& state) {
  std::vector<unsigned char> buf = pattern(kChunk, 1);
  for (auto _ : state) {
    // Attaching inside the loop means each timed run includes mounting and closing the volume.
    Attached a(bench().img);
    FIL f;
    if (f_open(&f, "0:/bench.bin", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) state.SkipWithError("open");
    for (size_t done = 0; done < kFileBytes; done += kChunk) {
      UINT bw;
      if (f_write(&f, buf.data(), kChunk, &bw) != FR_OK || bw != kChunk) state.SkipWithError("write");
    }
    f_close(&f);
  }
  // For example, 3 iterations report 3 × 64 MiB = 192 MiB.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileBytes);
}

void BM_FatRead64MiB(benchmark::State& state) {
  std::vector<unsigned char> buf(kChunk);
  {
    Attached a(bench().img);
    FILINFO fi;
    // The file is prepared untimed if it is missing or has the wrong size, so this benchmark also
    // works without the write benchmark before it.
    if (f_stat("0:/bench.bin", &fi) != FR_OK || fi.fsize != kFileBytes) {
      std::vector<unsigned char> data = pattern(kFileBytes, 2);
      put("0:/bench.bin", data);
    }
  }
  for (auto _ : state) {
    Attached a(bench().img, 0, 0, true);
    FIL f;
    if (f_open(&f, "0:/bench.bin", FA_READ) != FR_OK) state.SkipWithError("open");
    for (size_t done = 0; done < kFileBytes; done += kChunk) {
      UINT br;
      if (f_read(&f, buf.data(), kChunk, &br) != FR_OK || br != kChunk) state.SkipWithError("read");
    }
    f_close(&f);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileBytes);
}

// The host's own path for the same amount of data, for comparison.
void BM_DdWrite64MiB(benchmark::State& state) {
  std::string out = bench().dir + "/dd.bin";
  for (auto _ : state) {
    // conv=fsync makes each timed run include flushing the data to storage.
    run("dd if=/dev/zero of='" + out + "' bs=32k count=2048 conv=fsync status=none");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileBytes);
}

void BM_DdRead64MiB(benchmark::State& state) {
  std::string in = bench().dir + "/dd.bin";
  // The input file is written once, outside the timed loop.
  run("dd if=/dev/zero of='" + in + "' bs=32k count=2048 status=none");
  for (auto _ : state) {
    run("dd if='" + in + "' of=/dev/null bs=32k status=none");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileBytes);
}

}  // namespace

// Real time is used because dd runs in a child process, whose CPU time this process does not
// count.
BENCHMARK(BM_FatWrite64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdWrite64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FatRead64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdRead64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
