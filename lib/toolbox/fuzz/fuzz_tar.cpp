// Fuzz target fuzz_tar: the input as a resources archive (plain, gzip or heatshrink, as the first
// bytes say), unpacked into a folder that each run starts empty.
#include "toolbox/tar/tar_archive.h"

#include "fuzz_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    Storage* storage = fuzz.with_input(data, size);
    fuzz.fresh_dir("out");
    TarArchive* archive = tar_archive_alloc(storage);
    if(tar_archive_open(archive, "/ext/input", TarOpenModeReadAuto)) tar_archive_unpack_to(archive, "/ext/out", nullptr);
    tar_archive_free(archive);
    return 0;
}
