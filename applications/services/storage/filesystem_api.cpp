/*
 * Turns storage error codes into fixed description text and reads the directory bit of a file's
 * information. Codes outside the table fall to "unknown error", and a null information pointer
 * stops at tavo_check instead of being read.
 */
#include "filesystem_api_defines.h"

#include "tavo/core/check.h"

const char* filesystem_api_error_get_desc(FS_Error error_id) {
    switch(error_id) {
    case FSE_OK: return "OK";
    case FSE_NOT_READY: return "filesystem not ready";
    case FSE_EXIST: return "file/dir already exist";
    case FSE_NOT_EXIST: return "file/dir not exist";
    case FSE_INVALID_PARAMETER: return "invalid parameter";
    case FSE_DENIED: return "access denied";
    case FSE_INVALID_NAME: return "invalid name/path";
    case FSE_INTERNAL: return "internal error";
    case FSE_NOT_IMPLEMENTED: return "function not implemented";
    case FSE_ALREADY_OPEN: return "file is already open";
    default: return "unknown error";
    }
}

bool file_info_is_dir(const FileInfo* fileinfo) {
    tavo_check(fileinfo);
    return (fileinfo->flags & FSF_DIRECTORY) != 0;
}
