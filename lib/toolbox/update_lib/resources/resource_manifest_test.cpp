/*
 * Tests the resource manifest reader on manifests written through the host storage fixture. Each
 * test writes text to the Manifest file, opens it, walks it forwards with
 * resource_manifest_reader_next and backwards with resource_manifest_reader_previous, and compares
 * the entries as "type:name" strings. One reader lives from SetUp to TearDown and is reopened on
 * fresh text where a test checks several manifests.
 */
#include "toolbox/update_lib/resources/resource_manifest.h"

#include "storage_host_fixture.h"

#include <fstream>

namespace {
const std::string kHash = "00112233445566778899aabbccddeeff";

class ResourceManifestTest : public StorageHostFixture {
protected:
    void SetUp() override {
        StorageHostFixture::SetUp();
        reader_ = resource_manifest_reader_alloc(storage_);
    }
    void TearDown() override {
        resource_manifest_reader_free(reader_);
        StorageHostFixture::TearDown();
    }
    void open(const std::string& text) {
        put("Manifest", text);
        ASSERT_TRUE(resource_manifest_reader_open(reader_, "/ext/Manifest"));
    }
    // "type:name" of each entry.
    static std::string describe(const ResourceManifestEntry* entry) {
        // The type is printed as its enum number, so V, T, D and F lines show as 1, 2, 3 and 4.
        return std::to_string(entry->type) + ":" + tavo_string_get_cstr(entry->name);
    }
    std::vector<std::string> forwards() {
        std::vector<std::string> out;
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader_)) out.push_back(describe(entry));
        return out;
    }
    std::vector<std::string> backwards() {
        std::vector<std::string> out;
        while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader_)) out.push_back(describe(entry));
        return out;
    }
    ResourceManifestReader* reader_ = nullptr;
};
} // namespace

TEST_F(ResourceManifestTest, ForwardsThenBackwards) {
    // Each manifest is checked with and without a line feed after its last line, because reading a
    // last line without one leaves the stream at the end.
    for(const std::string& ending : {std::string("\n"), std::string("")}) {
        open("V:1\nD:res\nF:" + kHash + ":100:res/a.bin" + ending);
        ResourceManifestEntry* entry = resource_manifest_reader_next(reader_);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(describe(entry), "1:1");
        entry = resource_manifest_reader_next(reader_);
        EXPECT_EQ(describe(entry), "3:res");
        entry = resource_manifest_reader_next(reader_);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(describe(entry), "4:res/a.bin");
        EXPECT_EQ(entry->size, 100u);
        EXPECT_EQ(entry->hash[0], 0x00);
        EXPECT_EQ(entry->hash[15], 0xFF);
        EXPECT_EQ(resource_manifest_reader_next(reader_), nullptr);
        EXPECT_EQ(backwards(), (std::vector<std::string>{"4:res/a.bin", "3:res", "1:1"}));
        EXPECT_TRUE(resource_manifest_rewind(reader_));
        EXPECT_EQ(forwards().size(), 3u);
    }
}

TEST_F(ResourceManifestTest, SkipsWhatIsNotAnEntry) {
    // Trimming turns "  V:2 \r\n" into "V:2". The blank line is shorter than two characters, the #
    // line has no known type, and "F:abc" has a 3-digit hash instead of 32, so all three are
    // skipped. The last path keeps its colons because only the first colon after the size is cut
    // off.
    open("  V:2 \r\n\r\n# comment\nF:abc:1:x\nT:2024-01-01\r\nF:" + kHash + ":5:dir:with:colons\n");
    EXPECT_EQ(forwards(), (std::vector<std::string>{"1:2", "2:2024-01-01", "4:dir:with:colons"}));
}

TEST_F(ResourceManifestTest, BadSizeEndsTheWalk) {
    // "big" is no number, so the F line ends the walk and the D:b after it is never returned.
    open("D:a\nF:" + kHash + ":big:x\nD:b\n");
    EXPECT_EQ(forwards(), (std::vector<std::string>{"3:a"}));
}

TEST_F(ResourceManifestTest, BackwardsOverALongManifest) {
    std::string text;
    std::vector<std::string> expected;
    for(int i = 0; i < 200; i++) {
        text += "D:folder/number/" + std::to_string(i) + "\n";
        expected.insert(expected.begin(), "3:folder/number/" + std::to_string(i));
    }
    open(text);
    EXPECT_EQ(forwards().size(), 200u);
    EXPECT_EQ(backwards(), expected);
}

// A damaged manifest may hold a "line" of megabytes (for example a run of zero bytes): it is skipped
// without being held in memory, and the entries around it are still read.
TEST_F(ResourceManifestTest, OverlongLinesAreSkipped) {
    put("Manifest", "D:a\nD:");
    {
        std::fstream file(host("Manifest"), std::ios::in | std::ios::out | std::ios::binary);
        // Writing at 3 MiB (3u << 20 = 3145728 bytes) leaves zero bytes in between, so the "D:"
        // line grows to about 3 MiB, far above the 1024-byte line limit.
        file.seekp(3u << 20);
        file << "\nD:b\n";
    }
    ASSERT_TRUE(resource_manifest_reader_open(reader_, "/ext/Manifest"));
    EXPECT_EQ(forwards(), (std::vector<std::string>{"3:a", "3:b"}));

    // A 5002-character line is also over the limit, and it must be stepped over backwards as well
    // as forwards.
    open("D:a\nD:" + std::string(5000, 'p') + "\nD:b\n");
    EXPECT_EQ(forwards(), (std::vector<std::string>{"3:a", "3:b"}));
    EXPECT_EQ(backwards(), (std::vector<std::string>{"3:b", "3:a"}));
}

// Walking backwards steps over lines that are no entry, wherever they are, and ends at the first line.
TEST_F(ResourceManifestTest, BackwardsStepsOverSkippedLines) {
    const std::vector<std::string> texts = {
        "D:a\n\nD:b\n",
        "\nD:a\n# note\nF:abc:1:x\nD:b\n\n\n",
        "D:a\r\n  \r\nD:b\r\nx",
        "D:a\nD:b",
    };
    for(const std::string& text : texts) {
        open(text);
        EXPECT_EQ(forwards(), (std::vector<std::string>{"3:a", "3:b"})) << text;
        EXPECT_EQ(backwards(), (std::vector<std::string>{"3:b", "3:a"})) << text;
    }
}
