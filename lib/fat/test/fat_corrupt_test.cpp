// Damaged volumes: every case must end in error results, never a crash or an endless loop. The
// walk after each probe visits everything that is still reachable (bounded).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fat_image_disk.h"
#include "fat_test_util.h"
#include "fat_walk.h"
#include "ff.h"

using namespace fat_test;

namespace {

void st32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
void st16(unsigned char* p, uint16_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

// Where things are on a freshly built volume, found through the library itself.
struct Layout {
  BYTE type;
  uint32_t fatbase, database, csize, n_fatent, volbase;
  uint32_t a_clust, b_clust, dir_clust;
  uint64_t a_entry;  // byte offset of a.bin's short entry (FAT) or entry set (exFAT)
  uint64_t dir_entry;
};

struct Kind {
  const char* name;
  size_t bytes;
  BYTE opt;
};
const Kind kKinds[] = {{"fat16", 24 << 20, FM_FAT | FM_SFD}, {"fat32", 40 << 20, FM_FAT32 | FM_SFD}, {"exfat", 16 << 20, FM_EXFAT | FM_SFD}};

struct Case {
  const char* name;
  std::function<void(MemVolume&, const Layout&)> damage;
  std::function<FRESULT()> probe;  // what must fail
  FRESULT expect;
  size_t cut = 0;                  // truncate the medium to this many bytes
  bool unreadable = false;         // keep the size, but fail every transfer from CUT on
};

uint64_t fat_entry(const Layout& l, uint32_t c) {
  return (uint64_t)l.fatbase * 512 + (uint64_t)c * (l.type == FS_FAT16 ? 2 : 4);
}
void set_fat(MemVolume& v, const Layout& l, uint32_t c, uint32_t val) {
  if (l.type == FS_FAT16) st16(v.data() + fat_entry(l, c), (uint16_t)val);
  else st32(v.data() + fat_entry(l, c), val);
}

Layout build(BYTE type_wanted) {
  Layout l{};
  EXPECT_EQ(f_mkdir("0:/dir"), FR_OK);
  FATFS* fs;
  DWORD nfree;
  EXPECT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  EXPECT_EQ(fs->fs_type, type_wanted);
  l.type = fs->fs_type;
  l.fatbase = fs->fatbase;
  l.database = fs->database;
  l.csize = fs->csize;
  l.n_fatent = fs->n_fatent;
  l.volbase = fs->volbase;
  size_t csz = l.csize * 512;
  // Interleave the writes so neither file is contiguous and both have FAT chains.
  FIL a, b;
  EXPECT_EQ(f_open(&a, "0:/dir/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  EXPECT_EQ(f_open(&b, "0:/dir/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  std::vector<unsigned char> chunk = pattern(csz, 1);
  for (int i = 0; i < 3; i++) {
    UINT bw;
    EXPECT_EQ(f_write(&a, chunk.data(), (UINT)csz, &bw), FR_OK);
    EXPECT_EQ(f_write(&b, chunk.data(), (UINT)csz, &bw), FR_OK);
  }
  l.a_clust = a.obj.sclust;
  l.b_clust = b.obj.sclust;
  l.a_entry = l.type == FS_EXFAT ? 0 : (uint64_t)a.dir_sect * 512 + a.dir_ofs;
  uint32_t c_ofs = a.obj.c_ofs, dir_scl = a.obj.c_scl;
  EXPECT_EQ(f_close(&a), FR_OK);
  EXPECT_EQ(f_close(&b), FR_OK);
  DIR d;
  EXPECT_EQ(f_opendir(&d, "0:/dir"), FR_OK);
  l.dir_clust = d.obj.sclust;
  if (l.type == FS_EXFAT) {
    l.a_entry = ((uint64_t)l.database + (uint64_t)(dir_scl - 2) * l.csize) * 512 + c_ofs;
    l.dir_entry = (uint64_t)d.obj.c_ofs + ((uint64_t)l.database + (uint64_t)(fs->dirclust - 2) * l.csize) * 512;
  } else {
    FIL probe;
    EXPECT_EQ(f_open(&probe, "0:/top.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_close(&probe), FR_OK);
    // "dir" is the first entry of the root.
    l.dir_entry = (uint64_t)(l.type == FS_FAT32 ? l.database + (fs->dirclust - 2) * l.csize : fs->dirbase) * 512;
  }
  f_closedir(&d);
  return l;
}

FRESULT read_a() {
  std::vector<unsigned char> got;
  return get("0:/dir/a.bin", &got);
}
FRESULT read_b() {
  std::vector<unsigned char> got;
  return get("0:/dir/b.bin", &got);
}
FRESULT mount() {
  DWORD n;
  FATFS* fs;
  return f_getfree("0:", &n, &fs);
}
FRESULT list_dir() {
  DIR d;
  FILINFO fi;
  FRESULT r = f_opendir(&d, "0:/dir");
  while (r == FR_OK) {
    r = f_readdir(&d, &fi);
    if (!fi.fname[0]) break;
  }
  return r;
}
FRESULT list_root() {
  DIR d;
  FILINFO fi;
  FRESULT r = f_opendir(&d, "0:/");
  while (r == FR_OK) {
    r = f_readdir(&d, &fi);
    if (!fi.fname[0]) break;
  }
  return r;
}
// Grows the directory past its first cluster.
FRESULT fill_dir() {
  for (int i = 0; i < 300; i++) {
    FRESULT r = put(("0:/dir/f" + std::to_string(i)).c_str(), {});
    if (r != FR_OK) return r;
  }
  return FR_OK;
}
FRESULT unlink_both() {
  FRESULT r = f_unlink("0:/dir/a.bin");
  if (r != FR_OK) return r;
  return f_unlink("0:/dir/b.bin");
}

FRESULT seek_far_in_a() {
  FIL f;
  FRESULT r = f_open(&f, "0:/dir/a.bin", FA_READ);
  if (r != FR_OK) return r;
  r = f_lseek(&f, 0xFFFFFF00u);
  f_close(&f);
  return r;
}

// Sets a.bin's size to SIZE (keeping an exFAT set's checksum right, so the size itself is met).
void set_size_of_a(MemVolume& v, const Layout& l, uint32_t size) {
  if (l.type == FS_EXFAT) {
    unsigned char* e = v.data() + l.a_entry;
    st32(e + 32 + 24, size);
    st32(e + 32 + 8, size);
    uint16_t sum = 0;
    for (int i = 0; i < (e[1] + 1) * 32; i++) {
      if (i == 2 || i == 3) continue;
      sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
    }
    st16(e + 2, sum);
  } else {
    st32(v.data() + l.a_entry + 28, size);
  }
}

// Offsets inside an exFAT entry set / boot sector.
const Case kCases[] = {
    // A medium shorter than the volume on it is refused at mount; one whose blocks stop reading
    // keeps its size and fails the transfers.
    {"truncated_to_4k", nullptr, list_root, FR_NO_FILESYSTEM, 4096},
    {"truncated_in_data", nullptr, read_b, FR_NO_FILESYSTEM, 0 /* set per kind below */},
    {"unreadable_from_4k", nullptr, list_root, FR_DISK_ERR, 4096, true},
    {"unreadable_in_data", nullptr, read_b, FR_DISK_ERR, 0 /* set per kind below */, true},
    {"no_signature", [](MemVolume& v, const Layout& l) { v.data()[l.volbase * 512 + 510] = 0; v.data()[l.volbase * 512 + 3] = 'X'; }, mount, FR_NO_FILESYSTEM},
    {"bytes_per_sector_1024", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) v.data()[108] = 10; else st16(v.data() + 11, 1024); }, mount, FR_NO_FILESYSTEM},
    {"zero_sectors_per_cluster", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) v.data()[109] = 30; else v.data()[13] = 0; }, mount, FR_NO_FILESYSTEM},
    {"fat_too_small", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) st32(v.data() + 84, 1);
       else if (l.type == FS_FAT32) st32(v.data() + 36, 1);
       else st16(v.data() + 22, 1); }, mount, FR_NO_FILESYSTEM},
    {"root_outside", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) st32(v.data() + 96, 0x7FFFFFFF);
       else if (l.type == FS_FAT32) st32(v.data() + 44, 0x0FFFFFF0);
       else st16(v.data() + 17, 0); }, mount, FR_NO_FILESYSTEM},
    {"chain_loops", [](MemVolume& v, const Layout& l) {
       uint32_t c = l.a_clust;  // a.bin: three clusters; the third points back to the first
       for (int i = 0; i < 2; i++) {
         const unsigned char* p = v.data() + fat_entry(l, c);
         c = l.type == FS_FAT16 ? (uint32_t)(p[0] | p[1] << 8) : (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
       }
       set_fat(v, l, c, l.a_clust); }, unlink_both, FR_INT_ERR},
    // exFAT directories carry their size, so a loop in the FAT behind one is never followed.
    {"dir_chain_loops", [](MemVolume& v, const Layout& l) { set_fat(v, l, l.dir_clust, l.dir_clust); }, fill_dir, FR_INT_ERR},
    // A 4 GiB size over a looped chain: seeking would go round the loop for every cluster of it.
    {"seek_round_a_loop", [](MemVolume& v, const Layout& l) {
       if (l.type != FS_EXFAT) set_fat(v, l, l.a_clust, l.a_clust);
       set_size_of_a(v, l, 0xFFFFFFFFu); }, seek_far_in_a, FR_INT_ERR},
    {"chain_into_free", [](MemVolume& v, const Layout& l) { set_fat(v, l, l.a_clust, 0); }, read_a, FR_INT_ERR},
    {"chain_outside", [](MemVolume& v, const Layout& l) { set_fat(v, l, l.a_clust, l.n_fatent + 3); }, read_a, FR_INT_ERR},
    {"cross_linked", [](MemVolume& v, const Layout& l) { set_fat(v, l, l.b_clust, l.a_clust); }, unlink_both, FR_INT_ERR},
    {"entry_outside", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) st32(v.data() + l.a_entry + 32 + 20, 0x7FFFFFF0);
       else { st16(v.data() + l.a_entry + 26, 0xFFF0); st16(v.data() + l.a_entry + 20, l.type == FS_FAT32 ? 0x0FFF : 0); } }, read_a, FR_INT_ERR},
    {"dir_entry_outside", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) st32(v.data() + l.dir_entry + 32 + 20, 0x7FFFFFF0);
       else { st16(v.data() + l.dir_entry + 26, 0xFFF0); st16(v.data() + l.dir_entry + 20, l.type == FS_FAT32 ? 0x0FFF : 0); } }, list_dir, FR_INT_ERR},
    {"size_beyond_chain", [](MemVolume& v, const Layout& l) {
       if (l.type == FS_EXFAT) {
         // The set checksum covers the size, so the damage must keep it valid to reach the data.
         unsigned char* e = v.data() + l.a_entry;
         st32(e + 32 + 24, 0x00100000);
         st32(e + 32 + 8, 0x00100000);
         uint16_t sum = 0;
         for (int i = 0; i < (e[1] + 1) * 32; i++) {
           if (i == 2 || i == 3) continue;
           sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
         }
         st16(e + 2, sum);
       } else {
         st32(v.data() + l.a_entry + 28, 0x00100000);
       } }, read_a, FR_INT_ERR},
};

