#pragma once
// A file stream with a 1024-byte cache in front, so that reading a few bytes at a time does not send
// a storage request each time.
#include "storage.h"
#include "toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

Stream* buffered_file_stream_alloc(Storage* storage);
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
// Writes pending data, then closes the file; false (file still open) when the write failed.
bool buffered_file_stream_close(Stream* stream);
// Writes pending data to the file.
bool buffered_file_stream_sync(Stream* stream);
FS_Error buffered_file_stream_get_error(Stream* stream);

#ifdef __cplusplus
}
#endif
