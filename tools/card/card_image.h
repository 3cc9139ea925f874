// velmora-card: a storage-card image opened through lib/fat, with the device's volume layout
// (card_layout.h: volume 0 = partition 1 = /bkp, volume 1 = partition 2 = /ext).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "card_diagnosis.h"
#include "ff.h"

namespace card {

// A failure to report: one line, without the program name.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* fresult_text(FRESULT r);
// Throws Error "WHAT: <result text>" unless R is FR_OK.
void check(FRESULT r, const std::string& what);

// "64M", "1G", "8G", "512K" or bytes; throws Error when malformed.
uint64_t parse_size(const std::string& text);

class Image {
 public:
  Image(const std::string& path, bool read_only);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Partitions and formats the whole image like the device does, then labels both volumes.
  void make_card_layout();
  // Maps a device path (/bkp/..., /ext/...) to a volume path ("0:/...", "1:/...").
  static std::string volume_path(const std::string& device_path);

  // What the device makes of volume VOLUME (0 /bkp, 1 /ext), read from the card's own sectors.
  Verdict verdict(int volume);
  // Mounts the volume of VPATH. When that fails, or the volume reaches past its partition, throws
  // Error "SHOWN: <result>: <why>; <how to make a card the device takes>".
  void require_volume(const std::string& vpath, const std::string& shown);
  // Throws Error "SHOWN: <volume>: <why>; <how ...>" unless the device would mount both volumes.
  void require_device_card(const std::string& shown);

 private:
  FATFS fs_[2];
};

}  // namespace card
