// velmora-card: makes, inspects and edits storage-card images with the device's card layout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card_image.h"
#include "card_layout.h"
#include "ff.h"

using card::Error;
using card::Image;
using card::check;

namespace {

// CARD_LAYOUT_MIN_SECTORS is counted in 512-byte sectors; this turns it into bytes for comparing
// with --size.
constexpr uint64_t kMinCardBytes = (uint64_t)CARD_LAYOUT_MIN_SECTORS * 512;

const char kUsage[] =
    "usage: velmora-card COMMAND ARGS...\n"
    "\n"
    "Makes, inspects and edits storage-card images laid out as the device lays out its card:\n"
    "an MBR with partition 1 (524288 sectors, the backup volume /bkp) and partition 2 (the rest,\n"
    "the main volume /ext), both exFAT labelled \"Velmora SD\". Paths are as the device sees them.\n"
    "\n"
    "  create IMAGE --size SIZE [--emmc] [--force]  make a new (sparse) card image\n"
    "  info IMAGE                                   partitions, file systems, labels, space, and\n"
    "                                               why the device would refuse a volume\n"
    "  ls IMAGE PATH                                list a folder (or show one file)\n"
    "  cat IMAGE PATH                               write a file to standard output\n"
    "  put IMAGE LOCAL PATH                         copy a local file onto the card\n"
    "  get IMAGE PATH LOCAL                         copy a file from the card\n"
    "  mkdir IMAGE PATH                             make a folder (and missing parents)\n"
    "  rm IMAGE PATH [-r]                           remove a file or an empty folder (-r: with contents)\n"
    "\n"
    "COMMAND --help shows the details of one command. Exit status 0 on success; otherwise one\n"
    "line on standard error and status 1 (2 for usage errors).\n";

// min_args and max_args count the arguments after the command name; main checks them before
// calling run.
struct Command {
  const char* help;
  size_t min_args, max_args;
  std::function<void(const std::vector<std::string>&)> run;
};

// UsageError derives from Error, so main must catch it first to exit with 2 instead of 1.
struct UsageError : Error {
  using Error::Error;
};

// --- helpers ---

bool is_dir(const std::string& vpath) {
  FILINFO fi;
  // A path of three characters or fewer, such as "1:/", is a volume root and counts as a folder
  // without an f_stat call.
  if (vpath.size() <= 3) return true;  // a volume root
  return f_stat(vpath.c_str(), &fi) == FR_OK && (fi.fattrib & AM_DIR);
}

void make_dirs(const std::string& vpath, const std::string& shown) {
  // vpath is "N:/a/b/c": create each level that is missing.
  for (size_t pos = 3; pos <= vpath.size(); pos++) {
    // The loop stops at each '/' and at the end, so "1:/a/b" tries "1:/a" and then "1:/a/b",
    // creating each level in order from the top.
    if (pos != vpath.size() && vpath[pos] != '/') continue;
    std::string part = vpath.substr(0, pos);
    if (part.size() <= 3) continue;
    FILINFO fi;
    FRESULT r = f_stat(part.c_str(), &fi);
    if (r == FR_OK) {
      // substr(2) drops the "N:" drive prefix, so the message shows the path inside the volume,
      // such as "/a".
      if (!(fi.fattrib & AM_DIR)) throw Error(shown + ": a file is in the way: " + part.substr(2));
      continue;
    }
    // Only FR_NO_FILE means the level is missing and should be made; any other stat result is
    // thrown as an error.
    if (r != FR_NO_FILE) check(r, shown);
    check(f_mkdir(part.c_str()), shown);
  }
}

std::string trim_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string base_name(const std::string& p) {
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Child names are collected and the folder is closed before anything is deleted, so nothing is
// removed while it is being read. Children go first, depth-first, and the folder itself last,
// since f_unlink removes only empty folders.
void remove_tree(const std::string& vpath, const std::string& shown) {
  std::vector<std::string> children;
  {
    DIR dir;
    FILINFO fi;
    check(f_opendir(&dir, vpath.c_str()), shown);
    for (;;) {
      FRESULT r = f_readdir(&dir, &fi);
      // The folder is closed before check throws, so a read error does not leave it open.
      if (r != FR_OK) {
        f_closedir(&dir);
        check(r, shown);
      }
      // An empty name marks the end of the folder.
      if (!fi.fname[0]) break;
      children.push_back(vpath + "/" + fi.fname);
    }
    f_closedir(&dir);
  }
  for (const std::string& c : children) {
    if (is_dir(c)) remove_tree(c, shown);
    else check(f_unlink(c.c_str()), shown);
  }
  check(f_unlink(vpath.c_str()), shown);
}

// --- commands ---

void cmd_create(const std::vector<std::string>& a) {
  std::string image;
  std::string size_text;
  bool force = false;
  for (size_t i = 0; i < a.size(); i++) {
    // "--size" as the last argument has no value and falls through to the "--" test, so it is
    // reported as an unknown option.
    if (a[i] == "--size" && i + 1 < a.size()) size_text = a[++i];
    else if (a[i] == "--emmc") continue;  // the eMMC model reads the same layout
    else if (a[i] == "--force") force = true;
    else if (a[i].rfind("--", 0) == 0) throw UsageError("create: unknown option " + a[i]);
    else if (image.empty()) image = a[i];
    else throw UsageError("create: unexpected argument " + a[i]);
  }
  if (image.empty() || size_text.empty()) throw UsageError("create: needs IMAGE and --size SIZE");
  uint64_t size = card::parse_size(size_text);
  if (size % 512) throw Error("create: SIZE must be a multiple of 512 bytes");
  if (size < kMinCardBytes) {
    // The minimum is shown in MiB, rounded up so that the stated size is always enough.
    throw Error("create: SIZE must be at least " + std::to_string((kMinCardBytes + (1 << 20) - 1) >> 20) +
                "M (the backup partition alone takes 256 MiB)");
  }
  // MBR entries hold 32-bit sector numbers, so the image is limited to 0xFFFFFFFF sectors.
  if (size / 512 > 0xFFFFFFFFull) throw Error("create: SIZE must be below 2T (32-bit sector numbers)");
  // O_EXCL refuses an existing file unless --force is given, in which case O_TRUNC empties it
  // instead.
  int fd = open(image.c_str(), O_RDWR | O_CREAT | (force ? O_TRUNC : O_EXCL), 0644);
  if (fd < 0) {
    throw Error(errno == EEXIST ? "create: " + image + " exists (--force replaces it)"
                                : "create: cannot create " + image + ": " + strerror(errno));
  }
  // Truncating to 0 and then to SIZE drops any old contents and leaves a sparse file of the full
  // size.
  bool sized = ftruncate(fd, 0) == 0 && ftruncate(fd, (off_t)size) == 0;
  close(fd);
  if (!sized) throw Error("create: cannot size " + image + ": " + strerror(errno));
  // The Image is destroyed during unwinding, closing the disk, before the catch unlinks the
  // half-made image.
  try {
    Image img(image, false);
    img.make_card_layout();
  } catch (...) {
    unlink(image.c_str());
    throw;
  }
}

// One volume's file system and space, and what the device makes of it. True when the device takes it.
bool print_volume(Image& img, int volume) {
  const char* name = volume == 0 ? "/bkp" : "/ext";
  const char* vol = volume == 0 ? "0:" : "1:";
  // The verdict is read from raw sectors first, so it is available even when f_getfree cannot
  // mount the volume.
  card::Verdict verdict = img.verdict(volume);
  FATFS* fs = nullptr;
  DWORD nfree = 0;
  // f_getfree mounts the volume on first use and sets fs, which the lines below dereference only
  // when r is FR_OK.
  FRESULT r = f_getfree(vol, &nfree, &fs);
  if (r != FR_OK) {
    printf("%s: %s\n", name, card::fresult_text(r));
  } else {
    char label[40] = "";
    DWORD serial = 0;
    f_getlabel(vol, label, &serial);
    static const char* const kType[] = {"?", "FAT12", "FAT16", "FAT32", "exFAT"};
    uint64_t csize = (uint64_t)fs->csize * 512;
    // n_fatent includes the two reserved FAT entries, so the number of clusters is n_fatent - 2.
    uint64_t total = (uint64_t)(fs->n_fatent - 2) * csize;
    // The 32-bit serial is printed as two 16-bit hexadecimal halves, such as 1234-ABCD.
    printf("%s: %s, label \"%s\", serial %04X-%04X, start sector %" PRIu32 ", %" PRIu32 " sectors\n", name,
           kType[fs->fs_type <= 4 ? fs->fs_type : 0], label, (unsigned)(serial >> 16), (unsigned)(serial & 0xFFFF),
           fs->volbase, fs->vol_sectors);
    printf("      cluster %" PRIu64 " bytes, total %" PRIu64 " bytes, free %" PRIu64 " bytes\n", csize, total,
           (uint64_t)nfree * csize);
  }
  // A volume the diagnosis accepts but lib/fat cannot mount still counts as refused, with the
  // FatFs result as its reason.
  if (verdict.refusal == card::Refusal::None && r != FR_OK) verdict.reason = card::fresult_text(r);
  if (verdict.refusal == card::Refusal::None && r == FR_OK) return true;
  printf("      refused by the device: %s\n", verdict.reason.c_str());
  return false;
}

void cmd_info(const std::vector<std::string>& a) {
  Image img(a[0], true);
  bool backup_taken = print_volume(img, 0);
  bool main_taken = print_volume(img, 1);
  // The message states that the device mounts neither volume while /bkp is refused, so a good /ext
  // is still reported as unused.
  if (!backup_taken && main_taken) printf("/ext is not mounted by the device either while /bkp is refused\n");
  if (!backup_taken || !main_taken) printf("To mend: %s.\n", card::kCardAdvice);
}

void cmd_ls(const std::vector<std::string>& a) {
  Image img(a[0], true);
  std::string vpath = Image::volume_path(trim_slashes(a[1]));
  img.require_volume(vpath, a[1]);
  // A path that is not a folder is stat'ed and shown as one line, size and name; f_stat fails for
  // a path that does not exist.
  if (!is_dir(vpath)) {
    FILINFO fi;
    check(f_stat(vpath.c_str(), &fi), a[1]);
    printf("%12" PRIu64 "  %s\n", (uint64_t)fi.fsize, fi.fname);
    return;
  }
  DIR dir;
  FILINFO fi;
  check(f_opendir(&dir, vpath.c_str()), a[1]);
  // The std::map orders entries by name, since f_readdir returns them in folder order.
  std::map<std::string, FILINFO> entries;
  for (;;) {
    FRESULT r = f_readdir(&dir, &fi);
    check(r, a[1]);
    if (!fi.fname[0]) break;
    entries[fi.fname] = fi;
  }
  f_closedir(&dir);
  for (auto& [name, e] : entries) {
    if (e.fattrib & AM_DIR) printf("%12s  %s/\n", "-", name.c_str());
    else printf("%12" PRIu64 "  %s\n", (uint64_t)e.fsize, name.c_str());
  }
}

template <typename Sink>
void read_card_file(const std::string& shown, const std::string& vpath, Sink sink) {
  FIL f;
  check(f_open(&f, vpath.c_str(), FA_READ), shown);
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    UINT br = 0;
    FRESULT r = f_read(&f, buf.data(), (UINT)buf.size(), &br);
    // The file is closed before check throws, so a read error leaves nothing open.
    if (r != FR_OK) {
      f_close(&f);
      check(r, shown);
    }
    // A read of zero bytes marks the end of the file; every earlier chunk has gone to SINK.
    if (br == 0) break;
    sink(buf.data(), br);
  }
  check(f_close(&f), shown);
}

void cmd_cat(const std::vector<std::string>& a) {
  Image img(a[0], true);
  std::string vpath = Image::volume_path(a[1]);
  img.require_volume(vpath, a[1]);
  // The image is opened read-only; a failed write to standard output ends the copy with an Error.
  read_card_file(a[1], vpath, [&](const unsigned char* d, size_t n) {
    if (fwrite(d, 1, n, stdout) != n) throw Error("cat: cannot write to standard output");
  });
}

void cmd_get(const std::vector<std::string>& a) {
  Image img(a[0], true);
  std::string vpath = Image::volume_path(a[1]);
  img.require_volume(vpath, a[1]);
  FILE* out = fopen(a[2].c_str(), "wb");
  if (!out) throw Error("get: cannot create " + a[2] + ": " + strerror(errno));
  try {
    read_card_file(a[1], vpath, [&](const unsigned char* d, size_t n) {
      if (fwrite(d, 1, n, out) != n) throw Error("get: cannot write " + a[2]);
    });
  } catch (...) {
    fclose(out);
    throw;
  }
  if (fclose(out) != 0) throw Error("get: cannot write " + a[2]);
}

void cmd_put(const std::vector<std::string>& a) {
  // The local file is opened before the image, so a missing LOCAL fails without touching the card;
  // guard closes it on every exit.
  FILE* in = fopen(a[1].c_str(), "rb");
  if (!in) throw Error("put: cannot read " + a[1] + ": " + strerror(errno));
  std::unique_ptr<FILE, int (*)(FILE*)> guard(in, fclose);
  Image img(a[0], false);
  std::string dest = a[2];
  std::string vpath = Image::volume_path(trim_slashes(dest));
  img.require_volume(vpath, dest);
  // dest keeps its trailing slash while vpath has lost it to trim_slashes. Then "put IMAGE
  // x/photo.jpg /ext/pics/" writes to "pics/photo.jpg" on the main volume.
  if (dest.back() == '/' || is_dir(vpath)) {
    vpath += (vpath.back() == '/' ? "" : "/") + base_name(a[1]);
  }
  size_t slash = vpath.find_last_of('/');
  // A last slash beyond index 2 means a parent below the root, as with "1:/a/b" where it is at 4;
  // the root itself always exists.
  if (slash > 2) make_dirs(vpath.substr(0, slash), dest);
  FIL f;
  check(f_open(&f, vpath.c_str(), FA_WRITE | FA_CREATE_ALWAYS), dest);
  std::vector<unsigned char> buf(1 << 16);
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), in)) > 0) {
    UINT bw = 0;
    FRESULT r = f_write(&f, buf.data(), (UINT)n, &bw);
    // A short write with FR_OK is treated as FR_DENIED, so a full card is reported with the "
    // (card full?)" hint.
    if (r == FR_OK && bw != n) r = FR_DENIED;
    if (r != FR_OK) {
      f_close(&f);
      // The partly written card file is removed before the error is thrown.
      f_unlink(vpath.c_str());
      check(r, dest + (bw != n ? " (card full?)" : ""));
    }
  }
  if (ferror(in)) {
    f_close(&f);
    throw Error("put: cannot read " + a[1]);
  }
  check(f_close(&f), dest);
}

