#pragma once
// A log handler that appends every byte the runtime's log writes to a string, for tests that read
// the log.
#include "tavo/core/log.h"

#include <string>

inline void log_capture_append(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// The handler to add with tavo_log_add_handler (and remove with tavo_log_remove_handler).
inline TavoLogHandler log_capture(std::string* out) {
    return {log_capture_append, out};
}
