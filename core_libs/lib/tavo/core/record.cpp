/*
 * Keeps one process-wide table from name to published pointer, guarded by a single mutex that
 * tavo_record_init sets up before any other call. Create and open both make the entry on first
 * use, so a reader may open a name before its service publishes it. Each entry's event flag
 * carries the ready bit: create sets it, and open waits on it outside the lock without clearing
 * it, so every opener is released, early or late.
 */
#include "tavo/core/record.h"
#include "tavo/core/check.h"
#include "tavo/core/container/hash_map.h"
#include "tavo/core/event_flag.h"
#include "tavo/core/mutex.h"

#include <stddef.h>

#define TAVO_RECORD_FLAG_READY 0x01U

namespace {

struct TavoRecordData {
    TavoEventFlag* flags;
    void* data;
    // Raised by each open and lowered by each close.
    size_t holders_count;
};

using TavoRecordTable = tavo::HashMap<const char*, TavoRecordData, tavo::CStrHash, tavo::CStrEqual>;

struct TavoRecord {
    TavoMutex* mutex;
    TavoRecordTable* records;
};

TavoRecord* tavo_record = nullptr;

void lock() {
    tavo_check(tavo_mutex_acquire(tavo_record->mutex, TavoWaitForever) == TavoStatusOk);
}

void unlock() {
    tavo_check(tavo_mutex_release(tavo_record->mutex) == TavoStatusOk);
}

// Entries never move and are never removed, so the pointer outlives the lock.
TavoRecordData* get_or_create(const char* name) {
    TavoRecordData* entry = tavo_record->records->get(name);
    if(!entry) {
        tavo_record->records->set(name, TavoRecordData{tavo_event_flag_alloc(), nullptr, 0});
        entry = tavo_record->records->get(name);
    }
    return entry;
}

} // namespace

void tavo_record_init(void) {
    tavo_record = tavo::node_new<TavoRecord>();
    tavo_record->mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    tavo_record->records = tavo::node_new<TavoRecordTable>();
}

void tavo_record_create(const char* name, void* data) {
    tavo_check(tavo_record);
    tavo_check(name);
    lock();
    TavoRecordData* entry = get_or_create(name);
    // Publishing the same name twice crashes.
    tavo_check(entry->data == nullptr);
    entry->data = data;
    tavo_event_flag_set(entry->flags, TAVO_RECORD_FLAG_READY);
    unlock();
}

void* tavo_record_open(const char* name) {
    tavo_check(tavo_record);
    tavo_check(name);
    lock();
    TavoRecordData* entry = get_or_create(name);
    entry->holders_count++;
    TavoEventFlag* flags = entry->flags;
    unlock();
    // The wait happens after unlocking so that create can take the lock and set the flag. NoClear
    // leaves the bit set, so later openers return at once.
    tavo_check(tavo_event_flag_wait(flags, TAVO_RECORD_FLAG_READY, TavoFlagWaitAny | TavoFlagNoClear,
                                    TavoWaitForever) == TAVO_RECORD_FLAG_READY);
    return entry->data;
}

void tavo_record_close(const char* name) {
    tavo_check(tavo_record);
    tavo_check(name);
    lock();
    TavoRecordData* entry = tavo_record->records->get(name);
    tavo_check(entry);
    entry->holders_count--;
    unlock();
}
