/*
 * Tests the DfuSe file functions against images that the pack helpers build in memory, put on the
 * fixture's storage and open read-only. Header and CRC rules are checked case by case. Processing
 * runs with a task whose page callback records each block's page and length and whose progress
 * callback records percentages, both into globals cleared in SetUp. Several tests run the
 * header-only check and then processing on the same image, to show both reach one verdict and the
 * check hands nothing on. Bad counts and sizes are patched straight into the built bytes, and the
 * image is resealed where the CRC must still hold.
 */
#include "toolbox/update_lib/dfu_file.h"

#include "pack_device.h"
#include "pack_dfu.h"
#include "storage_host_fixture.h"

#include <cstring>

namespace {
// Flash start of the packed images; the expected page numbers below count 8192-byte pages from
// here.
constexpr uint32_t kFlashBase = kPackFlashBase;

struct Block {
    uint8_t page;
    uint16_t length;
};
// Blocks handed to the page callback, in order.
std::vector<Block> blocks;
// Every percentage reported, in order, including the 0 reported at the start of each element.
std::vector<int> percents;

bool record_block(uint8_t page, const uint8_t*, uint16_t length) {
    blocks.push_back({page, length});
    // Always accepts, so a walk never fails because of this callback.
    return true;
}

void record_percent(uint8_t percent, void*) {
    percents.push_back(percent);
}

// Address filter that acts as the writable-flash bound: the first MiB from the flash start.
bool below_one_mib(uint32_t address) {
    return address < kFlashBase + (1u << 20);
}

class DfuTest : public StorageHostFixture {
protected:
    void SetUp() override {
        StorageHostFixture::SetUp();
        blocks.clear();
        percents.clear();
        file_ = storage_file_alloc(storage_);
    }
    void TearDown() override {
        storage_file_free(file_);
        StorageHostFixture::TearDown();
    }
    void open(const std::vector<uint8_t>& data) {
        storage_file_close(file_);
        put("fw.dfu", data);
        ASSERT_TRUE(storage_file_open(file_, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
    }
    // The headers are validated first and their target count is passed on. An image that breaks a
    // header rule walks zero targets, so processing then returns true.
    bool process(std::vector<uint8_t> dfu, DfuAddressCallback address_cb = nullptr) {
        open(dfu);
        DfuUpdateTask task = {record_block, record_percent, address_cb, nullptr};
        return dfu_file_process_targets(&task, file_, dfu_file_validate_headers(file_, &oxa_dfu_params));
    }
    File* file_ = nullptr;
};
} // namespace

TEST_F(DfuTest, HeaderRules) {
    const std::vector<uint8_t> good = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(100, 1)}});
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint8_t targets;
    };
    // Each bad case changes one field of a good image; any broken rule yields zero targets.
    std::vector<Case> cases = {{"good", good, 1}};
    std::vector<uint8_t> longer = good;
    // One extra byte breaks DFUImageSize + 16 == file size.
    longer.push_back(0);
    cases.push_back({"one extra byte", longer, 0});
    std::vector<uint8_t> bcd = good;
    // bcdDFU sits 10 bytes from the end: it follows three 16-bit fields in the 16-byte suffix.
    // Written little-endian as 0x0100.
    bcd[bcd.size() - 10] = 0x00;
    bcd[bcd.size() - 9] = 0x01;
    cases.push_back({"bcdDFU 0x0100", bcd, 0});
    PackDfuIds vendor;
    vendor.vendor = 0x0484;
    cases.push_back({"vendor 0x0484", pack_dfu_build({{kFlashBase, {1}}}, vendor), 0});
    std::vector<uint8_t> signature = good;
    signature[0] = 'd';
    cases.push_back({"signature", signature, 0});
    std::vector<uint8_t> version = good;
    // Byte 5 is bVersion, right after the 5-byte signature.
    version[5] = 2;
    cases.push_back({"version", version, 0});
    std::vector<uint8_t> length = good;
    // bLength sits at offset 11 of the suffix, that is 5 bytes from the end.
    length[length.size() - 5] = 15;
    cases.push_back({"bLength", length, 0});
    // Too short to read the 11-byte prefix.
    cases.push_back({"tiny", {'D', 'f'}, 0});
    for(const Case& c : cases) {
        open(c.data);
        EXPECT_EQ(dfu_file_validate_headers(file_, &oxa_dfu_params), c.targets) << c.what;
    }
}