class FatCorruptTest : public ::testing::TestWithParam<std::tuple<Kind, Case>> {};

TEST_P(FatCorruptTest, ErrorsWithoutCrashOrHang) {
  const Kind& k = std::get<0>(GetParam());
  const Case& c = std::get<1>(GetParam());
  BYTE want = k.opt & FM_EXFAT ? FS_EXFAT : k.opt & FM_FAT32 ? FS_FAT32 : FS_FAT16;
  MemVolume v(k.bytes, k.opt);
  Layout l = build(want);
  if (std::string(c.name) == "entry_outside" || std::string(c.name) == "size_beyond_chain" ||
      std::string(c.name) == "dir_entry_outside") {
    if (l.type == FS_EXFAT && std::string(c.name) != "size_beyond_chain") {
      // Keep the set checksum right so that the bad cluster number itself is what is met.
      uint64_t at = std::string(c.name) == "entry_outside" ? l.a_entry : l.dir_entry;
      c.damage(v, l);
      unsigned char* e = v.data() + at;
      uint16_t sum = 0;
      for (int i = 0; i < (e[1] + 1) * 32; i++) {
        if (i == 2 || i == 3) continue;
        sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
      }
      st16(e + 2, sum);
    } else {
      c.damage(v, l);
    }
  } else if (c.damage) {
    c.damage(v, l);
  }
  size_t cut = c.cut;
  if (std::string(c.name) == "truncated_in_data" || std::string(c.name) == "unreadable_in_data") {
    cut = ((size_t)l.database + (l.b_clust - 2) * l.csize) * 512 + 512;
  }
  v.remount(cut && !c.unreadable ? cut : v.size());
  if (c.unreadable) fat_image_disk_fail_from(0, cut / 512);
  FRESULT expect = c.expect;
  if (l.type == FS_EXFAT && std::string(c.name) == "dir_chain_loops") expect = FR_OK;
  EXPECT_EQ(c.probe(), expect);
  WalkResult w = walk_volume("0:");
  (void)w;
  // Writing on what is left must not crash either.
  std::vector<unsigned char> data = pattern(100000, 3);
  (void)put("0:/new file.bin", data);
  (void)f_mkdir("0:/dir/new folder");
  (void)f_unlink("0:/dir/a.bin");
  walk_volume("0:");
}

