#pragma once
// The storage service on the virtual device for tests and benchmarks: a sparse card image, boots of the
// board with the service thread, and the image's partition table read back from the file.
#include "storage.h"
#include "storage_message.h"

#include "sdmmc_test_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A sparse card image in /tmp, removed when the object goes.
class TempImage {
public:
    explicit TempImage(uint64_t bytes);
    ~TempImage();
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One request as the service took it from its queue: the command and, for reads and writes, the
// chunk size the client asked for.
struct StorageRequest {
    StorageCommand command;
    uint32_t bytes;
    bool operator==(const StorageRequest&) const = default;
};

// One boot of the device with the service running over `image`; `body` runs in a client thread with
// the service instance. With `requests` the service records every request it takes.
CoreRun storage_boot(const std::string& image, const std::function<void(Storage*)>& body,
                     const sim::CardConfig& card = {}, std::vector<StorageRequest>* requests = nullptr);

// Boots a card that the service refuses and partitions it; the run's log tells how start-up went.
CoreRun storage_boot_and_partition(const std::string& image, FS_Error* result);

// A sparse card image of `bytes`, partitioned and formatted as the device lays it out; a benchmark's
// set-up, so a failure aborts the program.
std::unique_ptr<TempImage> storage_partitioned_card(uint64_t bytes);

struct MbrEntry {
    uint32_t start = 0;
    uint32_t sectors = 0;
};
// Partition table entry `index` (0..3) of the image's first sector.
MbrEntry mbr_entry(const std::string& image, int index);

// Runs a shell command; its output followed by "\nexit N".
std::string run_tool(const std::string& command);
