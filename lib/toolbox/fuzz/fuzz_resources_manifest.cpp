/*
 * Opens the input as a resource manifest and walks it forward, then backward. It aborts when the
 * two walks disagree or when the forward walk yields more entries than the input has bytes.
 */
#include "toolbox/update_lib/resources/resource_manifest.h"

#include "fuzz_storage.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Joins an entry's type and name, so that the two walks can be compared as text.
std::string describe(const ResourceManifestEntry* entry) {
    return std::to_string(entry->type) + ":" + tavo_string_get_cstr(entry->name);
}
} // namespace

// The walk backwards from where the forward walk stopped yields the entries already seen, in reverse,
// and always comes to an end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    Storage* storage = fuzz.with_input(data, size);
    ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
    if(resource_manifest_reader_open(reader, "/ext/input")) {
        std::vector<std::string> forwards;
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
            forwards.push_back(describe(entry));
            // More entries than input bytes means the walk is not ending on its own.
            if(forwards.size() > size) abort();
        }
        size_t backwards = 0;
        while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
            // The backward walk may not yield more entries than the forward one did.
            if(backwards >= forwards.size()) abort();
            // The k-th entry walking back must match the k-th from the end of the forward list.
            if(describe(entry) != forwards[forwards.size() - 1 - backwards]) abort();
            backwards++;
        }
    }
    resource_manifest_reader_free(reader);
    return 0;
}