INSTANTIATE_TEST_SUITE_P(Cases, FatCorruptTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace

// Boot sectors that claim more room than they have. A volume is refused at mount (with the reason
// kept for tools) when it reaches past its partition or the drive, or when its clusters are larger
// than the library can count; one that fits exactly mounts.
namespace {
namespace bounds {

constexpr size_t kDrive = 128u << 20;
constexpr uint32_t kPart1 = 163840;  // sectors of partition 1 (80 MiB); partition 2 takes the rest

uint32_t ld32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

struct BootCase {
  const char* name;
  BYTE fmt;               // FM_EXFAT or FM_FAT
  bool partitioned;       // volume 0 on MBR partition 1, else the whole drive (FM_SFD)
  void (*damage)(MemVolume&);
  size_t cut_sectors;     // sectors taken off the end of the drive
  FRESULT expect;
  FREFUSAL why;
};

void shrink_partition1(MemVolume& v) { st32(v.data() + 446 + 12, ld32(v.data() + 446 + 12) - 1); }

// Legal exFAT 32 MiB clusters (shift 16) over a FAT whose root entry links to itself: taken as 0
// sectors per cluster, the root walk would never end.
void huge_clusters_looped_root(MemVolume& v) {
  unsigned char* b = v.data();
  b[109] = 16;
  st32(b + 92, 2);  // clusters
  st32(b + 96, 2);  // root directory
  st32(b + ld32(b + 80) * 512 + 2 * 4, 2);
}

const BootCase kBootCases[] = {
    {"exfat_fits_partition", FM_EXFAT, true, nullptr, 0, FR_OK, FREF_NONE},
    {"fat16_fits_partition", FM_FAT, true, nullptr, 0, FR_OK, FREF_NONE},
    {"exfat_fits_drive", FM_EXFAT, false, nullptr, 0, FR_OK, FREF_NONE},
    {"exfat_beyond_partition", FM_EXFAT, true, shrink_partition1, 0, FR_NO_FILESYSTEM, FREF_BEYOND_PARTITION},
    {"fat16_beyond_partition", FM_FAT, true, shrink_partition1, 0, FR_NO_FILESYSTEM, FREF_BEYOND_PARTITION},
    {"exfat_beyond_drive", FM_EXFAT, false, nullptr, 1, FR_NO_FILESYSTEM, FREF_BEYOND_DRIVE},
    {"fat16_beyond_drive", FM_FAT, false, nullptr, 1, FR_NO_FILESYSTEM, FREF_BEYOND_DRIVE},
    {"exfat_32mib_clusters", FM_EXFAT, false, huge_clusters_looped_root, 0, FR_NO_FILESYSTEM, FREF_CLUSTER_TOO_LARGE},
};

class FatBootBoundsTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(FatBootBoundsTest, MountRefusesWhatDoesNotFit) {
  const BootCase& c = GetParam();
  MemVolume v(kDrive, 0, c.partitioned ? 1 : 0, c.partitioned ? 2 : 0);
  BYTE work[512];
  if (c.partitioned) {
    DWORD table[4] = {kPart1, (DWORD)(kDrive / 512) - kPart1, 0, 0};
    ASSERT_EQ(f_fdisk(0, table, work), FR_OK);
    ASSERT_EQ(f_mkfs("0:", c.fmt, 0, work, sizeof work), FR_OK);
  } else {
    ASSERT_EQ(f_mkfs("0:", (BYTE)(c.fmt | FM_SFD), 0, work, sizeof work), FR_OK);
  }
  if (c.damage) c.damage(v);
  v.remount(v.size() - c.cut_sectors * 512);
  EXPECT_EQ(mount(), c.expect);
  EXPECT_EQ(v.fs(0).refusal, c.why);
  if (c.expect == FR_OK) {
    ASSERT_EQ(put("0:/x.bin", pattern(5000, 1)), FR_OK);
    std::vector<unsigned char> got;
    ASSERT_EQ(get("0:/x.bin", &got), FR_OK);
    EXPECT_TRUE(got == pattern(5000, 1));
  } else {
    EXPECT_EQ(put("0:/x.bin", pattern(5000, 1)), c.expect) << "writes must not reach a refused volume";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FatBootBoundsTest, ::testing::ValuesIn(kBootCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace bounds
}  // namespace
