#include "toolbox/tar/tar_archive.h"

#include "fuzz_memory_source.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    Storage* storage = fuzz.with_input(data, size);
    system(("rm -rf " + fuzz.root() + "/out && mkdir " + fuzz.root() + "/out").c_str());
    TarArchive* archive = tar_archive_alloc(storage);
    if(tar_archive_open(archive, "/ext/input", TarOpenModeReadAuto)) tar_archive_unpack_to(archive, "/ext/out", nullptr);
    tar_archive_free(archive);
    return 0;
}
