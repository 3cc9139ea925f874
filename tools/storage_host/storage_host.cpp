// Storage API over host folders. Each call counts as one request, the way the service would see it,
// so tests can tell how many requests a module sends.
#include "storage_host.h"

#include "filesystem_api_internal.h"

#include "tavo/core/check.h"
#include "tavo/core/string.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {
// Indexes into Storage::roots; HostMax is the number of roots and sizes that array.
enum StorageHostType { HostBkp = 0, HostExt = 1, HostMax = 2 };

// Tracking record of one open handle, kept in Storage::open under the handle's file_id. Files hold
// an fd and a null dir; directories hold fd -1 and a DIR stream. The owner is compared in
// tracked() so that an id which is not this handle's own matches nothing.
struct OpenEntry {
    File* owner;
    std::string host_path;
    bool is_dir;
    FS_AccessMode access;
    int fd;
    DIR* dir;
};
} // namespace

// An empty root means that storage is not ready, as /bkp is when no backup folder was given.
// next_id starts at 1 and only grows, and fail_after is -1 while no fault is injected.
struct Storage {
    std::string roots[HostMax];
    bool bkp_readonly;
    uint32_t next_id;
    std::map<uint32_t, OpenEntry> open;
    size_t requests;
    int32_t fail_after;
    int64_t free_space; // bytes writes may still add; negative: no limit
    StorageHostReadObserver read_observer;
    void* read_observer_context;
};

