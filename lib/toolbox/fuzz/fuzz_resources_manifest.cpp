#include "toolbox/update_lib/resources/resource_manifest.h"

#include "fuzz_memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    Storage* storage = fuzz.with_input(data, size);
    ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
    if(resource_manifest_reader_open(reader, "/ext/input")) {
        int forwards = 0;
        while(resource_manifest_reader_next(reader) && forwards < 100000) forwards++;
        int backwards = 0;
        while(resource_manifest_reader_previous(reader) && backwards < forwards + 2) backwards++;
    }
    resource_manifest_reader_free(reader);
    return 0;
}
