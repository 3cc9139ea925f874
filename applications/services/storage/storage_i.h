/*
 * Each StorageData pairs a backend's function table with its mount status, read-only flag,
 * last-change time and list of open handles. Storage holds one StorageData per StorageType, along
 * with the message queue the service reads and the pubsub used to announce closes. It also holds
 * two scratch strings for the current request's resolved path and backend path.
 */
#pragma once
// The storage service instance and the state of its two storages.
#include "storage_message.h"

#include "tavo/core/message_queue.h"
#include "tavo/core/pubsub.h"
#include "tavo/core/string.h"

typedef enum {
    ST_BKP = 0, // backup partition, "/bkp"
    ST_EXT = 1, // main partition, "/ext"
    ST_MAX = 2,
} StorageType;

typedef enum {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

typedef struct StorageData StorageData;

typedef struct {
    void (*tick)(StorageData* storage);
} StorageApi;

typedef struct StorageFile {
    File* file;
    void* file_data;
    TavoString* path;
    FS_AccessMode access_mode; // 0 for directories and removal
    struct StorageFile* next;
} StorageFile;

typedef struct {
    StorageFile* head;
} StorageFileList;

struct StorageData {
    const FS_Api* fs_api;
    StorageApi api;
    void* data;
    StorageStatus status;
    StorageFileList files;
    uint32_t timestamp;
    bool read_only;
};

struct Storage {
    TavoMessageQueue* message_queue;
    StorageData storage[ST_MAX];
    TavoPubSub* pubsub;
    TavoString* path_aliased;
    TavoString* path_storage;
};

#define STORAGE_QUEUE_SIZE 8U
