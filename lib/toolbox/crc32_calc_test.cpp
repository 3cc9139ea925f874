/*
 * Checks crc32_calc_buffer against known check values and against zlib's crc32. It also checks
 * crc32_calc_file on files written to a host storage rooted in a fresh temporary folder, watching
 * the read sizes and the progress it reports.
 */
#include "toolbox/crc32_calc.h"

#include "storage_host.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
class Crc32FileTest : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, and /ext/ paths on the storage map into it, as
    // open_with relies on.
    void SetUp() override {
        char tmpl[] = "/tmp/crc32_XXXXXX";
        root_ = mkdtemp(tmpl);
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
        file_ = storage_file_alloc(storage_);
    }
    void TearDown() override {
        // The file is freed before its storage, and then the folder is removed.
        storage_file_free(file_);
        storage_host_free(storage_);
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    void open_with(const std::string& data) {
        std::ofstream(root_ + "/f.bin", std::ios::binary) << data;
        ASSERT_TRUE(storage_file_open(file_, "/ext/f.bin", FSAM_READ, FSOM_OPEN_EXISTING));
    }
    std::string root_;
    Storage* storage_ = nullptr;
    File* file_ = nullptr;
};

void record_size(size_t size, void* context) {
    static_cast<std::vector<size_t>*>(context)->push_back(size);
}

void record_percent(uint8_t percent, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(percent);
}
} // namespace

TEST(Crc32, MatchesKnownValuesAndContinues) {
    EXPECT_EQ(crc32_calc_buffer(0, "abc", 3), 0x352441C2u);
    // 0xCBF43926 is the standard CRC-32 check value of "123456789".
    EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_calc_buffer(0, "", 0), 0u);
    uint32_t first = crc32_calc_buffer(0, "ab", 2);
    // Continuing from the CRC of "ab" over "c" gives the same result as "abc" in one call.
    EXPECT_EQ(crc32_calc_buffer(first, "c", 1), 0x352441C2u);
    std::vector<uint8_t> random(4097);
    for(size_t i = 0; i < random.size(); i++) random[i] = (uint8_t)(i * 2654435761u >> 13);
    // 4097 bytes, an odd length, compared with zlib's crc32.
    EXPECT_EQ(crc32_calc_buffer(0, random.data(), random.size()),
              (uint32_t)crc32(0, random.data(), (uInt)random.size()));
}

TEST_F(Crc32FileTest, ThousandBytesReadAs512Then488WithoutProgress) {
    std::string data(1000, '\0');
    for(size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7);
    open_with(data);
    std::vector<size_t> reads;
    storage_host_set_read_observer(storage_, record_size, &reads);
    EXPECT_EQ(crc32_calc_file(file_, nullptr, nullptr), crc32_calc_buffer(0, data.data(), data.size()));
    // The observer sees the size asked for, 512 both times, though the second read yields only
    // 488.
    EXPECT_EQ(reads, (std::vector<size_t>{512, 512}));
}

TEST_F(Crc32FileTest, ProgressOnlyForFullBlocks) {
    open_with(std::string(1300, 'x'));
    std::vector<int> percents;
    crc32_calc_file(file_, record_percent, &percents);
    // For 1300 bytes, 51200 / 1300 gives 39 after 512 bytes and 102400 / 1300 gives 78 after 1024.
    // The last read ends off a block boundary, so there is no 100.
    EXPECT_EQ(percents, (std::vector<int>{39, 78}));
}

TEST_F(Crc32FileTest, StartsFromTheFirstByteWhereverTheFileStands) {
    open_with("abc");
    // The file stands at offset 2, yet the result is the CRC of all of "abc".
    ASSERT_TRUE(storage_file_seek(file_, 2, true));
    EXPECT_EQ(crc32_calc_file(file_, nullptr, nullptr), 0x352441C2u);
}
