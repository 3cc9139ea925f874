// File-system drivers by drive letter and image files read through them.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace {

// Files in memory behind drive 'C' (the default drive).
struct MemFile {
    // Points into the g_files entry. A std::map node keeps its address, so the pointer stays valid
    // until that entry is erased.
    const std::vector<uint8_t>* data;
    uint32_t pos;
};
// Files keyed by the path the driver receives, which has no drive letter.
std::map<std::string, std::vector<uint8_t>> g_files;
// Every path an open was asked for, found or not, in call order.
std::vector<std::string> g_opened;

void* mem_open(lv_fs_drv_t*, const char* path, lv_fs_mode_t) {
    g_opened.push_back(path);
    auto it = g_files.find(path);
    // An unknown path makes the open fail.
    if(it == g_files.end()) return nullptr;
    return new MemFile{&it->second, 0};
}
lv_fs_res_t mem_close(lv_fs_drv_t*, void* f) {
    delete static_cast<MemFile*>(f);
    return LV_FS_RES_OK;
}
lv_fs_res_t mem_read(lv_fs_drv_t*, void* fp, void* buf, uint32_t btr, uint32_t* br) {
    auto* f = static_cast<MemFile*>(fp);
    // Clamps the read to the bytes left, so a read of 8 from a 3-byte file returns 3.
    uint32_t n = std::min<uint32_t>(btr, (uint32_t)f->data->size() - f->pos);
    memcpy(buf, f->data->data() + f->pos, n);
    f->pos += n;
    *br = n;
    return LV_FS_RES_OK;
}
lv_fs_res_t mem_seek(lv_fs_drv_t*, void* fp, uint32_t pos, lv_fs_whence_t whence) {
    auto* f = static_cast<MemFile*>(fp);
    uint32_t size = (uint32_t)f->data->size();
    if(whence == LV_FS_SEEK_SET) f->pos = pos;
    if(whence == LV_FS_SEEK_CUR) f->pos += pos;
    // SEEK_END counts back from the end and stops at 0. The check after it clamps any position
    // past the end to the size.
    if(whence == LV_FS_SEEK_END) f->pos = pos <= size ? size - pos : 0;
    if(f->pos > size) f->pos = size;
    return LV_FS_RES_OK;
}
lv_fs_res_t mem_tell(lv_fs_drv_t*, void* fp, uint32_t* pos) {
    *pos = static_cast<MemFile*>(fp)->pos;
    return LV_FS_RES_OK;
}

std::vector<uint8_t> image_file(uint8_t cf, uint16_t w, uint16_t h, uint16_t stride, const std::vector<uint8_t>& data) {
    // A 12-byte header: magic, colour format, two zero bytes, then width, height and stride as
    // little-endian 16-bit values, then two zero bytes. The data follows it. Width 9 is stored as
    // 9, 0.
    const uint8_t header[12] = {LV_IMAGE_HEADER_MAGIC, cf, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8),
                                (uint8_t)stride, (uint8_t)(stride >> 8), 0, 0};
    std::vector<uint8_t> f(sizeof(header) + data.size());
    memcpy(f.data(), header, sizeof(header));
    // Empty data leaves a header-only file.
    if(!data.empty()) memcpy(f.data() + sizeof(header), data.data(), data.size());
    return f;
}

// The 9 x 9 one-bit load-error picture: transparent and magenta palette, a frame with a cross.
std::vector<uint8_t> load_error_file() {
    std::vector<uint8_t> d = {0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0xFF};
    // One 16-bit value per row, with the 9 pixels in the top bits and the leftmost pixel in bit
    // 15. That is why the stride is 2 bytes.
    const uint16_t rows[9] = {0xFF80, 0x8080, 0xA280, 0x9480, 0x8880, 0x9480, 0xA280, 0x8080, 0xFF80};
    // The high byte is stored first, so the leftmost pixels are in the first byte of each row.
    for(uint16_t r : rows) d.push_back((uint8_t)(r >> 8)), d.push_back((uint8_t)r);
    return image_file(LV_COLOR_FORMAT_I1, 9, 9, 2, d);
}

class FsImageTest : public RenderTest {
  protected:
    // Each test starts with no files and an empty open log, and registers the memory driver as
    // drive 'C' before making a 72 x 16 RGB888 display.
    void SetUp() override {
        RenderTest::SetUp();
        g_files.clear();
        g_opened.clear();
        lv_fs_drv_init(&drv);
        drv.letter = 'C';
        drv.open_cb = mem_open;
        drv.close_cb = mem_close;
        drv.read_cb = mem_read;
        drv.seek_cb = mem_seek;
        drv.tell_cb = mem_tell;
        lv_fs_drv_register(&drv);
        make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    }
    lv_fs_drv_t drv;
};