namespace {
// Turns a host errno into the service's error. A directory or a non-empty folder counts as denied,
// and any errno not listed becomes FSE_INTERNAL.
FS_Error errno_to_error(int err) {
    switch(err) {
    case 0: return FSE_OK;
    case ENOENT:
    case ENOTDIR: return FSE_NOT_EXIST;
    case EEXIST: return FSE_EXIST;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY: return FSE_DENIED;
    case ENAMETOOLONG:
    case EINVAL: return FSE_INVALID_NAME;
    default: return FSE_INTERNAL;
    }
}

// Counts one request; false when the fault injection says it fails.
bool request(Storage* storage) {
    // The counter goes up before the fault check, so failed requests are counted too. Example:
    // with fail_after 2, the first two requests pass and bring it to 0; the third and every later
    // one fail.
    storage->requests++;
    if(storage->fail_after < 0) return true;
    if(storage->fail_after == 0) return false;
    storage->fail_after--;
    return true;
}

// Walks the components between slashes, skipping runs of '/'. For "/a/../b" it sees "a" (length 1)
// and then ".." (length 2), so it returns true. "..." and "." do not match.
bool has_parent_reference(const char* rest) {
    // Paths with ".." components could leave the storage's folder.
    const char* p = rest;
    while(*p) {
        while(*p == '/') p++;
        const char* end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if(len == 2 && p[0] == '.' && p[1] == '.') return true;
        p += len;
    }
    return false;
}

// Maps a storage path onto its host path. Returns FSE_OK, FSE_INVALID_NAME or FSE_NOT_READY.
FS_Error route(Storage* storage, const char* path, std::string& host, StorageHostType* type) {
    tavo_check(path);
    struct Prefix {
        const char* text;
        StorageHostType type;
    };
    // A prefix matches only when the path ends there or goes on with '/', so "/extra" is not taken
    // for "/ext".
    static const Prefix prefixes[] = {{STORAGE_EXT_PATH_PREFIX, HostExt}, {STORAGE_BKP_PATH_PREFIX, HostBkp}};
    for(const Prefix& prefix : prefixes) {
        size_t len = strlen(prefix.text);
        if(strncmp(path, prefix.text, len) != 0 || (path[len] != '\0' && path[len] != '/')) continue;
        // With no root for that storage, the storage is reported as not ready rather than the path
        // as invalid.
        if(storage->roots[prefix.type].empty()) return FSE_NOT_READY;
        const char* rest = path + len;
        if(has_parent_reference(rest)) return FSE_INVALID_NAME;
        // The rest keeps its leading slash: root "/tmp/x" and "/ext/a.txt" give "/tmp/x/a.txt",
        // and "/ext" alone gives the root itself.
        host = storage->roots[prefix.type] + rest;
        if(type) *type = prefix.type;
        return FSE_OK;
    }
    return FSE_INVALID_NAME;
}

// Only the backup storage can be read-only.
bool writable(Storage* storage, StorageHostType type) {
    return !(type == HostBkp && storage->bkp_readonly);
}

OpenEntry* tracked(File* file) {
    auto it = file->storage->open.find(file->file_id);
    if(it == file->storage->open.end() || it->second.owner != file) return nullptr;
    return &it->second;
}

// Closes whichever host handle the entry holds.
void release(OpenEntry& entry) {
    if(entry.fd >= 0) close(entry.fd);
    if(entry.dir) closedir(entry.dir);
}

// A handle reopened without a close in between drops its previous tracking entry.
void forget(File* file) {
    if(OpenEntry* old = tracked(file)) {
        release(*old);
        file->storage->open.erase(file->file_id);
    }
}

// The entry of an open file for a file operation; sets FSE_INVALID_PARAMETER when untracked.
OpenEntry* file_entry(File* file, bool want_dir) {
    tavo_check(file && file->storage);
    OpenEntry* entry = tracked(file);
    // Rejects a handle with no entry, one whose kind differs from the call (for example a
    // directory handed to a file call), or one with no host handle of that kind.
    if(!entry || entry->is_dir != want_dir || (want_dir ? entry->dir == nullptr : entry->fd < 0)) {
        file->error_id = FSE_INVALID_PARAMETER;
        return nullptr;
    }
    return entry;
}

// Open conflicts. The handle's own entry never counts. A read-only open conflicts only with a file
// open for writing on the same host path, and directories are ignored. A write open
// (need_exclusive) conflicts with any entry on that path, readers and directories included.
bool path_held(Storage* storage, const std::string& host, File* except, bool need_exclusive) {
    for(auto& [id, entry] : storage->open) {
        if(entry.owner == except || entry.host_path != host) continue;
        if(!need_exclusive && entry.is_dir) continue;
        if(need_exclusive || (entry.access & FSAM_WRITE)) return true;
    }
    return false;
}

// Directories report size 0 and the directory flag; files report their byte size and no flags.
void fill_info(FileInfo* fileinfo, const struct stat& st) {
    fileinfo->flags = S_ISDIR(st.st_mode) ? FSF_DIRECTORY : 0;
    fileinfo->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
}

void set_result(File* file, FS_Error error, int internal) {
    file->error_id = error;
    file->internal_error_id = internal;
}

// Files the handle's new entry under a fresh id: the open succeeded.
bool track(File* file, OpenEntry entry) {
    // Ids come from a counter, so each successful open gets a new one, and the map slot is taken
    // over by this entry.
    Storage* storage = file->storage;
    file->file_id = storage->next_id++;
    storage->open[file->file_id] = std::move(entry);
    set_result(file, FSE_OK, 0);
    return true;
}

// The internal id -1 marks a failure injected by fail_after, as opposed to one with an errno.
bool fail_request(File* file) {
    set_result(file, FSE_INTERNAL, -1);
    return false;
}

// Counts the request of an operation on an open handle and finds its entry; null, with the handle's
// result set, when the request fails or the handle has no entry of that kind.
OpenEntry* request_entry(File* file, bool want_dir) {
    tavo_check(file && file->storage);
    if(!request(file->storage)) {
        fail_request(file);
        return nullptr;
    }
    return file_entry(file, want_dir);
}

// Counts the request of an open: the handle takes `type` and drops any earlier entry, and `path` is
// routed to `host`; false, with the handle's result set, when the request or the route fails.
bool request_open(File* file, FileType type, const char* path, std::string& host, StorageHostType* host_type) {
    // The type is set before any check, so it stays set even when the open then fails. The earlier
    // entry is dropped only once the request has passed.
    file->type = type;
    if(!request(file->storage)) return fail_request(file);
    forget(file);
    FS_Error error = route(file->storage, path, host, host_type);
    if(error != FSE_OK) {
        set_result(file, error, 0);
        return false;
    }
    return true;
}

// Counts the request of a close and hands the handle's entry, null when untracked, to
// `close_entry`; the handle is closed whatever the outcome.
bool request_close(File* file, bool (*close_entry)(File* file, OpenEntry* entry)) {
    // Whatever close_entry does and whether the request passed, the handle ends up with
    // FileTypeClosed.
    tavo_check(file && file->storage);
    bool result = false;
    if(request(file->storage)) {
        result = close_entry(file, tracked(file));
    } else {
        fail_request(file);
    }
    file->type = FileTypeClosed;
    return result;
}

// Counts the request of a call on a storage path and routes the path.
FS_Error request_route(Storage* storage, const char* path, std::string& host, StorageHostType* type) {
    // An injected failure comes back as FSE_INTERNAL before the path is looked at.
    if(!request(storage)) return FSE_INTERNAL;
    return route(storage, path, host, type);
}
} // namespace

