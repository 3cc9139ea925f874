/*
 * Opens a card image through lib/fat's FatFs interface using a registered image disk driver. It
 * then either builds the device's layout or judges a volume with card_diagnosis. The driver is
 * linked once per process and every image is disk 0. The constructor opens the image and registers
 * delayed mounts of both volumes, and the destructor unmounts them before closing the disk.
 * verdict reads raw sectors with disk_read, while require_volume and require_device_card combine
 * lib/fat's own mount result with that verdict and throw an Error that ends with kCardAdvice.
 */
#include "card_image.h"

#include <cctype>
#include <vector>

#include "card_diagnosis.h"
#include "card_layout.h"
#include "diskio.h"
#include "fat_image_disk.h"
#include "ff_gen_drv.h"

namespace card {
namespace {
// Receives the drive path that FATFS_LinkDriverEx writes; g_linked makes that registration happen
// only once per process.
char g_drive[4];
bool g_linked = false;
}  // namespace

const char* fresult_text(FRESULT r) {
  // Indexed by FRESULT value in its enum order, from FR_OK ("ok") to FR_INVALID_PARAMETER.
  static const char* const kText[] = {
      "ok", "disk error", "internal error (damaged volume?)", "not ready", "no such file",
      "no such folder", "invalid name", "denied (full, not empty or read-only)", "already exists",
      "invalid object", "write protected", "invalid drive", "no volume", "no FAT/exFAT volume",
      "cannot format", "time-out", "locked", "out of memory", "too many open files", "invalid parameter",
  };
  // Any value past the table gives "unknown error" instead of reading beyond the array.
  return (unsigned)r < sizeof kText / sizeof kText[0] ? kText[r] : "unknown error";
}

void check(FRESULT r, const std::string& what) {
  if (r != FR_OK) throw Error(what + ": " + fresult_text(r));
}

uint64_t parse_size(const std::string& text) {
  size_t i = 0;
  uint64_t v = 0;
  while (i < text.size() && isdigit((unsigned char)text[i])) {
    // The check comes before the multiply-and-add: v may be at most (UINT64_MAX - 9) / 10 so that
    // v * 10 + 9 still fits.
    if (v > (UINT64_MAX - 9) / 10) throw Error("size too large: " + text);
    v = v * 10 + (uint64_t)(text[i++] - '0');
  }
  if (i == 0) throw Error("bad size: " + text);
  std::string unit = text.substr(i);
  for (auto& c : unit) c = (char)toupper((unsigned char)c);
  // The unit is case-insensitive and a single letter, so "64m" gives 64 << 20 = 67108864 bytes. No
  // unit means bytes, and "64MB" is refused.
  int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : unit == "T" ? 40 : -1;
  if (shift < 0) throw Error("bad size unit: " + text + " (use K, M, G or T)");
  // Checks that the shift loses no bits. For example, with T (shift 40), any v above 2^24 - 1 is
  // refused.
  if (shift && v > (UINT64_MAX >> shift)) throw Error("size too large: " + text);
  return v << shift;
}

Image::Image(const std::string& path, bool read_only) {
  if (!g_linked) {
    // Later Image objects reuse the drive registered here.
    if (FATFS_LinkDriverEx(&fat_image_disk_driver, g_drive, 0) != 0) throw Error("cannot register the image driver");
    g_linked = true;
  }
  if (!fat_image_disk_open(0, path.c_str(), read_only)) throw Error("cannot open image " + path);
  // Option 0 only registers the work area without reading the card, so a damaged image still
  // opens. Mount errors surface at the first file call on that volume.
  f_mount(&fs_[0], CARD_LAYOUT_BACKUP_VOLUME, 0);
  f_mount(&fs_[1], CARD_LAYOUT_MAIN_VOLUME, 0);
}

Image::~Image() {
  f_mount(nullptr, CARD_LAYOUT_BACKUP_VOLUME, 0);
  f_mount(nullptr, CARD_LAYOUT_MAIN_VOLUME, 0);
  fat_image_disk_close(0);
}

void Image::make_card_layout() {
  LBA_t sectors = 0;
  if (disk_ioctl(0, GET_SECTOR_COUNT, &sectors) != RES_OK) throw Error("cannot size the image");
  std::vector<BYTE> work(512);
  LBA_t table[4];
  // Fills the partition table from the sector count; false means the image cannot hold both
  // partitions.
  if (!card_layout_partition_table(sectors, table)) throw Error("the card is too small for the device's partitions");
  // The same 512-byte work buffer serves f_fdisk and both f_mkfs calls. Both volumes can be
  // formatted only after the partition table exists.
  check(f_fdisk(0, table, work.data()), "partitioning");
  check(f_mkfs(CARD_LAYOUT_BACKUP_VOLUME "/", FM_EXFAT, 0, work.data(), (UINT)work.size()), "formatting /bkp");
  check(f_mkfs(CARD_LAYOUT_MAIN_VOLUME "/", FM_EXFAT, 0, work.data(), (UINT)work.size()), "formatting /ext");
  check(f_setlabel(CARD_LAYOUT_BACKUP_VOLUME "Velmora SD"), "labelling /bkp");
  check(f_setlabel(CARD_LAYOUT_MAIN_VOLUME "Velmora SD"), "labelling /ext");
}

Verdict Image::verdict(int volume) {
  uint8_t sector[512];
  // The raw read of sector 0 bypasses any mount, so a card lib/fat cannot mount can still be
  // diagnosed.
  if (disk_read(0, sector, 0, 1) != RES_OK) return {Refusal::NoVolume, "the card's first sector cannot be read"};
  PartitionEntry entry;
  std::string reason;
  // Volume 0 is partition 1 and volume 1 is partition 2.
  if (!partition_entry(sector, volume + 1, entry, reason)) return {Refusal::NoVolume, reason};
  LBA_t card_sectors = 0;
  // The check that a partition ends within the card is skipped when the driver cannot give the
  // sector count.
  if (disk_ioctl(0, GET_SECTOR_COUNT, &card_sectors) == RES_OK && entry.first_sector + entry.sectors > card_sectors) {
    return {Refusal::LargerThanPartition, "partition " + std::to_string(volume + 1) + " ends beyond the card"};
  }
  if (disk_read(0, sector, (LBA_t)entry.first_sector, 1) != RES_OK) {
    return {Refusal::NoVolume, "the volume's boot sector cannot be read"};
  }
  // Only volume 0, /bkp, carries the backup size limit.
  return volume_verdict(sector, entry.sectors, volume == 0);
}

void Image::require_volume(const std::string& vpath, const std::string& shown) {
  DIR dir;
  // VPATH must start with a volume prefix such as "0:/", as volume_path produces; the first three
  // characters name the root.
  std::string root = vpath.substr(0, 3);
  // Opening the root triggers the delayed mount, so r is lib/fat's own mount result.
  FRESULT r = f_opendir(&dir, root.c_str());
  if (r == FR_OK) f_closedir(&dir);
  // The drive digit becomes the volume number, so "1:/" judges partition 2.
  Verdict v = verdict(root[0] - '0');
  // A volume that reaches past its partition is refused even where lib/fat would mount it: a write
  // could land in the other partition.
  if (r == FR_OK && v.refusal != Refusal::LargerThanPartition) return;
  // When lib/fat mounted the volume but the diagnosis refused it, the message says "refused"
  // instead of a FatFs result.
  std::string result = r == FR_OK ? "refused" : fresult_text(r);
  throw Error(shown + ": " + result + (v.reason.empty() ? "" : ": " + v.reason) + "; " + kCardAdvice);
}

void Image::require_device_card(const std::string& shown) {
  // Each volume first passes require_volume, for lib/fat's mount and a partition that stays within
  // bounds, and then must have no refusal at all, backup limit included.
  for (int volume = 0; volume < 2; volume++) {
    const char* name = volume == 0 ? "/bkp" : "/ext";
    require_volume(volume == 0 ? "0:/" : "1:/", shown + ": " + name);
    Verdict v = verdict(volume);
    if (v.refusal != Refusal::None) throw Error(shown + ": " + name + ": refused by the device: " + v.reason + "; " + kCardAdvice);
  }
}

std::string Image::volume_path(const std::string& p) {
  for (const char* prefix : {"/bkp", "/ext"}) {
    size_t n = 4;
    // The character after the four-letter prefix must be '/' or the end, so "/bkpx" is refused
    // while "/bkp" and "/bkp/a" are accepted.
    if (p.compare(0, n, prefix) == 0 && (p.size() == n || p[n] == '/')) {
      std::string rest = p.substr(n);
      // The prefix's second letter picks the volume; "/ext/a" maps to the main volume's prefix
      // plus "/a", and a bare "/ext" maps to its root "/".
      return std::string(prefix[1] == 'b' ? CARD_LAYOUT_BACKUP_VOLUME : CARD_LAYOUT_MAIN_VOLUME) +
             (rest.empty() ? "/" : rest);
    }
  }
  throw Error("path must start with /bkp or /ext: " + p);
}

}  // namespace card
