/*
 * Tests the plain and buffered file streams against a host-backed storage rooted in a fresh
 * temporary folder. The cases cover line reading, limited line reading, clamped seeks, character
 * search both ways, delete-and-insert through a scratch file, seeks served from the cache,
 * buffered writes and copying. Each test writes its input as the host file f, opens it through the
 * storage as /ext/f and frees its streams itself. Several tests loop over both stream kinds so the
 * two must agree on every result.
 */
#include "toolbox/stream/buffered_file_stream.h"
#include "toolbox/stream/file_stream.h"

#include "storage_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char tmpl[] = "/tmp/stream_XXXXXX";
        root_ = mkdtemp(tmpl);
        // Storage paths under /ext map to files inside root_, which is why put("f") is opened as
        // "/ext/f".
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
        line_ = tavo_string_alloc();
    }
    void TearDown() override {
        tavo_string_free(line_);
        storage_host_free(storage_);
        // Runs after storage_host_free so nothing still holds files in the folder being removed.
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    void put(const std::string& name, const std::string& data) {
        std::ofstream(root_ + "/" + name, std::ios::binary) << data;
    }
    std::string get(const std::string& name) {
        std::ifstream in(root_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The file is always rewritten first and opened with FSOM_OPEN_EXISTING. A failed open is
    // reported with EXPECT rather than ASSERT, so the stream is still returned and freed by the
    // caller.
    Stream* open(bool buffered, const std::string& data, FS_AccessMode access = FSAM_READ) {
        put("f", data);
        Stream* stream = buffered ? buffered_file_stream_alloc(storage_) : file_stream_alloc(storage_);
        bool ok = buffered ? buffered_file_stream_open(stream, "/ext/f", access, FSOM_OPEN_EXISTING)
                           : file_stream_open(stream, "/ext/f", access, FSOM_OPEN_EXISTING);
        EXPECT_TRUE(ok);
        return stream;
    }
    std::string root_;
    Storage* storage_ = nullptr;
    TavoString* line_ = nullptr;
};

// Write callback for stream_delete_and_insert. The context is a C string, and the callback
// succeeds only when every byte of it was written.
bool insert_text(Stream* stream, const void* context) {
    const char* text = static_cast<const char*>(context);
    return stream_write(stream, reinterpret_cast<const uint8_t*>(text), strlen(text)) == strlen(text);
}
} // namespace

TEST_F(StreamTest, LinesKeepLineFeedAndDropCarriageReturn) {
    for(bool buffered : {false, true}) {
        // Yields "a\n": the carriage return is dropped. The last line, "b", has no line feed and
        // still counts. The third read fails and leaves the string empty rather than holding "b".
        Stream* stream = open(buffered, "a\r\nb");
        EXPECT_TRUE(stream_read_line(stream, line_));
        EXPECT_STREQ(tavo_string_get_cstr(line_), "a\n");
        EXPECT_TRUE(stream_read_line(stream, line_));
        EXPECT_STREQ(tavo_string_get_cstr(line_), "b");
        EXPECT_FALSE(stream_read_line(stream, line_));
        EXPECT_STREQ(tavo_string_get_cstr(line_), "");
        stream_free(stream);
    }
}

TEST_F(StreamTest, LongLinesSpanSeveralReads) {
    std::string first(100, 'x');
    // The 100-byte first line must be joined from more than one underlying read; the empty line in
    // the middle comes back as a lone "\n".
    Stream* stream = open(true, first + "\n\nlast\n");
    EXPECT_TRUE(stream_read_line(stream, line_));
    EXPECT_EQ(tavo_string_get_cstr(line_), first + "\n");
    EXPECT_TRUE(stream_read_line(stream, line_));
    EXPECT_STREQ(tavo_string_get_cstr(line_), "\n");
    EXPECT_TRUE(stream_read_line(stream, line_));
    EXPECT_STREQ(tavo_string_get_cstr(line_), "last\n");
    stream_free(stream);
}

TEST_F(StreamTest, LimitedLinesDropTheRestOfALongLine) {
    struct Case {
        std::string data;
        size_t max_length;
        std::string line;
        bool too_long;
    };
    // The third case shows that dropped carriage returns do not count toward the limit.
    // "a\r\r\r\r\n" with limit 1 gives "a\n" and is not too long. In the fourth case, 1000 bytes
    // cut to 40 also discard the following "\r\n" with the rest.
    const Case cases[] = {
        {"abcd\nnext\n", 4, "abcd\n", false},
        {"abcde\nnext\n", 4, "abcd\n", true},
        {"a\r\r\r\r\nnext\n", 1, "a\n", false},
        {std::string(1000, 'x') + "\r\nnext\n", 40, std::string(40, 'x') + "\n", true},
    };
    for(bool buffered : {false, true}) {
        for(const Case& c : cases) {
            Stream* stream = open(buffered, c.data);
            // Starts at the opposite of the expected value, so the check proves the call actually
            // writes the flag.
            bool too_long = !c.too_long;
            EXPECT_TRUE(stream_read_line_limited(stream, line_, c.max_length, &too_long));
            EXPECT_EQ(tavo_string_get_cstr(line_), c.line);
            EXPECT_EQ(too_long, c.too_long) << c.line;
            // The dropped rest is consumed: the next line starts right after the line feed.
            EXPECT_TRUE(stream_read_line_limited(stream, line_, 100, nullptr));
            EXPECT_STREQ(tavo_string_get_cstr(line_), "next\n");
            stream_free(stream);
        }
    }
}

TEST_F(StreamTest, SeeksOutOfRangeStopAtTheEnds) {
    for(bool buffered : {false, true}) {
        Stream* stream = open(buffered, "0123456789");
        EXPECT_TRUE(stream_seek(stream, 4, StreamOffsetFromStart));
        // Out-of-range seeks fail but still move to the nearest end. From 4, seeking to -1 leaves
        // 0, and seeking to 11 in a 10-byte file leaves 10.
        EXPECT_FALSE(stream_seek(stream, -1, StreamOffsetFromStart));
        EXPECT_EQ(stream_tell(stream), 0u);
        EXPECT_FALSE(stream_seek(stream, 11, StreamOffsetFromStart));
        EXPECT_EQ(stream_tell(stream), 10u);
        // From the end, 10 - 3 = 7; then from the current position, 7 - 2 = 5.
        EXPECT_TRUE(stream_seek(stream, -3, StreamOffsetFromEnd));
        EXPECT_EQ(stream_tell(stream), 7u);
        EXPECT_TRUE(stream_seek(stream, -2, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 5u);
        stream_free(stream);
    }
}

TEST_F(StreamTest, CharacterSearchBothWays) {
    // Lines: "one\n" (0-3), "two\n" (4-7), "three\n" (8-13).
    for(bool buffered : {false, true}) {
        Stream* stream = open(buffered, "one\ntwo\nthree\n");
        ASSERT_TRUE(stream_seek(stream, 7, StreamOffsetFromStart));
        // At 7 (the line feed after "two"), the backward search does not match the byte under the
        // cursor and stops on the previous line feed at 3. The forward search from 3 likewise
        // skips that byte and lands on 7.
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 3u);
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 7u);
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 13u);
        // A failed search in either direction leaves the position where it was.
        EXPECT_FALSE(stream_seek_to_char(stream, '\n', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 13u);
        EXPECT_FALSE(stream_seek_to_char(stream, 'z', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 13u);
        ASSERT_TRUE(stream_seek(stream, 0, StreamOffsetFromStart));
        // At position 0 there is nothing behind, so even a character present in the file is not
        // found backward.
        EXPECT_FALSE(stream_seek_to_char(stream, 'o', StreamDirectionBackward));
        stream_free(stream);
    }
}

TEST_F(StreamTest, BackwardSearchCrossesBlocks) {
    // 102 bytes with the only line feed at index 1. Searching back from the end must walk over 100
    // bytes before reaching it.
    std::string data = "x\n" + std::string(100, 'a');
    Stream* stream = open(true, data);
    ASSERT_TRUE(stream_seek(stream, 0, StreamOffsetFromEnd));
    EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionBackward));
    EXPECT_EQ(stream_tell(stream), 1u);
    stream_free(stream);
}