namespace {
// The storage that host programs reach through the "storage" record.
Storage* published_storage = nullptr;
} // namespace

extern "C" {

// Host programs have no kernel, so the record registry is served here for the one record they use.
// Both are weak: a program that links the core runtime's registry gets that one, and its tests
// publish the host storage there themselves.
__attribute__((weak)) void* tavo_record_open(const char* name) {
    // Serves only the storage record and aborts on any other name or when no storage is published.
    tavo_check(name && strcmp(name, RECORD_STORAGE) == 0);
    tavo_check(published_storage);
    return published_storage;
}

__attribute__((weak)) void tavo_record_close(const char* name) {
    tavo_check(name && strcmp(name, RECORD_STORAGE) == 0);
}

// Trailing slashes are trimmed so that a root plus a routed rest such as "/a" gives a single
// slash; "/tmp/x//" becomes "/tmp/x", while "/" stays "/". The newest allocation becomes the
// published storage.
Storage* storage_host_alloc(const char* ext_dir, const char* bkp_dir) {
    tavo_check(ext_dir);
    Storage* storage = new Storage();
    storage->roots[HostExt] = ext_dir;
    if(bkp_dir) storage->roots[HostBkp] = bkp_dir;
    for(std::string& root : storage->roots) {
        while(root.size() > 1 && root.back() == '/') root.pop_back();
    }
    storage->bkp_readonly = true;
    storage->next_id = 1;
    storage->fail_after = -1;
    storage->free_space = -1;
    published_storage = storage;
    return storage;
}

void storage_host_free(Storage* storage) {
    if(!storage) return;
    // Unpublishes only when this storage is the published one. Host handles are closed here, but
    // the File objects that still point at it are not touched.
    if(published_storage == storage) published_storage = nullptr;
    for(auto& [id, entry] : storage->open) release(entry);
    delete storage;
}

size_t storage_host_get_request_count(Storage* storage) {
    tavo_check(storage);
    return storage->requests;
}

void storage_host_set_read_observer(Storage* storage, StorageHostReadObserver observer, void* context) {
    tavo_check(storage);
    storage->read_observer = observer;
    storage->read_observer_context = context;
}

void storage_host_fail_after(Storage* storage, int32_t requests) {
    tavo_check(storage);
    // Any negative count is stored as -1, which request() treats as no fault.
    storage->fail_after = requests < 0 ? -1 : requests;
}

void storage_host_set_free_space(Storage* storage, int64_t bytes) {
    tavo_check(storage);
    storage->free_space = bytes < 0 ? -1 : bytes;
}

// Routes without counting a request. The copy needs room for the terminating NUL: with out_size
// 10, a host path of at most 9 characters fits.
bool storage_host_resolve(Storage* storage, const char* path, char* out, size_t out_size) {
    tavo_check(storage && out && out_size > 0);
    std::string host;
    if(route(storage, path, host, nullptr) != FSE_OK || host.size() >= out_size) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, host.c_str(), host.size() + 1);
    return true;
}