void cmd_mkdir(const std::vector<std::string>& a) {
  Image img(a[0], false);
  std::string vpath = Image::volume_path(trim_slashes(a[1]));
  img.require_volume(vpath, a[1]);
  make_dirs(vpath, a[1]);
}

void cmd_rm(const std::vector<std::string>& a) {
  bool recursive = false;
  std::vector<std::string> args;
  for (const std::string& s : a) {
    // "-r" is taken at any position; all other arguments must come to exactly IMAGE and PATH.
    if (s == "-r") recursive = true;
    else args.push_back(s);
  }
  if (args.size() != 2) throw UsageError("rm: needs IMAGE and PATH");
  Image img(args[0], false);
  std::string vpath = Image::volume_path(trim_slashes(args[1]));
  img.require_volume(vpath, args[1]);
  // A volume root maps to "N:/", three characters, and is never removed, even with -r.
  if (vpath.size() <= 3) throw Error("rm: will not remove a volume root: " + args[1]);
  // Without -r, a folder goes to f_unlink, which removes only an empty one.
  if (recursive && is_dir(vpath)) remove_tree(vpath, args[1]);
  else check(f_unlink(vpath.c_str()), args[1]);
}

const std::map<std::string, Command>& commands() {
  // create accepts 1 to 5 arguments because cmd_create parses its own options; rm accepts 2 or 3
  // to allow for -r.
  static const std::map<std::string, Command> table = {
      {"create",
       {"usage: velmora-card create IMAGE --size SIZE [--emmc] [--force]\n"
        "Makes a sparse image of SIZE bytes (suffix K, M, G or T; at least 265M) partitioned and\n"
        "formatted as the device does it: MBR, partition 1 of 524288 sectors from sector 2048,\n"
        "partition 2 with the rest, both exFAT with the label \"Velmora SD\". --emmc marks an image for\n"
        "the eMMC model; the layout is the same. An existing IMAGE is kept unless --force is given.\n",
        1, 5, cmd_create}},
      {"info",
       {"usage: velmora-card info IMAGE\nShows each volume's file system, label, serial, place, cluster size and space,\n"
        "and for a volume the device would refuse, the reason and how to make a card it takes.\n",
        1, 1, cmd_info}},
      {"ls", {"usage: velmora-card ls IMAGE PATH\nLists a folder (name order; folders end in /), or shows one file's size.\n", 2, 2, cmd_ls}},
      {"cat", {"usage: velmora-card cat IMAGE PATH\nWrites the file at PATH to standard output.\n", 2, 2, cmd_cat}},
      {"put",
       {"usage: velmora-card put IMAGE LOCAL PATH\nCopies LOCAL to PATH, replacing a file there. When PATH is a folder or ends in /,\n"
        "the file keeps its local name inside it. Missing parent folders are created.\n",
        3, 3, cmd_put}},
      {"get", {"usage: velmora-card get IMAGE PATH LOCAL\nCopies the file at PATH to LOCAL (replacing it).\n", 3, 3, cmd_get}},
      {"mkdir", {"usage: velmora-card mkdir IMAGE PATH\nMakes the folder PATH and any missing parents; an existing folder is fine.\n", 2, 2, cmd_mkdir}},
      {"rm",
       {"usage: velmora-card rm IMAGE PATH [-r]\nRemoves a file or an empty folder; with -r a folder and everything in it.\n", 2, 3,
        cmd_rm}},
  };
  return table;
}

}  // namespace

