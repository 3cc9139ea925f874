/*
 * Gives each GoogleTest case a new folder under /tmp as the "/ext" storage, with no backup
 * storage, so "/bkp" is not ready. SetUp also sets debug logging and collects log text into log_
 * for logged(). TearDown undoes this in reverse order and removes the folder. The helpers read and
 * write host files directly, so they send no storage requests.
 */
#pragma once
// GoogleTest fixture: a fresh host folder as "/ext", host-file helpers and a capture of the log.
#include "storage_host.h"
#include "log_capture.h"

#include "tavo/core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class StorageHostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora_ext_XXXXXX";
        root_ = mkdtemp(tmpl);
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
        tavo_log_set_level(TavoLogLevelDebug);
        tavo_log_add_handler(log_capture(&log_));
    }
    void TearDown() override {
        tavo_log_remove_handler(log_capture(&log_));
        storage_host_free(storage_);
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    // Host path of a path below "/ext".
    std::string host(const std::string& rel) const { return root_ + "/" + rel; }
    // Replaces the host file's whole content; the folders above it must already exist.
    void put(const std::string& rel, const std::string& data) {
        std::ofstream(host(rel), std::ios::binary) << data;
    }
    void put(const std::string& rel, const std::vector<uint8_t>& data) {
        std::ofstream(host(rel), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void mkdir(const std::string& rel) { ASSERT_EQ(system(("mkdir -p '" + host(rel) + "'").c_str()), 0); }
    std::string get(const std::string& rel) const {
        std::ifstream in(host(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // True when the host file can be opened for reading.
    bool exists(const std::string& rel) const { return std::ifstream(host(rel)).good(); }
    bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

    std::string root_;
    Storage* storage_ = nullptr;
    std::string log_;
};
