// The storage service on the virtual device: a card image on SDMMC1, the service thread, and clients
// calling the storage API from kernel threads.
#include "storage.h"
#include "storage_service.h"
#include "storage_test_support.h"

#include "diskio.h"
#include "tavo/core/kernel.h"
#include "tavo/core/string.h"
#include "tavo/core/thread.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Size of the card image the suite shares: 300 << 20 bytes, 300 MiB, with room for the backup
// partition and a main partition behind it.
constexpr uint64_t kImageBytes = 300ull << 20;

// Builds a byte pattern whose value depends on the position, so a shifted, truncated or misplaced
// read shows up as a mismatch.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> v(size);
    // The i / 251 term shifts the sequence so it does not repeat every 256 bytes; for example, i =
    // 1 gives 13 and i = 251 gives (3263 + 1) mod 256 = 192.
    for(size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 13 + i / 251);
    return v;
}

// Creates (or replaces) `path` holding `data`.
void put_file(Storage* storage, const char* path, const std::vector<uint8_t>& data) {
    // The handle is freed without an explicit close; each check carries the path so a failure
    // names the file.
    File* file = storage_file_alloc(storage);
    EXPECT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) << path;
    EXPECT_EQ(storage_file_write(file, data.data(), data.size()), data.size()) << path;
    storage_file_free(file);
}

// Asks storage_get_next_filename for a free name in `dir` and returns it as a std::string, freeing
// the TavoString it used.
std::string next_filename(Storage* storage, const char* dir, const char* name, const char* ext, uint8_t max_len) {
    TavoString* s = tavo_string_alloc();
    storage_get_next_filename(storage, dir, name, ext, s, max_len);
    std::string result = tavo_string_get_cstr(s);
    tavo_string_free(s);
    return result;
}

// Fixture whose card image lives for the whole suite, so files and partitions from one boot are
// still on the card at the next.
class StorageService : public ::testing::Test {
protected:
    // Runs once, before any test of the suite: it creates the blank image, boots on it, and
    // partitions it, so every boot in the fixture finds a partitioned card.
    static void SetUpTestSuite() {
        // Held through a static pointer so the image outlives each test and is deleted only in
        // TearDownTestSuite.
        image_ = new TempImage(kImageBytes);
        // A blank card: the service refuses it and then partitions it on request.
        CoreRun run = storage_boot(image_->path(), [](Storage* storage) {
            // Partitioning must be addressed to "/" (the whole card); naming a storage such as
            // "/ext" is answered with FSE_INVALID_NAME and changes nothing.
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/ext"), FSE_INVALID_NAME);
            // On the blank card neither storage is mounted, so partitioning the whole card is
            // allowed here.
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
        });
        // The start-up log of the blank-card boot is kept so BlankCardIsRefusedAndPartitioned can
        // check it after the fact.
        refused_log_ = new std::string(run.log);
    }
    static void TearDownTestSuite() {
        delete image_;
        delete refused_log_;
    }
    static const std::string& image() { return image_->path(); }

    // One boot on the suite's card; the run must end normally and start-up must not complain.
    static void boot(const std::function<void(Storage*)>& body, std::vector<StorageRequest>* requests = nullptr) {
        // The request list, when given, collects the commands the service handled during this
        // boot; the empty braces are the default card configuration.
        CoreRun run = storage_boot(image(), body, {}, requests);
        // An ASSERT here ends only this helper; callers still continue, but the failure is
        // recorded with the full log.
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        // Any error line tagged [E][Storage] during start-up fails the test, so a boot that mounts
        // with complaints does not pass silently.
        EXPECT_THAT(run.log, Not(HasSubstr("[E][Storage]")));
    }

    // Owned by the fixture; created in SetUpTestSuite and deleted in TearDownTestSuite.
    static TempImage* image_;
    static std::string* refused_log_;
};

TempImage* StorageService::image_ = nullptr;
std::string* StorageService::refused_log_ = nullptr;

// Relies on the log and partition table produced by SetUpTestSuite, not on a boot of its own.
TEST_F(StorageService, BlankCardIsRefusedAndPartitioned) {
    EXPECT_THAT(*refused_log_, HasSubstr("Backup mount failed: not ready"));
    // The first partition is 0x80000 sectors, that is 524288 × 512 bytes = 256 MiB.
    EXPECT_EQ(mbr_entry(image(), 0).sectors, 0x80000u);
    // The second partition starts at or beyond the end of the first.
    EXPECT_GE(mbr_entry(image(), 1).start, 0x80000u);
}

