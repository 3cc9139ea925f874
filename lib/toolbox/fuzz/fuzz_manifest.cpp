#include "toolbox/update_lib/update_manifest.h"
#include "toolbox/update_lib/updater_session.h"

#include "fuzz_storage.h"

#include <filesystem>
#include <fstream>

// The text itself, then the same bytes as the manifest and the session file on the card. The first
// byte may ask for the files to be stretched (sparse) to a size far beyond the heap, as a damaged card
// could report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) return 0;
    UpdateManifest* manifest = updater_manifest_alloc();
    if(updater_manifest_init_from_memory(manifest, data, size)) updater_manifest_prefix_paths(manifest, "/ext/u");
    updater_manifest_free(manifest);

    static FuzzStorage fuzz;
    fuzz.with_input(data, size);
    const std::string input = fuzz.root() + "/input";
    const std::string session_path = fuzz.root() + "/.update_session.json";
    std::ofstream(session_path, std::ios::binary).write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    if(data[0] & 1) {
        // 1 to 16 MiB: past the heap, small enough that a stage CRC over it stays quick.
        const uint64_t stretched = ((uint64_t)(data[0] >> 1) % 16 + 1) << 20;
        std::filesystem::resize_file(input, stretched);
        std::filesystem::resize_file(session_path, stretched);
    }
    UpdateConfig* config = update_config_alloc();
    update_config_load(config, "/ext/input");
    update_config_free(config);
    UpdaterSessionConfig session;
    updater_session_config_load(&session);
    return 0;
}