// The handle starts closed and bound to this storage, and it has no tracking entry until an open
// succeeds.
File* storage_file_alloc(Storage* storage) {
    tavo_check(storage);
    File* file = new File();
    file->type = FileTypeClosed;
    file->storage = storage;
    return file;
}

void storage_file_free(File* file) {
    tavo_check(file);
    // Goes through the regular close, so freeing an open handle also counts a request.
    if(storage_file_is_open(file)) {
        if(storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    delete file;
}

TavoPubSub* storage_get_pubsub(Storage* storage) {
    tavo_check(storage);
    // Host storages publish no events.
    return nullptr;
}

// Checks run in this order: count and route, validate the access mode, check write permission,
// check open conflicts, map the open mode, check create permission, reject directories, then open
// on the host. A failure at any step sets the handle's result and returns false without tracking.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    tavo_check(file && file->storage && path);
    Storage* storage = file->storage;
    std::string host;
    StorageHostType type = HostExt;
    if(!request_open(file, FileTypeOpenFile, path, host, &type)) return false;
    // The access mode must be non-zero and may hold only the read and write bits.
    if(access_mode == 0 || (access_mode & ~FSAM_READ_WRITE)) {
        set_result(file, FSE_INVALID_PARAMETER, 0);
        return false;
    }
    if((access_mode & FSAM_WRITE) && !writable(storage, type)) {
        set_result(file, FSE_DENIED, 0);
        return false;
    }
    if(path_held(storage, host, file, (access_mode & FSAM_WRITE) != 0)) {
        set_result(file, FSE_ALREADY_OPEN, 0);
        return false;
    }
    int flags = (access_mode == FSAM_READ_WRITE) ? O_RDWR : (access_mode == FSAM_WRITE ? O_WRONLY : O_RDONLY);
    switch(open_mode) {
    case FSOM_OPEN_EXISTING: break;
    case FSOM_OPEN_ALWAYS:
    case FSOM_OPEN_APPEND: flags |= O_CREAT; break;
    case FSOM_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case FSOM_CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    default: set_result(file, FSE_INVALID_PARAMETER, 0); return false;
    }
    // Creating needs write permission even when reading: FSAM_READ with FSOM_OPEN_ALWAYS on a
    // read-only backup storage is denied.
    if((flags & O_CREAT) && !writable(storage, type)) {
        set_result(file, FSE_DENIED, 0);
        return false;
    }
    struct stat st;
    // A directory at the path is reported with EISDIR as the internal id: FSE_EXIST for
    // FSOM_CREATE_NEW and FSE_DENIED otherwise.
    if(stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        set_result(file, open_mode == FSOM_CREATE_NEW ? FSE_EXIST : FSE_DENIED, EISDIR);
        return false;
    }
    // The card's files are created read-write for everyone; the host umask still applies.
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
    if(fd < 0) {
        set_result(file, errno_to_error(errno), errno);
        return false;
    }
    // Append only seeks to the end once, at open, and O_APPEND is not set, so a later seek moves
    // where writes land.
    if(open_mode == FSOM_OPEN_APPEND) lseek(fd, 0, SEEK_END);
    return track(file, OpenEntry{file, host, false, access_mode, fd, nullptr});
}

// For a file entry, the entry is erased even when close() fails. A directory entry handed to the
// file close is closed and erased as well, but it is reported as FSE_INVALID_PARAMETER.
static bool close_file_entry(File* file, OpenEntry* entry) {
    if(entry && !entry->is_dir) {
        bool closed = close(entry->fd) == 0;
        file->storage->open.erase(file->file_id);
        set_result(file, closed ? FSE_OK : FSE_INTERNAL, closed ? 0 : errno);
        return closed;
    }
    if(entry) {
        if(entry->dir) closedir(entry->dir);
        file->storage->open.erase(file->file_id);
    }
    set_result(file, FSE_INVALID_PARAMETER, 0);
    return false;
}

bool storage_file_close(File* file) { return request_close(file, close_file_entry); }

// One counted request of at most 0xFFFF bytes. The read observer runs right after the request
// passes, before the handle is checked. Under a free-space limit a write is cut short: with 100
// bytes free and count 300, it writes 100, returns 100 with FSE_OK, and leaves 0 free, so later
// writes return 0 with no error.
static size_t host_chunk(File* file, uint8_t* read_buff, const uint8_t* write_buff, size_t count) {
    if(!request(file->storage)) {
        fail_request(file);
        return 0;
    }
    if(read_buff && file->storage->read_observer) {
        file->storage->read_observer(count, file->storage->read_observer_context);
    }
    OpenEntry* entry = file_entry(file, false);
    if(!entry) return 0;
    FS_AccessMode needed = read_buff ? FSAM_READ : FSAM_WRITE;
    if(!(entry->access & needed)) {
        set_result(file, FSE_DENIED, 0);
        return 0;
    }
    Storage* storage = file->storage;
    if(write_buff && storage->free_space >= 0 && (uint64_t)storage->free_space < count) {
        count = (size_t)storage->free_space;
    }
    size_t done = 0;
    // Retries on EINTR and keeps going after partial transfers. A zero return ends the loop, which
    // is end of file for reads.
    while(done < count) {
        ssize_t n = read_buff ? ::read(entry->fd, read_buff + done, count - done)
                              : ::write(entry->fd, write_buff + done, count - done);
        if(n < 0) {
            if(errno == EINTR) continue;
            set_result(file, FSE_INTERNAL, errno);
            // A host error still returns the bytes already moved, with FSE_INTERNAL set.
            return done;
        }
        if(n == 0) break;
        done += (size_t)n;
    }
    if(write_buff && storage->free_space >= 0) storage->free_space -= (int64_t)done;
    set_result(file, FSE_OK, 0);
    return done;
}

// Requests carry a 16-bit count, so large transfers go as 65535-byte chunks.
static size_t host_transfer(File* file, uint8_t* read_buff, const uint8_t* write_buff, size_t size) {
    tavo_check(file && file->storage);
    size_t total = 0;
    while(total < size) {
        size_t chunk = size - total > 0xFFFF ? 0xFFFF : size - total;
        size_t done = host_chunk(
            file, read_buff ? read_buff + total : nullptr, write_buff ? write_buff + total : nullptr, chunk);
        total += done;
        if(file->error_id != FSE_OK || done < chunk) break;
    }
    return total;
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    tavo_check(buff || bytes_to_read == 0);
    return host_transfer(file, static_cast<uint8_t*>(buff), nullptr, bytes_to_read);
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    tavo_check(buff || bytes_to_write == 0);
    return host_transfer(file, nullptr, static_cast<const uint8_t*>(buff), bytes_to_write);
}

// The current position and the file size are read first; moving to the end to learn the size is
// undone by the final SEEK_SET.
bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return false;
    off_t current = lseek(entry->fd, 0, SEEK_CUR);
    off_t size = lseek(entry->fd, 0, SEEK_END);
    // Relative offsets are 32-bit two's complement steps, as the service adds them.
    off_t target = from_start ? (off_t)offset : (off_t)(uint32_t)((uint32_t)current + offset);
    // A file opened for reading only cannot grow, so the position stops at its end.
    if(!(entry->access & FSAM_WRITE) && target > size) target = size;
    lseek(entry->fd, target, SEEK_SET);
    set_result(file, FSE_OK, 0);
    return true;
}