// With the 'C:' prefix and without it, the driver receives the same stripped path. An unregistered
// drive letter reports not-existing, and a missing file on 'C' reports unknown.
TEST_F(FsImageTest, DrivePrefixAndDefaultDriveReachTheSamePath) {
    g_files["/ext/a.bin"] = {1, 2, 3};
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "C:/ext/a.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    lv_fs_close(&f);
    ASSERT_EQ(lv_fs_open(&f, "/ext/a.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    uint8_t buf[8];
    uint32_t br = 0;
    EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &br), LV_FS_RES_OK);
    EXPECT_EQ(br, 3u);
    lv_fs_close(&f);
    EXPECT_EQ(g_opened, (std::vector<std::string>{"/ext/a.bin", "/ext/a.bin"}));
    EXPECT_EQ(lv_fs_open(&f, "D:/ext/a.bin", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_EQ(lv_fs_open(&f, "/ext/missing", LV_FS_MODE_RD), LV_FS_RES_UNKNOWN);
}

// The bad files: one byte short, a header far larger than its data, a stride of 3 below the 4 x 3
// = 12 bytes a row needs, and a path that does not exist.
TEST_F(FsImageTest, ImageFileIsDrawnAndAMissingOrDamagedOneLeavesNoSource) {
    g_files["/img/err.bin"] = load_error_file();
    std::vector<uint8_t> truncated = load_error_file();
    truncated.resize(truncated.size() - 1);
    g_files["/img/short.bin"] = truncated;
    // A header promising 65535 x 65535 pixels in a small file is refused before any allocation.
    g_files["/img/huge.bin"] = image_file(LV_COLOR_FORMAT_ARGB8888, 0xFFFF, 0xFFFF, 0xFFFF, {1, 2, 3});
    g_files["/img/badstride.bin"] = image_file(LV_COLOR_FORMAT_RGB888, 4, 1, 3, std::vector<uint8_t>(12));
    lv_obj_t* img = lv_image_create(lv_screen_active());
    for(const char* bad : {"/img/short.bin", "/img/huge.bin", "/img/badstride.bin", "/img/none.bin"}) {
        lv_image_set_src(img, bad);
        EXPECT_EQ(lv_image_get_src(img), nullptr) << bad;
    }
    lv_image_set_src(img, "C:/img/err.bin");
    ASSERT_NE(lv_image_get_src(img), nullptr);
    EXPECT_STREQ((const char*)lv_image_get_src(img), "C:/img/err.bin");
    // Passing the image's own owned path back in works because set_src copies it before freeing
    // the old one.
    lv_image_set_src(img, lv_image_get_src(img));
    ASSERT_NE(lv_image_get_src(img), nullptr) << "setting the image's own path again keeps it";
    lv_obj_center(img);
    expect_frame("image_file_i1");
}

struct SizedImage {
    const char* name;
    uint8_t cf;
    uint16_t w, h, stride;
    bool loads;
};

// Files that are consistent (the data is all there) but larger than the decoder takes on are refused
// like a damaged file, before their data is allocated; a 4 MB image would exhaust the 2 MB heap.
TEST_F(FsImageTest, ImageFilesBeyondTheSizeLimitsLeaveNoSource) {
    // Limits: 1024 x 256 one-byte pixels is exactly the byte limit, and 257 rows is one row over.
    // 1025 one-bit pixels need a stride of 129. 1024 x 1024 ARGB8888 is 1024 x 4096 bytes. A
    // stride of 0xFFFF over 5 rows passes the byte limit with a tiny picture.
    const SizedImage cases[] = {
        {"at the byte limit", LV_COLOR_FORMAT_L8, 1024, 256, 1024, true},
        {"one row past the byte limit", LV_COLOR_FORMAT_L8, 1024, 257, 1024, false},
        {"too wide", LV_COLOR_FORMAT_I1, 1025, 1, 129, false},
        {"too tall", LV_COLOR_FORMAT_I1, 1, 1025, 1, false},
        {"largest sides, 4 MB", LV_COLOR_FORMAT_ARGB8888, 1024, 1024, 4096, false},
        {"small picture, huge stride", LV_COLOR_FORMAT_L8, 4, 5, 0xFFFF, false},
    };
    static_assert(1024u * 256u == LV_IMAGE_FILE_MAX_DATA_SIZE && 1024u == LV_IMAGE_FILE_MAX_SIDE,
                  "the cases sit on the limits");
    lv_obj_t* img = lv_image_create(lv_screen_active());
    for(const SizedImage& c : cases) {
        lv_image_header_t h{};
        h.magic = LV_IMAGE_HEADER_MAGIC;
        h.cf = c.cf;
        h.w = c.w;
        h.h = c.h;
        h.stride = c.stride;
        std::string path = std::string("/img/") + c.name + ".bin";
        // The data size is computed from the same header, so each file holds exactly the data it
        // declares.
        g_files[path] = image_file(c.cf, c.w, c.h, c.stride, std::vector<uint8_t>(lv_image_data_size(&h), 0x5A));
        lv_image_header_t info;
        EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &info), c.loads ? LV_RESULT_OK : LV_RESULT_INVALID)
            << c.name;
        lv_image_set_src(img, path.c_str());
        EXPECT_EQ(lv_image_get_src(img) != nullptr, c.loads) << c.name;
        if(c.loads) {
            ASSERT_NE(lv_image_get_dsc(img), nullptr) << c.name;
            // The last byte within the limit holds the fill value, so the whole data was loaded.
            EXPECT_EQ(lv_image_get_dsc(img)->data[LV_IMAGE_FILE_MAX_DATA_SIZE - 1], 0x5A) << c.name;
        }
        // The source is cleared and the file removed so each case starts from nothing.
        lv_image_set_src(img, nullptr);
        g_files.erase(path);
    }
}

} // namespace
