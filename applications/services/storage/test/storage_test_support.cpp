/*
 * Boots the simulated board over a card image file, starts the storage service thread and runs a
 * client body against the service. storage_boot sets the file-scope request log for the run,
 * clears it afterwards, and unlinks both FatFs volumes so the next boot starts fresh. The other
 * helpers create sparse temporary images, partition and format them through the service, read MBR
 * entries back from the image file and run shell commands.
 */
#include "storage_test_support.h"

#include "storage_i.h"
#include "storage_processing.h"
#include "storage_service.h"

#include "ff_gen_drv.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

// Set only for the span of one storage_boot; the recording loop appends to it.
std::vector<StorageRequest>* recorded_requests = nullptr;

// The service loop of storage_srv with a record of what each request asked for.
int32_t recording_storage_srv(void*) {
    Storage* app = storage_app_alloc();
    tavo_record_create(RECORD_STORAGE, app);
    for(;;) {
        StorageMessage message;
        // A failed queue get is retried without processing anything.
        if(tavo_message_queue_get(app->message_queue, &message, TavoWaitForever) != TavoStatusOk) continue;
        // Only read and write carry a byte count; every other command is recorded with 0.
        uint32_t bytes = message.command == StorageCommandFileRead  ? message.data->fread.bytes_to_read :
                         message.command == StorageCommandFileWrite ? message.data->fwrite.bytes_to_write :
                                                                      0;
        recorded_requests->push_back({message.command, bytes});
        storage_process_message(app, &message);
    }
    return 0;
}

} // namespace

TempImage::TempImage(uint64_t bytes) {
    char name[] = "/tmp/storage_test_XXXXXX";
    int fd = mkstemp(name);
    // ftruncate extends the file without writing data, so the image is sparse. Failing to create
    // it aborts the program.
    if(fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        std::perror("card image");
        std::abort();
    }
    close(fd);
    path_ = name;
}

TempImage::~TempImage() {
    std::remove(path_.c_str());
}

CoreRun storage_boot(const std::string& image, const std::function<void(Storage*)>& body,
                     const sim::CardConfig& card, std::vector<StorageRequest>* requests) {
    SdmmcBench bench = sdmmc_bench(card, 0, image);
    recorded_requests = requests;
    CoreRun run = sdmmc_run([&] {
        TavoThread* service =
            tavo_thread_alloc_ex("StorageSrv", 8192, requests ? recording_storage_srv : storage_srv, nullptr);
        tavo_thread_set_appid(service, "storage");
        tavo_thread_start(service);
        Storage* storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
        body(storage);
        tavo_record_close(RECORD_STORAGE);
    });
    recorded_requests = nullptr;
    // FatFs keeps its volume table between boots of one test program.
    char v0[] = "0:/", v1[] = "1:/";
    // Both volumes are unlinked after every boot, whichever of them the run used.
    FATFS_UnLinkDriver(v0);
    FATFS_UnLinkDriver(v1);
    return run;
}

CoreRun storage_boot_and_partition(const std::string& image, FS_Error* result) {
    // The filesystem is made on the service's root path "/".
    return storage_boot(image, [&](Storage* storage) { *result = storage_sd_make_filesystem(storage, "/"); });
}

std::unique_ptr<TempImage> storage_partitioned_card(uint64_t bytes) {
    auto made = std::make_unique<TempImage>(bytes);
    FS_Error result = FSE_INTERNAL;
    storage_boot_and_partition(made->path(), &result);
    if(result != FSE_OK) std::abort();
    return made;
}

MbrEntry mbr_entry(const std::string& image, int index) {
    std::ifstream in(image, std::ios::binary);
    uint8_t e[16] = {};
    // The MBR partition table starts at byte 0x1BE with 16-byte entries, so entry 1 starts at
    // 0x1CE. Bytes 8..11 of an entry hold the first LBA and bytes 12..15 the sector count.
    in.seekg(0x1BE + 16 * index);
    in.read(reinterpret_cast<char*>(e), sizeof(e));
    // Reads a little-endian 32-bit value.
    auto le32 = [](const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    return {le32(e + 8), le32(e + 12)};
}

std::string run_tool(const std::string& command) {
    std::string output;
    // Redirecting stderr to stdout puts error messages in the returned text as well.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while(pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    int status = pipe ? pclose(pipe) : -1;
    output += "\nexit " + std::to_string(WEXITSTATUS(status));
    return output;
}
