/*
 * Tests the host-backed storage layer against a throwaway directory tree that holds an "ext" root
 * and a "bkp" root. Each test gets a fresh tree and a Storage built in SetUp, and TearDown frees
 * the Storage before deleting the tree. Files are seeded straight onto disk with put, then reached
 * through the "/ext/..." or "/bkp/..." storage paths. The tests check error codes, open-handle
 * sharing, chunked reads and handles that were never opened.
 */
#include "storage_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
class StorageHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX suffix in place, so the template must be a writable array
        // rather than a string literal.
        char tmpl[] = "/tmp/storage_host_XXXXXX";
        root_ = mkdtemp(tmpl);
        ASSERT_EQ(system(("mkdir -p " + root_ + "/ext " + root_ + "/bkp").c_str()), 0);
        // The two directories become the backing roots, so storage path "/ext/a" maps to root_ +
        // "/ext/a" on disk.
        storage_ = storage_host_alloc((root_ + "/ext").c_str(), (root_ + "/bkp").c_str());
    }
    void TearDown() override {
        storage_host_free(storage_);
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    void put(const std::string& rel, const std::string& data) {
        // The path is relative to root_, so callers pass "ext/..." with no leading slash.
        std::ofstream(root_ + "/" + rel, std::ios::binary) << data;
    }
    std::string root_;
    Storage* storage_ = nullptr;
};

// Records each chunk size the observer reports into the vector passed as context at registration.
void count_read(size_t size, void* context) {
    static_cast<std::vector<size_t>*>(context)->push_back(size);
}
} // namespace

TEST_F(StorageHostTest, ErrorsOfCommonCases) {
    File* file = storage_file_alloc(storage_);
    EXPECT_FALSE(storage_file_open(file, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
    // A failed open leaves the handle marked open until it is closed.
    EXPECT_TRUE(storage_file_is_open(file));
    storage_file_close(file);
    EXPECT_FALSE(storage_file_is_open(file));

    put("ext/a", "x");
    // FSOM_CREATE_NEW fails when the target already exists.
    EXPECT_FALSE(storage_file_open(file, "/ext/a", FSAM_WRITE, FSOM_CREATE_NEW));
    EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
    storage_file_close(file);
    EXPECT_FALSE(storage_file_open(file, "/bkp/new", FSAM_WRITE, FSOM_CREATE_ALWAYS));
    EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
    storage_file_close(file);
    // Paths climbing out of a root with ".." are rejected as names, before any write-permission
    // check.
    EXPECT_FALSE(storage_file_open(file, "/ext/../escape", FSAM_WRITE, FSOM_CREATE_ALWAYS));
    EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_NAME);
    storage_file_close(file);
    EXPECT_FALSE(storage_file_open(file, "/other/a", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_NAME);
    storage_file_free(file);

    EXPECT_EQ(storage_common_remove(storage_, "/ext/nothing"), FSE_NOT_EXIST);
    EXPECT_EQ(storage_common_mkdir(storage_, "/ext/d"), FSE_OK);
    EXPECT_EQ(storage_common_mkdir(storage_, "/ext/d"), FSE_EXIST);
    // The simple wrapper counts an already-existing directory as success.
    EXPECT_TRUE(storage_simply_mkdir(storage_, "/ext/d"));
    // storage_file_exists reports false for a directory.
    EXPECT_FALSE(storage_file_exists(storage_, "/ext/d"));
    EXPECT_TRUE(storage_file_exists(storage_, "/ext/a"));
    put("ext/d/f", "1");
    EXPECT_EQ(storage_common_remove(storage_, "/ext/d"), FSE_DENIED);
    EXPECT_STREQ(storage_error_get_desc(FSE_ALREADY_OPEN), "file is already open");
    EXPECT_STREQ(storage_error_get_desc((FS_Error)10), "unknown error");
}

TEST_F(StorageHostTest, WriterExcludesOtherOpenersButReadersShare) {
    put("ext/a", "abc");
    File* r1 = storage_file_alloc(storage_);
    File* r2 = storage_file_alloc(storage_);
    File* w = storage_file_alloc(storage_);
    EXPECT_TRUE(storage_file_open(r1, "/ext/a", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_TRUE(storage_file_open(r2, "/ext/a", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_FALSE(storage_file_open(w, "/ext/a", FSAM_WRITE, FSOM_OPEN_EXISTING));
    EXPECT_EQ(storage_file_get_error(w), FSE_ALREADY_OPEN);
    EXPECT_EQ(storage_common_remove(storage_, "/ext/a"), FSE_ALREADY_OPEN);
    storage_file_free(r1);
    storage_file_free(r2);
    // Closing clears the failed open so the same handle can be reused.
    storage_file_close(w);
    // Freeing both readers released their shared hold, so a writer may now open.
    EXPECT_TRUE(storage_file_open(w, "/ext/a", FSAM_WRITE, FSOM_OPEN_EXISTING));
    storage_file_free(w);
}

TEST_F(StorageHostTest, LargeReadGoesInChunksOf65535) {
    put("ext/big", std::string(200000, 'z'));
    std::vector<size_t> reads;
    storage_host_set_read_observer(storage_, count_read, &reads);
    File* file = storage_file_alloc(storage_);
    ASSERT_TRUE(storage_file_open(file, "/ext/big", FSAM_READ, FSOM_OPEN_EXISTING));
    std::vector<uint8_t> buffer(300000);
    // A zero-length read returns at once and never reaches the observer.
    EXPECT_EQ(storage_file_read(file, buffer.data(), 0), 0u);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(storage_file_read(file, buffer.data(), buffer.size()), 200000u);
    // The observer sees requested chunk sizes, not bytes delivered: 300000 requested gives three
    // 65535 chunks with 103395 left, and the fourth request is capped at 65535 but yields only the
    // last 3395 bytes.
    EXPECT_EQ(reads, (std::vector<size_t>{65535, 65535, 65535, 65535}));
    EXPECT_EQ(storage_file_get_error(file), FSE_OK);
    EXPECT_TRUE(storage_file_eof(file));
    storage_file_free(file);
}

TEST_F(StorageHostTest, UntrackedHandleGetsInvalidParameter) {
    File* file = storage_file_alloc(storage_);
    uint8_t byte;
    // A handle that was allocated but never opened has no tracked state, so reads fail with an
    // invalid-parameter error.
    EXPECT_EQ(storage_file_read(file, &byte, 1), 0u);
    EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
    storage_file_free(file);
}
