#pragma once
// A stream over one storage file.
#include "storage.h"
#include "toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Allocates the stream and its file handle.
Stream* file_stream_alloc(Storage* storage);
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool file_stream_close(Stream* stream);
// The last error of the stream's file.
FS_Error file_stream_get_error(Stream* stream);

#ifdef __cplusplus
}
#endif