TEST_F(DfuTest, CrcResidueIsAllThatCountsForTheCrcCheck) {
    std::vector<uint8_t> dfu = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(3000, 7)}});
    open(dfu);
    EXPECT_TRUE(dfu_file_validate_crc(file_, record_percent, nullptr));
    EXPECT_EQ(percents.back(), (uint8_t)(3072u * 100 / dfu.size()));
    // One flipped bit breaks the residue.
    dfu[500] ^= 1;
    open(dfu);
    EXPECT_FALSE(dfu_file_validate_crc(file_, nullptr, nullptr));
    std::vector<uint8_t> junk(64, 'j');
    // Once sealed, arbitrary bytes pass the CRC check, yet they fail the header rules, so neither
    // check stands in for the other.
    pack_dfu_seal(junk);
    open(junk);
    EXPECT_TRUE(dfu_file_validate_crc(file_, nullptr, nullptr));
    EXPECT_EQ(dfu_file_validate_headers(file_, &oxa_dfu_params), 0);
}

TEST_F(DfuTest, ElementIsCutIntoPages) {
    // 10000 bytes starting on page 2 become one full 8192-byte block and then 1808 bytes on page
    // 3; progress runs 0, then 8192*100/10000 = 81, then 100.
    EXPECT_TRUE(process(pack_dfu_build({{kFlashBase + 2 * 8192, std::vector<uint8_t>(10000, 9)}})));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].page, 2);
    EXPECT_EQ(blocks[0].length, 8192);
    EXPECT_EQ(blocks[1].page, 3);
    EXPECT_EQ(blocks[1].length, 1808);
    EXPECT_EQ(percents, (std::vector<int>{0, 81, 100}));
}

TEST_F(DfuTest, MisalignedElementFails) {
    EXPECT_FALSE(process(pack_dfu_build({{kFlashBase + 0x100, std::vector<uint8_t>(16, 1)}})));
    EXPECT_TRUE(blocks.empty());
}

TEST_F(DfuTest, RejectedElementIsSkippedAndTheNextOneWritten) {
    // The first element lies wholly beyond the bound, so it is skipped by seeking over its 100
    // bytes; the second lands on page 1.
    EXPECT_TRUE(process(pack_dfu_build({{kFlashBase + (2u << 20), std::vector<uint8_t>(100, 1)},
                                        {kFlashBase + 8192, std::vector<uint8_t>(50, 2)}}),
                        below_one_mib));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].page, 1);
    EXPECT_EQ(blocks[0].length, 50);
    EXPECT_TRUE(logged("Update task address callback failed for element at 0x08200000, size 100, skipping"));
}

TEST_F(DfuTest, PagesBeyondTheFirst256AreRefused) {
    // Page 256 does not fit the one-byte page number, so the first block is refused and the walk
    // fails.
    EXPECT_FALSE(process(pack_dfu_build({{kFlashBase + 256 * 8192, std::vector<uint8_t>(10, 1)}})));
    EXPECT_TRUE(blocks.empty());
}

TEST_F(DfuTest, LyingCountsEndTheWalkWithoutHarm) {
    std::vector<uint8_t> dfu = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)}});
    uint32_t huge = 0xFFFFFFFF;
    // In the target prefix, 6+1+1+3+255 = 266 bytes come first, then the 4-byte dwTargetSize, so
    // dwNbElements starts at offset 270.
    std::memcpy(dfu.data() + DFU_FILE_PREFIX_SIZE + 270, &huge, 4); // dwNbElements
    // The walk runs into the suffix, which is no element; it must end there.
    process(dfu);
    EXPECT_EQ(blocks.size(), 1u);
    std::vector<uint8_t> big = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)}});
    // 274 + 4 is the first element's dwElementSize, right after its address.
    std::memcpy(big.data() + DFU_FILE_PREFIX_SIZE + 274 + 4, &huge, 4); // dwElementSize
    blocks.clear();
    EXPECT_FALSE(process(big));
}