TEST_F(StorageService, FileWrittenOnTheDeviceIsReadBackByTheCardTool) {
    // 200000 bytes are more than three 65535-byte chunks, so the write and read span several
    // service requests.
    std::vector<uint8_t> data = pattern(200000);
    boot([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/hello.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
        EXPECT_TRUE(storage_file_close(file));

        std::vector<uint8_t> back(data.size());
        ASSERT_TRUE(storage_file_open(file, "/ext/hello.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_read(file, back.data(), back.size()), back.size());
        // After reading exactly the file size, the position is at the end.
        EXPECT_TRUE(storage_file_eof(file));
        EXPECT_EQ(back, data);
        storage_file_close(file);

        // The backup partition is read-only after start-up; partitioning is refused while it is.
        EXPECT_FALSE(storage_file_open(file, "/bkp/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // The open fails, but the handle keeps the error until it is closed.
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_close(file);
        // While the backup partition is read-only, partitioning the card is refused.
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_DENIED);

        // Routing.
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        EXPECT_EQ(storage_sd_status(storage, "/ext/"), FSE_OK);
        // Routing matches whole path components, so "/extra" is not taken for "/ext".
        EXPECT_EQ(storage_sd_status(storage, "/extra"), FSE_INVALID_NAME);
        // "/" alone names no storage for a status request, although partitioning accepts it.
        EXPECT_EQ(storage_sd_status(storage, "/"), FSE_INVALID_NAME);
        // A path under an unknown root fails the same way whether or not a FileInfo is asked for.
        EXPECT_EQ(storage_common_stat(storage, "/extra/x", nullptr), FSE_INVALID_NAME);
        storage_file_free(file);
    });

    // The card tool is found through this environment variable; without it the rest of the test
    // cannot run.
    const char* binary_dir = std::getenv("VELMORA_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    std::string out = image() + ".hello";
    std::string tool = std::string(binary_dir) + "/tools/card/velmora-card";
    // The tool reads the file out of the image on the host; success is read from "exit 0" in the
    // tool's output.
    EXPECT_THAT(run_tool(tool + " get " + image() + " /ext/hello.bin " + out), HasSubstr("exit 0"));
    std::ifstream in(out, std::ios::binary);
    // Reads the extracted file whole and compares it byte for byte with what the device wrote.
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, data);
    std::remove(out.c_str());

    // The main partition as its own file for the checker.
    std::string part = image() + ".part2";
    // Copies the main partition from its start byte (start sector × 512) to the end of the image
    // into a sparse file of its own, so the exFAT checker sees the volume alone.
    EXPECT_THAT(run_tool("dd if=" + image() + " of=" + part + " bs=1M iflag=skip_bytes skip=" +
                         std::to_string(uint64_t(mbr_entry(image(), 1).start) * 512) + " conv=sparse status=none"),
                HasSubstr("exit 0"));
    // With -n the checker only reports, so the image is not changed by the check.
    EXPECT_THAT(run_tool("fsck.exfat -n " + part), HasSubstr("exit 0"));
    std::remove(part.c_str());
}

// A folder made at "/ext" shows up when "/ext" is listed, so "/ext" maps onto the root of the
// volume and not onto a subfolder.
TEST_F(StorageService, ExtAloneIsTheVolumeRoot) {
    boot([](Storage* storage) {
        storage_simply_mkdir(storage, "/ext/root_marker");
        File* dir = storage_file_alloc(storage);
        // A File handle also serves as a directory handle.
        ASSERT_TRUE(storage_dir_open(dir, "/ext"));
        std::set<std::string> names;
        char name[64];
        while(storage_dir_read(dir, nullptr, name, sizeof(name))) names.insert(name);
        EXPECT_TRUE(names.count("root_marker"));
        storage_file_free(dir);
    });
}

// Thread entry: `context` points to a std::function that is called once; the return value is not
// used.
int32_t run_function(void* context) {
    (*static_cast<const std::function<void()>*>(context))();
    return 0;
}

// Runs `body` in a thread of application `appid` and waits for it.
void run_as(const char* appid, const std::function<void()>& body) {
    // The thread API takes a void pointer, hence the const_cast; `body` stays valid because run_as
    // joins before returning.
    TavoThread* thread = tavo_thread_alloc_ex("App", 4096, run_function, const_cast<std::function<void()>*>(&body));
    // The application id decides where "/data" leads for calls made from this thread.
    tavo_thread_set_appid(thread, appid);
    tavo_thread_start(thread);
    tavo_thread_join(thread);
    tavo_thread_free(thread);
}

// Before the first "/data" access there is no apps_data folder on the card.
TEST_F(StorageService, DataAliasCreatesTheApplicationFolders) {
    boot([](Storage* storage) {
        // FSE_NOT_EXIST here shows the folders below are created by the alias and not by start-up.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data", nullptr), FSE_NOT_EXIST);
        run_as("app1", [&] {
            File* file = storage_file_alloc(storage);
            // Opening under "/data" as app1 both rewrites the path and creates the missing
            // application folders.
            ASSERT_TRUE(storage_file_open(file, "/data/cfg.json", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(storage_file_write(file, "{}", 2), 2u);
            storage_file_free(file);
        });

        FileInfo info{};
        // The parent folder is created as a real directory, not a file.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        // The rewritten path is /ext/apps_data/<appid>/..., and the file holds the 2 bytes written
        // through the alias.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/app1/cfg.json", &info), FSE_OK);
        EXPECT_EQ(info.size, 2u);
        run_as("app1", [&] {
            // The alias finds the same file; assets are rewritten but never created.
            EXPECT_TRUE(storage_file_exists(storage, "/data/cfg.json"));
            // A path under "/assets" is rewritten too, but the assets folder stays absent, so the
            // lookup ends in FSE_NOT_EXIST.
            EXPECT_EQ(storage_common_stat(storage, "/assets/x", nullptr), FSE_NOT_EXIST);
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_assets", nullptr), FSE_NOT_EXIST);
        });
        // Another application's alias leads elsewhere.
        run_as("app2", [&] { EXPECT_FALSE(storage_file_exists(storage, "/data/cfg.json")); });
    });
}

// Shared between the test thread and an opener thread; the opener writes `opened` and `opened_at`,
// which are read only after a delay or after the join.
struct Opener {
    Storage* storage;
    const char* path;
    FS_AccessMode mode;
    // A mode of 0 selects a directory open instead of a file open.
    bool opened = false;
    uint32_t opened_at = 0;
};

int32_t open_and_close(void* context) {
    // Allocates its own handle so it never shares one with the waiting test thread; the handle is
    // freed right after the open returns.
    Opener* opener = static_cast<Opener*>(context);
    File* file = storage_file_alloc(opener->storage);
    opener->opened = opener->mode ? storage_file_open(file, opener->path, opener->mode, FSOM_OPEN_EXISTING) :
                                    storage_dir_open(file, opener->path);
    // Taken after the open returns, so it marks when the opener stopped waiting.
    opener->opened_at = tavo_get_tick();
    storage_file_free(file);
    return 0;
}

// Opens from a thread of its own, which blocks while the path is held by a conflicting handle.
TavoThread* start_opener(Opener* opener) {
    // The thread is started but not joined; finish_opener must be called to join and free it.
    TavoThread* thread = tavo_thread_alloc_ex("Opener", 2048, open_and_close, opener);
    tavo_thread_start(thread);
    return thread;
}

// Blocks until the opener has finished its open and freed its handle.
void finish_opener(TavoThread* thread) {
    tavo_thread_join(thread);
    tavo_thread_free(thread);
}

// Two read handles on one file coexist; a read-write open waits until the last of them is closed.
TEST_F(StorageService, ReadersShareAWriterWaitsForEveryClose) {
    boot([](Storage* storage) {
        // The file must exist beforehand because the opener uses FSOM_OPEN_EXISTING.
        put_file(storage, "/ext/shared.txt", {1, 2, 3});
        File* first = storage_file_alloc(storage);
        File* second = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(first, "/ext/shared.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(storage_file_open(second, "/ext/shared.txt", FSAM_READ, FSOM_OPEN_EXISTING));

        // FSAM_READ_WRITE conflicts with the two open readers, so the opener thread blocks inside
        // storage_file_open.
        Opener writer{storage, "/ext/shared.txt", FSAM_READ_WRITE};
        TavoThread* thread = start_opener(&writer);
        // 50 ms gives the opener time to reach its open and block there.
        tavo_delay_ms(50);
        // Closing only one reader must not release the writer.
        EXPECT_FALSE(writer.opened);
        storage_file_close(first);
        tavo_delay_ms(50);
        EXPECT_FALSE(writer.opened) << "one reader still holds the file";
        // Taken before the last close, so opened_at >= released shows the writer got through only
        // after that close.
        uint32_t released = tavo_get_tick();
        storage_file_close(second);
        finish_opener(thread);
        EXPECT_TRUE(writer.opened);
        // Ticks are compared directly; the check holds as long as the counter does not wrap during
        // the test.
        EXPECT_GE(writer.opened_at, released);

        // A directory held open keeps a second opener of it waiting too.
        storage_simply_mkdir(storage, "/ext/held");
        ASSERT_TRUE(storage_dir_open(first, "/ext/held"));
        Opener lister{storage, "/ext/held", FSAM_READ};
        // Switches the opener to storage_dir_open; the FSAM_READ given above is overwritten.
        lister.mode = (FS_AccessMode)0;
        thread = start_opener(&lister);
        tavo_delay_ms(50);
        EXPECT_FALSE(lister.opened);
        // Closing the directory handle lets the blocked lister through.
        storage_dir_close(first);
        finish_opener(thread);
        EXPECT_TRUE(lister.opened);

        storage_file_free(first);
        storage_file_free(second);
    });
}

// Removing a path that is held open answers FSE_ALREADY_OPEN; after the close the same call
// succeeds.
TEST_F(StorageService, OpenFileCannotBeRemoved) {
    boot([](Storage* storage) {
        put_file(storage, "/ext/busy.txt", {7});
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/busy.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_common_remove(storage, "/ext/busy.txt"), FSE_ALREADY_OPEN);
        storage_file_close(file);
        EXPECT_EQ(storage_common_remove(storage, "/ext/busy.txt"), FSE_OK);
        EXPECT_EQ(storage_common_stat(storage, "/ext/busy.txt", nullptr), FSE_NOT_EXIST);
        storage_file_free(file);
    });
}

// Two boots on one card: the first writes with the flag cleared, the second checks the partition
// is read-only again and refuses changes.
TEST_F(StorageService, BackupIsReadOnlyUntilTheFlagIsCleared) {
    boot([](Storage* storage) {
        // Clearing the flag makes "/bkp" writable for this boot; it is set again before the boot
        // ends.
        storage_backup_set_readonly(storage, false);
        put_file(storage, "/bkp/fw.bin", {9, 8, 7});
        storage_backup_set_readonly(storage, true);
    });
    boot([](Storage* storage) {
        uint64_t total = 0;
        bool read_only = false;
        // Null for free space: only total space and the read-only flag are asked for.
        EXPECT_EQ(storage_common_fs_info(storage, "/bkp", &total, nullptr, &read_only), FSE_OK);
        EXPECT_TRUE(read_only);
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/bkp/fw.bin", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_close(file);
        uint8_t back[4] = {};
        ASSERT_TRUE(storage_file_open(file, "/bkp/fw.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_read(file, back, sizeof(back)), 3u);
        // Only 3 bytes exist, so the fourth byte of the buffer keeps its zero.
        EXPECT_THAT(back, ElementsAre(9, 8, 7, 0));
        storage_file_close(file);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/fw.bin"), FSE_DENIED);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/d"), FSE_DENIED);
        storage_file_free(file);
    });
}

// Chunks are at most 65535 bytes; a short one (end of file) ends the call, and nothing is sent for 0.
TEST_F(StorageService, ReadsAndWritesGoInChunksOf65535) {
    // Write and read cases: 200000 = 3 × 65535 + 3395, so a full request needs four chunks, the
    // last one short.
    std::vector<uint8_t> data = pattern(200000);
    // Each case records the chunk sizes the client asks for, taken from the service's request
    // list.
    struct Case {
        const char* name;
        bool write;
        size_t file_size; // of /ext/chunks.bin before the call
        size_t request;
        size_t expected;
        std::vector<uint32_t> chunks;
    };
    // "read past the end": the file holds 100000 bytes; the first chunk gets 65535, the second
    // asks 65535 but gets 34465, and the short answer ends the call, so no third chunk is sent.
    const Case cases[] = {
        {"write 200000", true, 0, 200000, 200000, {65535, 65535, 65535, 3395}},
        {"read 200000", false, 200000, 200000, 200000, {65535, 65535, 65535, 3395}},
        {"read past the end", false, 100000, 200000, 100000, {65535, 65535}},
        {"read exactly 65535", false, 200000, 65535, 65535, {65535}},
        {"read nothing", false, 200000, 0, 0, {}},
    };
    // Each case boots afresh on the suite's card.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by boot() with every request the service handled during the boot.
        std::vector<StorageRequest> requests;
        size_t done = 0;
        std::vector<uint8_t> back(c.request);
        boot(
            [&](Storage* storage) {
                // Reads need a file of file_size bytes, built from the head of the pattern.
                if(!c.write) put_file(storage, "/ext/chunks.bin", {data.begin(), data.begin() + long(c.file_size)});
                File* file = storage_file_alloc(storage);
                ASSERT_TRUE(storage_file_open(file, "/ext/chunks.bin", c.write ? FSAM_WRITE : FSAM_READ,
                                              c.write ? FSOM_CREATE_ALWAYS : FSOM_OPEN_EXISTING));
                // Drops the requests from the setup above, so only the measured call's chunks
                // remain.
                requests.clear();
                done = c.write ? storage_file_write(file, data.data(), c.request) :
                                 storage_file_read(file, back.data(), c.request);
                EXPECT_EQ(storage_file_get_error(file), FSE_OK);
                storage_file_free(file);
            },
            &requests);
        EXPECT_EQ(done, c.expected);
        std::vector<uint32_t> chunks;
        for(const StorageRequest& r : requests)
            if(r.command == StorageCommandFileRead || r.command == StorageCommandFileWrite) chunks.push_back(r.bytes);
        // Chunk sizes are the requested byte counts of the read and write commands, in order.
        EXPECT_EQ(chunks, c.chunks);
        if(!c.write) {
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + long(done), data.begin()));
        }
    }
}

// A listing ends with FSE_NOT_EXIST once every entry is read, and a rewind starts it again.
TEST_F(StorageService, DirectoryReadEndsAndRewinds) {
    boot([](Storage* storage) {
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/listing"), FSE_OK);
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/listing/sub"), FSE_OK);
        put_file(storage, "/ext/listing/a.txt", {1, 2, 3});
        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext/listing"));
        std::vector<std::pair<std::string, FileInfo>> entries;
        FileInfo info{};
        char name[32];
        while(storage_dir_read(dir, &info, name, sizeof(name))) entries.push_back({name, info});
        // The end of the listing is reported through the handle's error as FSE_NOT_EXIST.
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        // Only the two created entries appear; no "." or ".." entries are listed.
        ASSERT_EQ(entries.size(), 2u);
        for(const auto& [entry, entry_info] : entries) {
            if(entry == "a.txt") {
                EXPECT_FALSE(file_info_is_dir(&entry_info));
                EXPECT_EQ(entry_info.size, 3u);
            } else {
                EXPECT_EQ(entry, "sub");
                EXPECT_TRUE(file_info_is_dir(&entry_info));
            }
        }
        // Again from the start; a short name buffer gets the name cut and terminated.
        EXPECT_TRUE(storage_dir_rewind(dir));
        // The buffer starts without any terminator, so a missing one would show up in the string
        // comparison.
        char short_name[3] = {'x', 'x', 'x'};
        EXPECT_TRUE(storage_dir_read(dir, nullptr, short_name, sizeof(short_name)));
        // With 3 bytes the name is cut to 2 characters plus the terminator; the first entry after
        // the rewind is the same as in the first listing.
        EXPECT_EQ(std::string(short_name), entries[0].first.substr(0, 2));
        storage_file_free(dir);
    });
}

// A zero-length file is at its end right after opening, and a read of 8 bytes returns 0 without an
// error.
TEST_F(StorageService, EmptyFileIsAtItsEnd) {
    boot([](Storage* storage) {
        put_file(storage, "/ext/empty.bin", {});
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/empty.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_TRUE(storage_file_eof(file));
        EXPECT_EQ(storage_file_size(file), 0u);
        uint8_t b[8];
        EXPECT_EQ(storage_file_read(file, b, sizeof(b)), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);
        storage_file_free(file);
    });
}

// Failed opens report FSE_NOT_EXIST or FSE_EXIST, and the handle must still be closed.
TEST_F(StorageService, OpenModesAnswerTheirErrors) {
    boot([](Storage* storage) {
        put_file(storage, "/ext/modes.txt", {1});
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/ext/missing.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        // A failed open leaves the handle open until storage_file_close.
        EXPECT_TRUE(storage_file_is_open(file)) << "a failed open stays open until closed";
        storage_file_close(file);
        EXPECT_FALSE(storage_file_is_open(file));
        // FSOM_CREATE_NEW on an existing file fails with FSE_EXIST.
        EXPECT_FALSE(storage_file_open(file, "/ext/modes.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
        storage_file_close(file);
        // The failed opens left no entry behind: the file can go.
        EXPECT_EQ(storage_common_remove(storage, "/ext/modes.txt"), FSE_OK);
        storage_file_free(file);
    });
}

TEST_F(StorageService, NextFreeFileName) {
    boot([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/names"));
        // Making a folder that already exists still answers true.
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/names")) << "an existing folder is fine";
        // storage_file_exists is false for a folder.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/names"));
        EXPECT_EQ(next_filename(storage, "/ext/names", "log", ".txt", 16), "log");
        put_file(storage, "/ext/names/log.txt", {});
        put_file(storage, "/ext/names/log1.txt", {});
        struct Case {
            uint8_t max_len;
            const char* expected;
        };
        // "log" and "log1" are taken, so the next name is "log2"; its 4 characters fit max_len 16
        // and 4, while with 3 or 0 the answer is "log".
        for(const Case& c : {Case{16, "log2"}, Case{4, "log2"}, Case{3, "log"}, Case{0, "log"}}) {
            EXPECT_EQ(next_filename(storage, "/ext/names", "log", ".txt", c.max_len), c.expected) << int(c.max_len);
        }
    });
}

// A DMA stall on one block ends the read with FSE_INTERNAL, and the card stays unusable for the
// rest of that boot.
TEST_F(StorageService, DmaTimeOutLeavesTheCardDeadForTheRun) {
    // Every block of the file carries its own number, so its place on the card can be found.
    constexpr uint32_t kBlocks = 64;
    // 64 blocks of 512 bytes, each filled with 0xA5 and then tagged.
    std::vector<uint8_t> data(kBlocks * 512);
    for(uint32_t b = 0; b < kBlocks; ++b) {
        // The tag and block number then overwrite the first 12 bytes of each block.
        std::memset(&data[b * 512], 0xA5, 512);
        std::memcpy(&data[b * 512], "STALLBLK", 8);
        // The block number is stored in host byte order after the 8-byte tag, which makes every
        // block different.
        std::memcpy(&data[b * 512 + 8], &b, sizeof(b));
    }
    boot([&](Storage* storage) { put_file(storage, "/ext/stall.bin", data); });

    // Sector number of block 20 of the file on the card, or -1 if it is not found.
    int64_t block = -1;
    std::ifstream in(image(), std::ios::binary);
    std::vector<char> sector(512);
    // Scans the image one sector at a time from the main partition's start, comparing each sector
    // with block 20 of the file.
    for(uint64_t s = mbr_entry(image(), 1).start; in.read(sector.data(), 512); ++s) {
        // Moves the stream to the sector after the one just read, keeping `s` and the read
        // position one sector apart.
        in.seekg(int64_t(s + 1) * 512);
        // Block 20 lies in the middle of the 64-block file, so the stall hits after some data has
        // been read.
        if(std::memcmp(sector.data(), &data[20 * 512], 512) == 0) {
            block = int64_t(s);
            break;
        }
    }
    ASSERT_GE(block, 0);

    // The card model is told to stall when the sector holding block 20 is accessed.
    sim::CardConfig card;
    // The card model takes the sector number found in the scan.
    card.faults.stall_at_block = block;
    CoreRun run = storage_boot(image(), [&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/stall.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        std::vector<uint8_t> back(data.size());
        EXPECT_LT(storage_file_read(file, back.data(), back.size()), back.size());
        // The read stops short, and the handle reports FSE_INTERNAL.
        EXPECT_EQ(int(storage_file_get_error(file)), FSE_INTERNAL);
        // The card is dead for the rest of the run.
        EXPECT_EQ(storage_file_read(file, back.data(), 512), 0u);
        // After the timeout, a further read on the same handle is refused with
        // FSE_INVALID_PARAMETER rather than retried.
        EXPECT_EQ(int(storage_file_get_error(file)), FSE_INVALID_PARAMETER);
        // The block driver reports it as not initialised and refuses control requests; a path operation
        // mounts afresh and meets the card's silence as a disk error.
        EXPECT_EQ(disk_status(0), STA_NOINIT);
        // The card's silence is also seen below the file system, through the block driver's status
        // and ioctl calls.
        LBA_t sectors = 0;
        // The sector count cannot be read once the drive reports STA_NOINIT.
        EXPECT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_NOTRDY);
        // Path operations on the dead card fail with FSE_INTERNAL, for both stat and open.
        EXPECT_EQ(int(storage_common_stat(storage, "/ext/stall.bin", nullptr)), FSE_INTERNAL);
        File* other = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(other, "/ext/hello.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(int(storage_file_get_error(other)), FSE_INTERNAL);
        storage_file_free(other);
        storage_file_free(file);
    }, card);
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    // The boot still returns normally; the timeout shows up only in the log.
    EXPECT_THAT(run.log, HasSubstr("DMA operation timeout"));
}

// Path comparisons route both paths first and compare names without regard to case or trailing
// slashes.
TEST_F(StorageService, EquivalentPathsAndSubfolders) {
    boot([](Storage* storage) {
        // "Logs//" and "logs" are equivalent: case and trailing slashes do not matter.
        EXPECT_TRUE(storage_common_equivalent_path(storage, "/ext/Logs//", "/ext/logs"));
        EXPECT_FALSE(storage_common_equivalent_path(storage, "/ext/logs", "/ext/logs2"));
        EXPECT_FALSE(storage_common_equivalent_path(storage, "/ext/a", "/bkp/a"));
        // Both paths route nowhere, so even equal strings are not equivalent.
        EXPECT_FALSE(storage_common_equivalent_path(storage, "/extra/a", "/extra/a")) << "routes nowhere";
        EXPECT_TRUE(storage_common_is_subdir(storage, "/ext/a", "/ext/a/b/c"));
        // A path counts as a subfolder of itself, with or without the trailing slash.
        EXPECT_TRUE(storage_common_is_subdir(storage, "/ext/a/", "/ext/a"));
        EXPECT_FALSE(storage_common_is_subdir(storage, "/ext/a", "/ext/ab"));
        // The relation is one-way: a parent is not a subfolder of its child.
        EXPECT_FALSE(storage_common_is_subdir(storage, "/ext/a/b", "/ext/a"));
    });
}

// Formatting the main volume on request: the label, and the card and volume as SDInfo describes them.
TEST(StorageFormat, MainVolumeIsFormattedWithTheLabel) {
    // A card image of its own, so formatting it leaves the suite's shared card untouched.
    TempImage image(300ull << 20);
    FS_Error partitioned = FSE_INTERNAL;
    // Partitions a fresh image first; formatting then works on an existing main partition.
    storage_boot_and_partition(image.path(), &partitioned);
    ASSERT_EQ(partitioned, FSE_OK);
    SDInfo info{};
    uint64_t total = 0, free = 0;
    bool read_only = true;
    CoreRun run = storage_boot(image.path(), [&](Storage* storage) {
        put_file(storage, "/ext/old.txt", {1, 2});
        // The backup storage cannot be formatted.
        EXPECT_EQ(storage_sd_format(storage, "/bkp"), FSE_DENIED);
        // Formatting clears "/ext", so the file written just before is gone.
        EXPECT_EQ(storage_sd_format(storage, "/ext"), FSE_OK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/old.txt"));
        EXPECT_EQ(storage_sd_info(storage, "/ext", &info), FSE_OK);
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", &total, &free, &read_only), FSE_OK);
        put_file(storage, "/ext/new.txt", {3});
        EXPECT_TRUE(storage_file_exists(storage, "/ext/new.txt"));
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    // The label is compared without regard to case.
    EXPECT_STRCASEEQ(info.label, "Velmora SD");
    EXPECT_NE(info.fs_type, FST_UNKNOWN);
    EXPECT_EQ(info.sector_size, 512);
    EXPECT_GT(info.cluster_size, 0);
    // kb_total is a whole multiple of 512 KiB.
    EXPECT_EQ(info.kb_total % 512, 0u);
    EXPECT_GT(info.kb_total, 0u);
    EXPECT_LE(info.kb_free, info.kb_total);
    // The capacity SDInfo reports is never more than the total that fs_info gives.
    EXPECT_LE(uint64_t(info.kb_total) * 1024, total);
    EXPECT_LE(free, total);
    EXPECT_FALSE(read_only);
    // The card identity fields are the values the card model reports.
    EXPECT_EQ(info.manufacturer_id, 0x9F);
    EXPECT_STREQ(info.oem_id, "VM");
    EXPECT_STREQ(info.product_name, "VSD01");
    EXPECT_EQ(info.product_serial_number, 0x1234ABCDu);
    EXPECT_EQ(info.manufacturing_year, 2023);
    EXPECT_EQ(info.manufacturing_month, 5);

    // The checker of the chosen file system agrees.
    std::string part = image.path() + ".part2";
    EXPECT_THAT(run_tool("dd if=" + image.path() + " of=" + part + " bs=1M iflag=skip_bytes skip=" +
                         std::to_string(uint64_t(mbr_entry(image.path(), 1).start) * 512) + " conv=sparse status=none"),
                HasSubstr("exit 0"));
    // The checker and label tool match the file system the format chose.
    std::string checker = info.fs_type == FST_EXFAT ? "fsck.exfat -n " : "fsck.fat -n ";
    EXPECT_THAT(run_tool(checker + part), HasSubstr("exit 0"));
    std::string labeller = info.fs_type == FST_EXFAT ? "exfatlabel " : "fatlabel ";
    std::string label = run_tool(labeller + part);
    // The label is upper-cased because the tool may print it in either case.
    std::transform(label.begin(), label.end(), label.begin(), ::toupper);
    EXPECT_THAT(label, HasSubstr("VELMORA SD"));
    std::remove(part.c_str());
}

// A card partitioned by an older layout: the first partition is larger than the backup check allows.
TEST(StorageStartUp, TooBigBackupPartitionIsRefusedThenRepartitioned) {
    // 600 MiB card, with a first partition of 540 MiB starting at sector 2048 (1 MiB in).
    constexpr uint64_t kCard = 600ull << 20;
    // 540 MiB is 1105920 sectors, far more than the 0x80000 sectors the service allows for the
    // backup partition.
    constexpr uint32_t kStart = 2048, kSectors = (540u << 20) / 512;
    TempImage image(kCard);
    // A scratch file of the partition's size that mkfs.exfat formats before it is copied into the
    // card.
    TempImage part(uint64_t(kSectors) * 512);
    // mkfs.exfat writes only the volume's first MiBs (boot regions, FAT, bitmap, up-case table, root).
    ASSERT_THAT(run_tool("mkfs.exfat " + part.path()), HasSubstr("exit 0"));
    // Copies the first 16 MiB (count=16 with bs=1M) of the formatted partition to byte 2048 × 512
    // of the card, without truncating the image.
    ASSERT_THAT(run_tool("dd if=" + part.path() + " of=" + image.path() + " bs=1M oflag=seek_bytes seek=" +
                         std::to_string(uint64_t(kStart) * 512) + " count=16 conv=notrunc,sparse status=none"),
                HasSubstr("exit 0"));
    {
        // Writes the MBR by hand: one partition entry at 0x1BE and the 0x55AA boot signature at
        // 0x1FE.
        std::fstream f(image.path(), std::ios::binary | std::ios::in | std::ios::out);
        // Partition entry layout: type byte at offset 4, start sector at offset 8 and sector count
        // at offset 12, both little-endian.
        uint8_t entry[16] = {0, 0, 0, 0, 0x07, 0, 0, 0};
        std::memcpy(entry + 8, &kStart, 4);
        std::memcpy(entry + 12, &kSectors, 4);
        f.seekp(0x1BE);
        f.write(reinterpret_cast<const char*>(entry), 16);
        f.seekp(0x1FE);
        f.write("\x55\xAA", 2);
    }
    // The cluster heap as mkfs.exfat laid it out: cluster count and cluster size from its boot sector.
    std::ifstream boot_sector(part.path(), std::ios::binary);
    uint8_t vbr[512];
    boot_sector.read(reinterpret_cast<char*>(vbr), 512);
    uint32_t clusters;
    // exFAT boot sector fields: cluster count at byte 92 and the power-of-two sectors-per-cluster
    // shift at byte 109.
    std::memcpy(&clusters, vbr + 92, 4);
    // Cluster heap size in MiB: clusters << shift gives sectors, × 512 gives bytes, and >> 20
    // gives MiB, the figure the log is expected to report.
    uint64_t heap_mib = (uint64_t(clusters) << vbr[109]) * 512 >> 20;

    // With the too-big backup partition refused, neither storage is mounted in this boot.
    CoreRun run = storage_boot(image.path(), [](Storage* storage) {
        // "/bkp" and "/ext" both answer FSE_NOT_READY, for status and for paths alike.
        EXPECT_EQ(storage_sd_status(storage, "/bkp"), FSE_NOT_READY);
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_READY);
        // Neither storage is mounted nor read-only, so the card can be partitioned at once.
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    // The log names the refused partition's size in MiB, computed above from the boot sector.
    EXPECT_THAT(run.log, HasSubstr("Backup partition is too big, probably old partition table, size: " +
                                   std::to_string(heap_mib) + "MiB"));
    // The new layout has the standard 0x80000-sector backup partition first.
    EXPECT_EQ(mbr_entry(image.path(), 0).sectors, 0x80000u);
    // The second partition takes the rest of the card behind the first.
    MbrEntry second = mbr_entry(image.path(), 1);
    // The second partition ends at the last sector of the card: 600 MiB / 512 = 1228800 sectors.
    EXPECT_EQ(uint64_t(second.start) + second.sectors, kCard / 512);

    // Started normally, the card is partitioned only after the backup's read-only flag is cleared.
    run = storage_boot(image.path(), [](Storage* storage) {
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        put_file(storage, "/ext/gone.txt", {1});
        // Once the backup partition is mounted read-only, partitioning is refused and the file
        // survives.
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_DENIED);
        EXPECT_TRUE(storage_file_exists(storage, "/ext/gone.txt"));
        // Clearing the flag lets partitioning through, which wipes "/ext".
        storage_backup_set_readonly(storage, false);
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    // A third boot confirms the repartitioned card starts cleanly and the old file is gone.
    run = storage_boot(image.path(), [](Storage* storage) {
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/gone.txt"));
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_THAT(run.log, Not(HasSubstr("[E][Storage]")));
}

// Cards too small for the backup partition and a main partition behind it are refused before
// anything is written: not a byte of the card changes (cmp against a copy), and the log says why.
// The smallest card that holds both is partitioned.
TEST(StorageMakePartitions, SmallCardsAreRefusedUntouched) {
    // Card sizes around the smallest layout, each with the result partitioning must give.
    struct Case {
        const char* name;
        uint64_t bytes;
        FS_Error expect;
    };
    // The lead-in and the backup partition; sizes in whole MiB, as the card model counts capacity.
    constexpr uint64_t kBoth = (2048ull + 0x80000) * 512;
    // kBoth = (2048 + 524288) × 512 bytes = 257 MiB; the main partition needs at least 8 MiB more,
    // so 265 MiB is the smallest card accepted.
    const Case cases[] = {
        {"under the backup size", 200ull << 20, FSE_INTERNAL},
        {"no room for the main partition", kBoth, FSE_INTERNAL},
        {"main partition under 8 MiB", kBoth + (7ull << 20), FSE_INTERNAL},
        {"smallest card", kBoth + (8ull << 20), FSE_OK},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempImage image(c.bytes);
        {
            // Marks the card before partitioning, so the comparison below can detect any MBR
            // write.
            std::fstream f(image.path(), std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(0x1B8);
            // Bytes 0x1B8 to 0x1BB of the MBR hold the disk signature.
            f.write("card", 4); // a disk signature that any MBR write would replace
        }
        std::string copy = image.path() + ".before";
        // A sparse copy of the untouched card for the byte-for-byte comparison after the boot.
        ASSERT_THAT(run_tool("cp --sparse=always " + image.path() + " " + copy), HasSubstr("exit 0"));
        FS_Error result = FSE_OK;
        CoreRun run = storage_boot_and_partition(image.path(), &result);
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        // The partitioning result is reported through `result`; FSE_OK is only a starting value.
        EXPECT_EQ(result, c.expect);
        // cmp reports "exit 0" only when the two files are identical.
        std::string same = run_tool("cmp " + image.path() + " " + copy);
        std::remove(copy.c_str());
        if(c.expect == FSE_OK) {
            // A successful partitioning must have changed the card.
            EXPECT_THAT(same, Not(HasSubstr("exit 0")));
            EXPECT_THAT(run.log, Not(HasSubstr("[E][StorageExt]")));
            MbrEntry second = mbr_entry(image.path(), 1);
            EXPECT_EQ(uint64_t(second.start) + second.sectors, c.bytes / 512);
        } else {
            EXPECT_THAT(same, HasSubstr("exit 0")) << "the card was written";
            // The refusal log gives the card's size in sectors; for the 200 MiB case that is
            // 409600.
            EXPECT_THAT(run.log, HasSubstr("card too small for the partitions: " + std::to_string(c.bytes / 512) +
                                           " sectors"));
        }
    }
}

// Positions are 64-bit on exFAT: a relative seek carries past 4 GiB.
TEST(StorageLargeCard, RelativeSeekGoesPast4GiB) {
    // A 5 GiB card, so the main volume can hold a file with a position beyond 4 GiB.
    TempImage image(5ull << 30);
    FS_Error partitioned = FSE_INTERNAL;
    storage_boot_and_partition(image.path(), &partitioned);
    ASSERT_EQ(partitioned, FSE_OK);
    // 0x110000000 bytes is 4 GiB + 256 MiB, beyond what 32 bits can hold.
    constexpr uint64_t kFar = 0x110000000ull;
    CoreRun run = storage_boot(image.path(), [&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/far.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // An absolute seek to 0xF0000000 (3.75 GiB), then a relative seek of 0x20000000 (512 MiB);
        // their sum only fits in a 64-bit position.
        EXPECT_TRUE(storage_file_seek(file, 0xF0000000u, true));
        EXPECT_TRUE(storage_file_seek(file, 0x20000000u, false));
        EXPECT_EQ(storage_file_tell(file), kFar);
        EXPECT_EQ(storage_file_write(file, "tail", 4), 4u);
        storage_file_close(file);

        ASSERT_TRUE(storage_file_open(file, "/ext/far.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        // Writing 4 bytes at kFar makes the file kFar + 4 bytes long.
        EXPECT_EQ(storage_file_size(file), kFar + 4);
        EXPECT_TRUE(storage_file_seek(file, 0xF0000000u, true));
        EXPECT_TRUE(storage_file_seek(file, 0x20000000u, false));
        char tail[5] = {};
        EXPECT_EQ(storage_file_read(file, tail, 4), 4u);
        EXPECT_STREQ(tail, "tail");
        EXPECT_TRUE(storage_file_eof(file));
        storage_file_free(file);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
}

} // namespace