// Exit status: 0 on success, 2 for usage errors (no, unknown or miscounted command, bad options),
// 1 for any other Error.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    fputs("velmora-card: no command (see velmora-card --help)\n", stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    fputs(kUsage, stdout);
    return 0;
  }
  auto it = commands().find(args[0]);
  if (it == commands().end()) {
    fprintf(stderr, "velmora-card: unknown command %s (see velmora-card --help)\n", args[0].c_str());
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // --help or -h anywhere after the command shows that command's help and exits 0, before the
  // argument count is checked.
  for (const std::string& s : rest) {
    if (s == "--help" || s == "-h") {
      fputs(it->second.help, stdout);
      return 0;
    }
  }
  try {
    if (rest.size() < it->second.min_args || rest.size() > it->second.max_args) {
      throw UsageError(args[0] + ": wrong number of arguments (see velmora-card " + args[0] + " --help)");
    }
    it->second.run(rest);
  } catch (const UsageError& e) {
    fprintf(stderr, "velmora-card: %s\n", e.what());
    return 2;
  } catch (const Error& e) {
    fprintf(stderr, "velmora-card: %s\n", e.what());
    return 1;
  }
  // Output buffered in stdout is written only at this flush, so a failed write to a closed pipe or
  // a full disk surfaces here as exit status 1.
  if (fflush(stdout) != 0) {
    fprintf(stderr, "velmora-card: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