// Against a bound at 1 MiB, an element's place is judged by its first and its last byte, the same by
// the header-only check as by processing: wholly inside is written, wholly outside skipped, and one
// that reaches past the bound refused before any of it is handed on.
TEST_F(DfuTest, ElementsMeetingTheBoundAreJudgedByTheirLastByte) {
    constexpr uint32_t kBound = kFlashBase + (1u << 20);
    struct Case {
        const char* what;
        uint32_t address;
        size_t size;
        bool accepted;
        size_t blocks;
    };
    // With the bound at kBound, an element of 8193 bytes from kBound-8192 has its first byte
    // inside and its last byte at kBound, outside, so it is refused. A zero-size element at kBound
    // is judged by its address alone: it lies outside and is skipped.
    const Case cases[] = {
        {"last byte is the last allowed one", kBound - 8192, 8192, true, 1},
        {"two pages up to the bound", kBound - 2 * 8192, 2 * 8192, true, 2},
        {"one byte past the bound", kBound - 8192, 8193, false, 0},
        {"one byte past, after a good element", kBound - 8192, 8193, false, 0},
        {"wholly beyond the bound", kBound, 100, true, 0},
        {"empty element at the bound", kBound, 0, true, 0},
    };
    for(const Case& c : cases) {
        std::vector<PackDfuElement> elements = {{c.address, std::vector<uint8_t>(c.size, 3)}};
        // Processing writes this good element before it meets the refused one, which gives the
        // extra block counted below; the check refuses before anything is handed on.
        if(std::string(c.what).find("after a good") != std::string::npos) {
            elements.insert(elements.begin(), {kFlashBase, std::vector<uint8_t>(100, 4)});
        }
        std::vector<uint8_t> dfu = pack_dfu_build(elements);
        open(dfu);
        // No page callback at all: the check must never call it.
        DfuUpdateTask check = {nullptr, nullptr, below_one_mib, nullptr};
        EXPECT_EQ(dfu_file_check_targets(&check, file_, 1), c.accepted) << c.what;
        EXPECT_TRUE(blocks.empty()) << c.what;

        blocks.clear();
        bool written = process(dfu, below_one_mib);
        EXPECT_EQ(written, c.accepted) << c.what;
        size_t before = elements.size() > 1 ? 1 : 0;
        EXPECT_EQ(blocks.size(), c.blocks + before) << c.what;
        blocks.clear();
    }
}

// What processing would meet half-way is found by the check before anything is handed on.
TEST_F(DfuTest, CheckRefusesWhatProcessingWouldFailOnHalfWay) {
    struct Case {
        const char* what;
        std::vector<uint8_t> dfu;
    };
    std::vector<Case> cases;
    // 8193 bytes from the start of page 255 reach one byte into page 256.
    cases.push_back({"page 256", pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)},
                                                 {kFlashBase + 255 * 8192, std::vector<uint8_t>(8193, 1)}})});
    cases.push_back({"misaligned second element", pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)},
                                                                  {kFlashBase + 0x2100, std::vector<uint8_t>(10, 1)}})});
    std::vector<uint8_t> lying = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)}});
    uint32_t three = 3;
    std::memcpy(lying.data() + DFU_FILE_PREFIX_SIZE + 270, &three, 4); // dwNbElements
    // Resealed so that the CRC still holds after the patch.
    pack_dfu_seal(lying);
    cases.push_back({"more elements than the file holds", lying});
    std::vector<uint8_t> cut = pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)}});
    uint32_t longer = 20000;
    std::memcpy(cut.data() + DFU_FILE_PREFIX_SIZE + 274 + 4, &longer, 4); // dwElementSize
    pack_dfu_seal(cut);
    cases.push_back({"element data beyond the end of the file", cut});
    for(const Case& c : cases) {
        open(c.dfu);
        // Without an address callback, every element counts as inside.
        DfuUpdateTask check = {nullptr, nullptr, nullptr, nullptr};
        EXPECT_FALSE(dfu_file_check_targets(&check, file_, 1)) << c.what;
    }
    // The same element ending exactly at the end of page 255 passes.
    open(pack_dfu_build({{kFlashBase, std::vector<uint8_t>(10, 1)}, {kFlashBase + 255 * 8192, std::vector<uint8_t>(8192, 1)}}));
    DfuUpdateTask check = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_TRUE(dfu_file_check_targets(&check, file_, 1));
    EXPECT_TRUE(blocks.empty());
}

// The size of 2^32 - 8 steps back onto the element's own header when the element is skipped: each of
// the 1000 counted elements would be the same refused one, and the walk would report success.
TEST_F(DfuTest, ElementLargerThanTheRestOfTheFileFailsTheWalk) {
    std::vector<uint8_t> dfu = pack_dfu_build({{kFlashBase + (2u << 20), std::vector<uint8_t>(10, 1)}});
    // 0xFFFFFFF8 is 2^32 - 8, so a 32-bit relative seek over it would move back 8 bytes onto the
    // header just read.
    const uint32_t count = 1000, back_to_header = 0xFFFFFFF8;
    std::memcpy(dfu.data() + DFU_FILE_PREFIX_SIZE + 270, &count, 4); // dwNbElements
    std::memcpy(dfu.data() + DFU_FILE_PREFIX_SIZE + 274 + 4, &back_to_header, 4); // dwElementSize
    // Static so that the capture-less lambda, which has to convert to a plain function pointer,
    // can count its calls.
    static int asked;
    asked = 0;
    EXPECT_FALSE(process(dfu, [](uint32_t address) {
        asked++;
        return below_one_mib(address);
    }));
    // The bound is asked about at most twice, that is for no more than one element, so the walk
    // ended at the first element.
    EXPECT_LE(asked, 2);
    EXPECT_TRUE(blocks.empty());
}
