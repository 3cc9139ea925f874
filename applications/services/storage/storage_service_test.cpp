// The storage service on the virtual device: a card image on SDMMC1, the service thread, and clients
// calling the storage API from kernel threads.
#include "storage.h"
#include "storage_service.h"

#include "sdmmc_test_support.h"

#include "ff_gen_drv.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint64_t kImageBytes = 300ull << 20;

std::string temp_image() {
    char name[] = "/tmp/storage_test_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(kImageBytes)), 0);
    close(fd);
    return name;
}

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> v(size);
    for(size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 13 + i / 251);
    return v;
}

// One boot of the device with the service running; `body` gets the service instance.
CoreRun boot(const std::string& image, const std::function<void(Storage*)>& body) {
    SdmmcBench bench = sdmmc_bench({}, 0, image);
    CoreRun run = sdmmc_run([&] {
        TavoThread* service = tavo_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
        tavo_thread_set_appid(service, "storage");
        tavo_thread_start(service);
        Storage* storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
        body(storage);
        tavo_record_close(RECORD_STORAGE);
    });
    // The image keeps its FatFs volume table between boots of one test program.
    char v0[] = "0:/", v1[] = "1:/";
    FATFS_UnLinkDriver(v0);
    FATFS_UnLinkDriver(v1);
    return run;
}

std::string run_tool(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while(pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    int status = pipe ? pclose(pipe) : -1;
    output += "\nexit " + std::to_string(WEXITSTATUS(status));
    return output;
}

class StorageService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new std::string(temp_image());
        // A blank card: the service refuses it and then partitions it on request.
        CoreRun run = boot(*image_, [](Storage* storage) {
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/ext"), FSE_INVALID_NAME);
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
        });
        refused_log_ = new std::string(run.log);
    }
    static void TearDownTestSuite() {
        std::remove(image_->c_str());
        delete image_;
        delete refused_log_;
    }
    static std::string* image_;
    static std::string* refused_log_;
};

std::string* StorageService::image_ = nullptr;
std::string* StorageService::refused_log_ = nullptr;

TEST_F(StorageService, BlankCardIsRefusedAndPartitioned) {
    EXPECT_THAT(*refused_log_, HasSubstr("Backup mount failed: not ready"));
    std::ifstream in(*image_, std::ios::binary);
    std::vector<uint8_t> mbr(512);
    in.read(reinterpret_cast<char*>(mbr.data()), 512);
    uint32_t start2 = mbr[0x1D6] | mbr[0x1D7] << 8 | mbr[0x1D8] << 16 | uint32_t(mbr[0x1D9]) << 24;
    uint32_t size1 = mbr[0x1CA] | mbr[0x1CB] << 8 | mbr[0x1CC] << 16 | uint32_t(mbr[0x1CD]) << 24;
    EXPECT_EQ(size1, 0x80000u);
    EXPECT_GE(start2, 0x80000u);
}

TEST_F(StorageService, FileWrittenOnTheDeviceIsReadBackByTheCardTool) {
    std::vector<uint8_t> data = pattern(200000);
    CoreRun run = boot(*image_, [&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/hello.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
        EXPECT_TRUE(storage_file_close(file));

        std::vector<uint8_t> back(data.size());
        ASSERT_TRUE(storage_file_open(file, "/ext/hello.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_read(file, back.data(), back.size()), back.size());
        EXPECT_TRUE(storage_file_eof(file));
        EXPECT_EQ(back, data);
        storage_file_close(file);

        // The backup partition is read-only after start-up; partitioning is refused while it is.
        EXPECT_FALSE(storage_file_open(file, "/bkp/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_close(file);
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_DENIED);

        // Routing.
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        EXPECT_EQ(storage_sd_status(storage, "/ext/"), FSE_OK);
        EXPECT_EQ(storage_sd_status(storage, "/extra"), FSE_INVALID_NAME);
        EXPECT_EQ(storage_sd_status(storage, "/"), FSE_INVALID_NAME);
        EXPECT_EQ(storage_common_stat(storage, "/extra/x", nullptr), FSE_INVALID_NAME);
        storage_file_free(file);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_THAT(run.log, Not(HasSubstr("[E][Storage]")));

    const char* binary_dir = std::getenv("VELMORA_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    std::string out = *image_ + ".hello";
    std::string tool = std::string(binary_dir) + "/tools/card/velmora-card";
    EXPECT_THAT(run_tool(tool + " get " + *image_ + " /ext/hello.bin " + out), HasSubstr("exit 0"));
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, data);
    std::remove(out.c_str());

    // The main partition as its own file for the checker.
    std::ifstream mbr_in(*image_, std::ios::binary);
    std::vector<uint8_t> mbr(512);
    mbr_in.read(reinterpret_cast<char*>(mbr.data()), 512);
    uint32_t start2 = mbr[0x1D6] | mbr[0x1D7] << 8 | mbr[0x1D8] << 16 | uint32_t(mbr[0x1D9]) << 24;
    std::string part = *image_ + ".part2";
    EXPECT_THAT(run_tool("dd if=" + *image_ + " of=" + part + " bs=512 skip=" + std::to_string(start2) +
                         " conv=sparse status=none"),
                HasSubstr("exit 0"));
    EXPECT_THAT(run_tool("fsck.exfat -n " + part), HasSubstr("exit 0"));
    std::remove(part.c_str());
}

} // namespace
