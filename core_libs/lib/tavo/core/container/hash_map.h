/*
 * Maps keys to values through a power-of-two table of singly linked chains, and picks a bucket by
 * masking the key's 32-bit hash with bucket_count_ - 1. The table stays null until the first set,
 * which allocates 8 buckets. grow doubles the table whenever an insert would push the load above
 * three quarters. get, set and erase each walk only the chain the mask picks and compare keys with
 * Equal. The map stores keys by value, so for a C-string key it keeps only the pointer and never
 * frees the text.
 */
#pragma once
// Hash map with chained, individually allocated entries: an entry keeps its address for as long as
// it exists, even when the bucket table grows, so callers may hold pointers to values.
#include "tavo/core/container/storage.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace tavo {

template <typename K> struct DefaultHash {
    // Shifts the high bits into the low ones and multiplies, so keys that differ only in high bits
    // still reach different buckets after masking; K must convert to uint64_t.
    uint32_t operator()(K key) const {
        uint64_t v = static_cast<uint64_t>(key);
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdULL;
        v ^= v >> 33;
        return static_cast<uint32_t>(v);
    }
};

template <typename K> struct DefaultEqual {
    bool operator()(K a, K b) const { return a == b; }
};

// 32-bit FNV-1a over a NUL-terminated text.
inline uint32_t fnv1a_str(const char* text) {
    uint32_t hash = 0x811c9dc5U;
    for(const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        hash ^= *p;
        hash *= 0x01000193U;
    }
    return hash;
}

struct CStrHash {
    uint32_t operator()(const char* key) const { return fnv1a_str(key); }
};

struct CStrEqual {
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) == 0; }
};

template <typename K, typename V, typename Hash = DefaultHash<K>, typename Equal = DefaultEqual<K>>
class HashMap {
public:
    struct Entry {
        K key;
        V value;
        Entry* next;
    };

    HashMap() = default;
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    ~HashMap() {
        clear();
        tavo_system_free(buckets_);
    }

    // The pointer stays valid until that key is erased or the map is cleared or destroyed; null on
    // a never-used map or a missing key.
    V* get(const K& key) const {
        Entry* entry = find_entry(key);
        return entry ? &entry->value : nullptr;
    }

    // Inserts or overwrites; returns the stored value.
    V* set(const K& key, const V& value) {
        Entry* entry = find_entry(key);
        if(entry) {
            entry->value = value;
            return &entry->value;
        }
        // With 0 buckets, 1 > 0 grows to 8; with 8 buckets the limit is 8 * 3 / 4 = 6, so the
        // seventh entry (7 > 6) grows the table to 16.
        if(size_ + 1 > bucket_count_ * 3 / 4) grow();
        // The index is taken after grow because the mask depends on bucket_count_; an index taken
        // earlier could file the entry under the wrong bucket.
        uint32_t index = Hash()(key) & (bucket_count_ - 1);
        // The new entry becomes the chain head, so an insert costs the same whatever the chain
        // length.
        entry = node_new<Entry>(Entry{key, value, buckets_[index]});
        buckets_[index] = entry;
        size_++;
        return &entry->value;
    }

    bool erase(const K& key) {
        if(!buckets_) return false;
        // Walking the address of each link lets the same code unlink a chain head or an inner
        // entry.
        Entry** link = &buckets_[Hash()(key) & (bucket_count_ - 1)];
        for(; *link; link = &(*link)->next) {
            if(Equal()((*link)->key, key)) {
                Entry* gone = *link;
                *link = gone->next;
                node_delete(gone);
                size_--;
                return true;
            }
        }
        return false;
    }

    // The bucket table and its size are kept, so later inserts need no growth; on a never-used map
    // bucket_count_ is 0 and the loop does nothing.
    void clear() {
        for(size_t i = 0; i < bucket_count_; i++) {
            while(buckets_[i]) {
                Entry* next = buckets_[i]->next;
                node_delete(buckets_[i]);
                buckets_[i] = next;
            }
        }
        size_ = 0;
    }

    size_t size() const { return size_; }

    // Visits bucket by bucket, not in insertion order; fn must not set or erase, since either can
    // change the chains being walked.
    template <typename Fn> void for_each(Fn fn) const {
        for(size_t i = 0; i < bucket_count_; i++) {
            for(Entry* e = buckets_[i]; e; e = e->next) fn(e->key, e->value);
        }
    }

private:
    Entry* find_entry(const K& key) const {
        if(!buckets_) return nullptr;
        for(Entry* e = buckets_[Hash()(key) & (bucket_count_ - 1)]; e; e = e->next) {
            if(Equal()(e->key, key)) return e;
        }
        return nullptr;
    }

    // Rehashing relinks the existing entries, so none of them moves.
    void grow() {
        // Starting at 8 and doubling keeps the count a power of two, which the masking relies on.
        size_t count = bucket_count_ ? bucket_count_ * 2 : 8;
        // calloc leaves every new bucket as a null, empty chain.
        Entry** table = static_cast<Entry**>(tavo_system_calloc(count, sizeof(Entry*)));
        for(size_t i = 0; i < bucket_count_; i++) {
            for(Entry* e = buckets_[i]; e;) {
                Entry* next = e->next;
                // Each entry is filed under the new mask, and chains come out reversed because
                // entries are pushed at the head.
                uint32_t index = Hash()(e->key) & (count - 1);
                e->next = table[index];
                table[index] = e;
                e = next;
            }
        }
        tavo_system_free(buckets_);
        buckets_ = table;
        bucket_count_ = count;
    }

    Entry** buckets_ = nullptr;
    size_t bucket_count_ = 0;
    size_t size_ = 0;
};

} // namespace tavo