TEST_F(StreamTest, DeleteAndInsertThroughScratchFile) {
    for(bool buffered : {false, true}) {
        Stream* stream = open(buffered, "hello world", FSAM_READ_WRITE);
        ASSERT_TRUE(stream_seek(stream, 6, StreamOffsetFromStart));
        // The delete size 100 exceeds the 5 remaining bytes, so only "world" goes. "there!" is
        // inserted and the position ends after it: 6 + 6 = 12.
        EXPECT_TRUE(stream_delete_and_insert(stream, 100, insert_text, "there!"));
        EXPECT_EQ(stream_tell(stream), 12u);
        stream_free(stream);
        EXPECT_EQ(get("f"), "hello there!");
        // The scratch file used for the rewrite must be gone once the stream is freed.
        EXPECT_FALSE(std::ifstream(root_ + "/.scratch.pad").good());
    }
    Stream* stream = open(false, "abcdef", FSAM_READ_WRITE);
    ASSERT_TRUE(stream_seek(stream, 2, StreamOffsetFromStart));
    // A null callback deletes only: two bytes at 2 turn "abcdef" into "abef".
    EXPECT_TRUE(stream_delete_and_insert(stream, 2, nullptr, nullptr));
    stream_free(stream);
    EXPECT_EQ(get("f"), "abef");
}