// The position comes straight from the host descriptor.
uint64_t storage_file_tell(File* file) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return 0;
    set_result(file, FSE_OK, 0);
    return (uint64_t)lseek(entry->fd, 0, SEEK_CUR);
}

bool storage_file_truncate(File* file) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return false;
    if(!(entry->access & FSAM_WRITE)) {
        set_result(file, FSE_DENIED, 0);
        return false;
    }
    // Cuts the file at the current position, so seek first to keep a prefix.
    bool ok = ftruncate(entry->fd, lseek(entry->fd, 0, SEEK_CUR)) == 0;
    set_result(file, ok ? FSE_OK : FSE_INTERNAL, ok ? 0 : errno);
    return ok;
}

uint64_t storage_file_size(File* file) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return 0;
    struct stat st;
    if(fstat(entry->fd, &st) != 0) {
        set_result(file, FSE_INTERNAL, errno);
        return 0;
    }
    set_result(file, FSE_OK, 0);
    return (uint64_t)st.st_size;
}

// Counts the request and checks the handle; nothing is flushed on the host.
bool storage_file_sync(File* file) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return false;
    set_result(file, FSE_OK, 0);
    return true;
}

// True once the position is at or past the size, so also after a seek beyond the end of a writable
// file.
bool storage_file_eof(File* file) {
    OpenEntry* entry = request_entry(file, false);
    if(!entry) return false;
    struct stat st;
    fstat(entry->fd, &st);
    set_result(file, FSE_OK, 0);
    return lseek(entry->fd, 0, SEEK_CUR) >= st.st_size;
}

