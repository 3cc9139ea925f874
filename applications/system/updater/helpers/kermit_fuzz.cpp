// Whatever the SiWx917 sends back, the sender must fail cleanly: no crash, overrun or hang.
#include "kermit.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {
struct Context {
    uint32_t file_left;
};

int32_t read_file(void* context, uint8_t* buffer, uint32_t length) {
    Context* ctx = static_cast<Context*>(context);
    uint32_t n = length < ctx->file_left ? length : ctx->file_left;
    memset(buffer, 0x8D, n); // every byte prefixed: the largest packets
    ctx->file_left -= n;
    return int32_t(n);
}

int32_t send(void*, const uint8_t*, uint32_t length) {
    return int32_t(length);
}

const kermit_io_t kIo = {read_file, send};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Context context{20000};
    kermit_t* kermit = kermit_alloc(&kIo, &context);
    kermit_start(kermit, 2);
    // Fed in the chunk sizes a UART interrupt might deliver; the parser must not care.
    size_t pos = 0;
    while(pos < size) {
        size_t chunk = 1 + data[pos] % 16;
        if(chunk > size - pos) chunk = size - pos;
        kermit_feed_serial_data(kermit, data + pos, chunk);
        pos += chunk;
    }
    kermit_free(kermit);
    return 0;
}
