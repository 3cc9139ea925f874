/*
 * Checks path joining and dirname extraction through small wrappers. Each wrapper runs the call on
 * a fresh TavoString and returns a std::string copy of the result.
 */
#include "toolbox/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string concat(const char* path, const char* suffix) {
    TavoString* out = tavo_string_alloc();
    path_concat(path, suffix, out);
    std::string result = tavo_string_get_cstr(out);
    tavo_string_free(out);
    return result;
}

std::string dirname(const char* path) {
    TavoString* out = tavo_string_alloc();
    path_extract_dirname(path, out);
    std::string result = tavo_string_get_cstr(out);
    tavo_string_free(out);
    return result;
}
} // namespace

TEST(Path, JoinsWithOneSlashWhateverTheEnds) {
    EXPECT_EQ(concat("/ext", "/res/a.txt/"), "/ext/res/a.txt");
    // "/ext/ " is trimmed to "/ext/" and then loses its slash; " b" loses its leading space.
    EXPECT_EQ(concat("/ext/ ", " b"), "/ext/b");
    EXPECT_EQ(concat("/ext/", "res/"), "/ext/res");
    EXPECT_EQ(concat("/ext/update/x", "  /u.bin\r\n"), "/ext/update/x/u.bin");
}

TEST(Path, DirectoryPart) {
    EXPECT_EQ(dirname("/ext/update/manifest.json"), "/ext/update");
    EXPECT_EQ(dirname("manifest.json"), "manifest.json");
    // The slash at index 0 leaves an empty string rather than "/".
    EXPECT_EQ(dirname("/manifest.json"), "");
}