// Directories are tracked as read-only entries. They are not checked for conflicts, but path_held
// and remove still see them.
bool storage_dir_open(File* file, const char* path) {
    tavo_check(file && file->storage && path);
    std::string host;
    if(!request_open(file, FileTypeOpenDir, path, host, nullptr)) return false;
    DIR* dir = opendir(host.c_str());
    if(!dir) {
        set_result(file, errno_to_error(errno), errno);
        return false;
    }
    return track(file, OpenEntry{file, host, true, FSAM_READ, -1, dir});
}

// Takes only a directory entry; otherwise the entry is left in place. The entry is erased and the
// result set to FSE_OK, while the return value carries closedir's outcome.
static bool close_dir_entry(File* file, OpenEntry* entry) {
    if(!entry || !entry->is_dir) {
        set_result(file, FSE_INVALID_PARAMETER, 0);
        return false;
    }
    bool closed = closedir(entry->dir) == 0;
    file->storage->open.erase(file->file_id);
    set_result(file, FSE_OK, 0);
    return closed;
}

bool storage_dir_close(File* file) { return request_close(file, close_dir_entry); }

// Skips "." and "..". The end of the listing is reported as FSE_NOT_EXIST with false. When stat
// fails, fileinfo stays zeroed. snprintf cuts the name to name_length - 1 characters plus the NUL.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    OpenEntry* entry = request_entry(file, true);
    if(!entry) return false;
    for(;;) {
        struct dirent* item = readdir(entry->dir);
        if(!item) {
            set_result(file, FSE_NOT_EXIST, 0);
            return false;
        }
        if(strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
        if(fileinfo) {
            struct stat st;
            std::string full = entry->host_path + "/" + item->d_name;
            memset(fileinfo, 0, sizeof(*fileinfo));
            if(stat(full.c_str(), &st) == 0) fill_info(fileinfo, st);
        }
        if(name && name_length > 0) {
            snprintf(name, name_length, "%s", item->d_name);
        }
        set_result(file, FSE_OK, 0);
        return true;
    }
}

// Makes the next read start again from the first entry.
bool storage_dir_rewind(File* file) {
    OpenEntry* entry = request_entry(file, true);
    if(!entry) return false;
    rewinddir(entry->dir);
    set_result(file, FSE_OK, 0);
    return true;
}

// The modification time is narrowed to 32 bits.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    tavo_check(storage && timestamp);
    std::string host;
    FS_Error error = request_route(storage, path, host, nullptr);
    if(error != FSE_OK) return error;
    struct stat st;
    if(stat(host.c_str(), &st) != 0) return errno_to_error(errno);
    *timestamp = (uint32_t)st.st_mtime;
    return FSE_OK;
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    tavo_check(storage);
    std::string host;
    FS_Error error = request_route(storage, path, host, nullptr);
    if(error != FSE_OK) return error;
    struct stat st;
    if(stat(host.c_str(), &st) != 0) return errno_to_error(errno);
    if(fileinfo) fill_info(fileinfo, st);
    return FSE_OK;
}