TEST_F(StreamTest, ScratchNameSkipsTakenNames) {
    // An existing file under the first scratch name must survive untouched, and the alternative
    // name must be removed afterwards.
    put(".scratch.pad", "taken");
    Stream* stream = open(false, "abc", FSAM_READ_WRITE);
    EXPECT_TRUE(stream_delete_and_insert(stream, 1, insert_text, "X"));
    stream_free(stream);
    EXPECT_EQ(get("f"), "Xbc");
    EXPECT_EQ(get(".scratch.pad"), "taken");
    EXPECT_FALSE(std::ifstream(root_ + "/.scratch1.pad").good());
}

TEST_F(StreamTest, CachedSeekSendsNoRequest) {
    Stream* stream = open(true, std::string(2000, 'q') + "end");
    uint8_t buffer[16];
    ASSERT_EQ(stream_read(stream, buffer, 16), 16u);
    // After the 16-byte read has filled the cache, seeks to 116 and back to 66 and a read up to 82
    // stay inside it and must not reach the storage.
    size_t before = storage_host_get_request_count(storage_);
    EXPECT_TRUE(stream_seek(stream, 100, StreamOffsetFromCurrent));
    EXPECT_TRUE(stream_seek(stream, -50, StreamOffsetFromCurrent));
    ASSERT_EQ(stream_read(stream, buffer, 16), 16u);
    EXPECT_EQ(storage_host_get_request_count(storage_), before);
    // Jumps from 82 to 2000, outside the cached range, to read the last three bytes; the stream is
    // then at its end.
    EXPECT_TRUE(stream_seek(stream, 2000 - 82, StreamOffsetFromCurrent));
    ASSERT_EQ(stream_read(stream, buffer, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "end");
    EXPECT_TRUE(stream_eof(stream));
    stream_free(stream);
}

TEST_F(StreamTest, BufferedWritesReachTheFile) {
    Stream* stream = open(true, "0123456789", FSAM_READ_WRITE);
    uint8_t two[2];
    ASSERT_EQ(stream_read(stream, two, 2), 2u);
    std::string big(3000, 'w');
    // Reading two bytes first makes the write start at offset 2. The 3000 bytes overwrite
    // "23456789" and grow the file to 3002.
    EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>(big.data()), big.size()), big.size());
    EXPECT_EQ(stream_tell(stream), 3002u);
    EXPECT_EQ(stream_size(stream), 3002u);
    // Closing explicitly must succeed, so cached bytes reach the file before the content is
    // checked.
    EXPECT_TRUE(buffered_file_stream_close(stream));
    stream_free(stream);
    EXPECT_EQ(get("f"), "01" + big);
}

TEST_F(StreamTest, CopyMovesWholeChunks) {
    Stream* from = open(false, std::string(1500, 'c'));
    put("g", "");
    Stream* to = file_stream_alloc(storage_);
    ASSERT_TRUE(file_stream_open(to, "/ext/g", FSAM_WRITE, FSOM_OPEN_EXISTING));
    // Asks for 2000 bytes from a 1500-byte source; the count copied is what the source had.
    EXPECT_EQ(stream_copy(from, to, 2000), 1500u);
    stream_free(from);
    stream_free(to);
    EXPECT_EQ(get("g"), std::string(1500, 'c'));
}
