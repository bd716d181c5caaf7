// Wildcard matching and the search for the files a pattern names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/directory_search.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

void PrintTo(const WildcardCase& c, std::ostream* os) { *os << "'" << c.pattern << "' '" << c.name << "'"; }

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, Matches) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

const WildcardCase WildcardCases[] = {
    {"*.dem", "e1m1.dem", true},
    {"*.dem", "E1M1.DEM", true},
    {"*.DEM", "e1m1.dem", true},
    {"E1M1.dem", "e1m1.DEM", true},
    {"*.dem", "e1m1.dem.bak", false},
    {"*.dem", "e1m1.de", false},
    {"*.dem", "dem", false},
    {"*.dem", ".dem", false},          // dot files only for patterns that ask for them
    {"*", ".hidden", false},
    {"?dem", ".dem", false},
    {".dem", ".dem", true},
    {".DEM", ".dem", true},
    {".*", ".hidden.dem", true},
    {".*", "visible", false},
    {"e?m1.dem", "e1m1.dem", true},
    {"e?m1.dem", "em1.dem", false},
    {"a?b", "a.b", true},
    {"?", "", false},
    {"?", "ab", false},
    {"*", "", true},
    {"", "", true},
    {"", "a", false},
    {"**", "abc", true},
    {"*?", "", false},
    {"*?", "a", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbY", false},
    {"*ab", "aab", true},              // the star has to give back a character
    {"*a*b", "xaybzb", true},
    {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"[ab].dem", "a.dem", false},      // brackets are plain characters
    {"[ab].dem", "[ab].dem", true},
    {"a\\*", "a\\bc", true},           // so is the backslash
    {"a\\*", "abc", false},
    {"\xC4.dem", "\xE4.dem", false},   // only ASCII letters fold
    {"\xE4.dem", "\xE4.DEM", true},
    {"[", "[", true},
};

INSTANTIATE_TEST_SUITE_P(Search, WildcardTest, ::testing::ValuesIn(WildcardCases));

struct DirectoryCase {
    const char* pattern;
    const char* directory;
};

// Quoted, so that a pattern ending in a backslash does not run into the next line of the test list.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << "'" << c.pattern << "'"; }

class DirectoryPartTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryPartTest, UpToLastSeparator) {
    const DirectoryCase& c = GetParam();
    EXPECT_EQ(directoryPart(c.pattern), c.directory) << c.pattern;
}

const DirectoryCase DirectoryCases[] = {
    {"*.dem", ""},
    {"demos\\*.dem", "demos\\"},
    {"demos/*.dem", "demos/"},
    {"a/b\\c.dem", "a/b\\"},
    {"a\\b/c.dem", "a\\b/"},
    {"demos\\", "demos\\"},
    {"C:*.dem", ""},
    {"", ""},
};

INSTANTIATE_TEST_SUITE_P(Search, DirectoryPartTest, ::testing::ValuesIn(DirectoryCases));

// A fresh directory made current for the test.
class FindFilesTest : public test::InFreshDirectory {};

TEST_F(FindFilesTest, RegularFilesInByteOrder) {
    for (const char* name : {"b.dem", "a.DEM", "Z.dem", "A2.dem", "\xE9t\xE9.dem", "notes.txt", ".dem", ".h.dem"}) {
        makeFile(name);
    }
    fs::create_directory("dir.dem");
    fs::create_symlink("notes.txt", "link.dem");
    fs::create_symlink("dir.dem", "dirlink.dem");
    fs::create_symlink("gone.txt", "broken.dem");

    // Upper case sorts before lower case, and bytes above 127 after both.
    EXPECT_EQ(findFiles("*.dem"), (Names{"A2.dem", "Z.dem", "a.DEM", "b.dem", "link.dem", "\xE9t\xE9.dem"}));
    EXPECT_EQ(findFiles("*"),
              (Names{"A2.dem", "Z.dem", "a.DEM", "b.dem", "link.dem", "notes.txt", "\xE9t\xE9.dem"}));
    EXPECT_EQ(findFiles("B.DEM"), (Names{"b.dem"}));
    EXPECT_EQ(findFiles("?.dem"), (Names{"Z.dem", "a.DEM", "b.dem"}));
    EXPECT_EQ(findFiles(".dem"), (Names{".dem"}));
    EXPECT_EQ(findFiles(".*"), (Names{".dem", ".h.dem"}));
    EXPECT_EQ(findFiles("dir.dem"), Names{});
    EXPECT_EQ(findFiles("x*.dem"), Names{});
}

TEST_F(FindFilesTest, PatternWithDirectory) {
    fs::create_directories("demos/deeper");
    for (const char* name : {"demos/e1m2.dem", "demos/e1m1.dem", "demos/readme.txt", "demos/deeper/x.dem", "top.dem"}) {
        makeFile(name);
    }
    const Names inDemos{"e1m1.dem", "e1m2.dem"};
    EXPECT_EQ(findFiles("demos\\*.dem"), inDemos);
    EXPECT_EQ(findFiles("demos/*.dem"), inDemos);
    EXPECT_EQ(findFiles("demos\\deeper/*.dem"), (Names{"x.dem"}));
    EXPECT_EQ(findFiles((dir.path / "demos" / "e1m?.dem").string()), inDemos);
    // The directory part is taken as it stands, never as a pattern.
    EXPECT_EQ(findFiles("dem*\\*.dem"), Names{});
    EXPECT_EQ(findFiles("DEMOS\\*.dem"), Names{});
    EXPECT_EQ(findFiles("nowhere\\*.dem"), Names{});
    EXPECT_EQ(findFiles("top.dem\\*.dem"), Names{});
}

TEST_F(FindFilesTest, NoLimitOnCountOrLength) {
    const std::string longName = "a_name_far_longer_than_twelve_characters";
    Names expected;
    for (int i = 0; i < 250; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        expected.push_back(longName + number + ".dem");
    }
    // Made in reverse order, so that the order found cannot come from creation.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) makeFile(*it);
    EXPECT_EQ(findFiles("*.dem"), expected);
}

}  // namespace
}  // namespace vistrim