// The storage root itself cannot be removed. Any tracked entry on the path, file or directory,
// blocks removal. lstat removes a link itself rather than its target, and a non-empty folder fails
// with ENOTEMPTY, which maps to FSE_DENIED.
FS_Error storage_common_remove(Storage* storage, const char* path) {
    tavo_check(storage);
    std::string host;
    StorageHostType type = HostExt;
    FS_Error error = request_route(storage, path, host, &type);
    if(error != FSE_OK) return error;
    if(host == storage->roots[type]) return FSE_DENIED;
    if(!writable(storage, type)) return FSE_DENIED;
    for(auto& [id, entry] : storage->open) {
        if(entry.host_path == host) return FSE_ALREADY_OPEN;
    }
    struct stat st;
    if(lstat(host.c_str(), &st) != 0) return errno_to_error(errno);
    int rc = S_ISDIR(st.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str());
    return rc == 0 ? FSE_OK : errno_to_error(errno);
}

// An existing path gives FSE_EXIST, and a missing parent gives FSE_NOT_EXIST, through
// errno_to_error.
FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    tavo_check(storage);
    std::string host;
    StorageHostType type = HostExt;
    FS_Error error = request_route(storage, path, host, &type);
    if(error != FSE_OK) return error;
    if(!writable(storage, type)) return FSE_DENIED;
    return mkdir(host.c_str(), 0755) == 0 ? FSE_OK : errno_to_error(errno);
}

FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only) {
    tavo_check(storage);
    std::string host;
    StorageHostType type = HostExt;
    FS_Error error = request_route(storage, fs_path, host, &type);
    if(error != FSE_OK) return error;
    // Space is reported as 0; only the read-only flag reflects this storage.
    if(total_space) *total_space = 0;
    if(free_space) *free_space = 0;
    if(is_read_only) *is_read_only = !writable(storage, type);
    return FSE_OK;
}

void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, TavoString* path) {
    // Host storages have no per-application aliases.
    tavo_check(storage && path);
    // Only counts a request and leaves the path as it is.
    request(storage);
}

bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2) {
    tavo_check(storage && path1 && path2);
    request(storage);
    // A purely textual comparison: "/ext/a" and "/ext/a/" are not equivalent.
    return strcmp(path1, path2) == 0;
}

bool storage_common_is_subdir(Storage* storage, const char* parent, const char* child) {
    tavo_check(storage && parent && child);
    request(storage);
    size_t len = strlen(parent);
    // "/ext/a" is the parent of "/ext/a/b" and of itself, but not of "/ext/ab".
    return strncmp(parent, child, len) == 0 && (child[len] == '\0' || child[len] == '/');
}

// Card operations are not counted as requests.
FS_Error storage_sd_format(Storage* storage, const char*) {
    tavo_check(storage);
    return FSE_NOT_IMPLEMENTED;
}

FS_Error storage_sd_make_filesystem(Storage* storage, const char*) {
    tavo_check(storage);
    return FSE_NOT_IMPLEMENTED;
}

FS_Error storage_sd_unmount(Storage* storage, const char*) {
    tavo_check(storage);
    return FSE_NOT_IMPLEMENTED;
}

FS_Error storage_sd_mount(Storage* storage, const char*) {
    tavo_check(storage);
    return FSE_NOT_IMPLEMENTED;
}

FS_Error storage_sd_info(Storage* storage, const char*, SDInfo* info) {
    tavo_check(storage && info);
    return FSE_NOT_IMPLEMENTED;
}

// Not counted. It reports FSE_OK only when the path routes onto a storage with a root.
FS_Error storage_sd_status(Storage* storage, const char* path) {
    tavo_check(storage);
    std::string host;
    return route(storage, path, host, nullptr);
}

void storage_backup_set_readonly(Storage* storage, bool readonly) {
    tavo_check(storage);
    request(storage);
    // The flag changes whatever the outcome of the counted request.
    storage->bkp_readonly = readonly;
}

} // extern "C"
