// The paths handed to Windows: a short name goes as typed, a long one in the extended-length
// form of its full path, resolved first as the system would resolve it, since the system takes
// that form as it stands.
#include <gtest/gtest.h>

#include <string>

#include "common/long_paths.h"
#include "common/utf16.h"

namespace vistrim {
namespace {

// Folders enough to pass the limit: 20 times "folder_nn\", 200 characters.
std::u16string manyFolders() {
    std::u16string folders;
    for (int i = 10; i < 30; ++i) folders += u"folder_" + utf16Of(std::to_string(i)) + u"\\";
    return folders;
}

const std::u16string Deep = manyFolders() + u"and_more_folders_of_sixty_characters_to_pass_the_limit_of_it\\";

std::string shown(const std::u16string& path) { return utf8Of(path); }

// A ".." for each folder of the path.
std::u16string upAgain(const std::u16string& folders) {
    std::u16string up;
    for (char16_t c : folders) {
        if (c == u'\\') up += u"..\\";
    }
    return up;
}

struct PathCase {
    const char* what;
    std::u16string name;
    std::u16string base;
    std::u16string expected;
};

TEST(LongPaths, TheSystemGetsShortNamesAsTypedAndLongOnesInTheExtendedForm) {
    ASSERT_GT(Deep.size(), LongPathLength);
    const std::u16string slashes = [] {
        std::u16string deep = Deep;
        for (char16_t& c : deep) c = c == u'\\' ? u'/' : c;
        return deep;
    }();
    const PathCase cases[] = {
        {"short, as typed with its slashes turned", u"C:/demos/./x.dem", u"C:\\work", u"C:\\demos\\.\\x.dem"},
        {"short and relative", u"demos/../x.dem", u"C:\\work", u"demos\\..\\x.dem"},
        {"long, on a drive", u"C:\\" + Deep + u"x.dem", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"long, with slashes", u"C:/" + slashes + u"x.dem", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"long, with . and ..", u"C:\\" + Deep + u".\\sub\\..\\x.dem", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {".. stops at the drive's root", u"C:\\..\\..\\" + Deep + u"x.dem", u"C:\\work",
         u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"runs of separators are one", u"C:\\\\" + Deep + u"\\/x.dem", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"a share", u"\\\\server\\share\\" + Deep + u"x.dem", u"C:\\work",
         u"\\\\?\\UNC\\server\\share\\" + Deep + u"x.dem"},
        {"a share with slashes, .. stops at the share", u"//server/share/../" + slashes + u"x.dem", u"C:\\work",
         u"\\\\?\\UNC\\server\\share\\" + Deep + u"x.dem"},
        {"relative, long in its folder", u"sub/../x.dem", u"C:\\" + Deep + u"work",
         u"\\\\?\\C:\\" + Deep + u"work\\x.dem"},
        {"relative in a folder of a share", u"x.dem", u"\\\\server\\share\\" + Deep,
         u"\\\\?\\UNC\\server\\share\\" + Deep + u"x.dem"},
        {"relative to a folder given in the extended form", u"x.dem", u"\\\\?\\C:\\" + Deep,
         u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"a share given so", u"x.dem", u"\\\\?\\UNC\\server\\share\\" + Deep,
         u"\\\\?\\UNC\\server\\share\\" + Deep + u"x.dem"},
        {"the current folder of another drive", u"D:x.dem", u"D:\\" + Deep, u"\\\\?\\D:\\" + Deep + u"x.dem"},
        {"from the root of the current drive", u"\\" + Deep + u"x.dem", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"from the root of the current share", u"\\" + Deep + u"x.dem", u"\\\\server\\share\\work",
         u"\\\\?\\UNC\\server\\share\\" + Deep + u"x.dem"},
        {"the dots and blanks that end the path go", u"C:\\" + Deep + u"x.dem. .", u"C:\\work",
         u"\\\\?\\C:\\" + Deep + u"x.dem"},
        {"a dot that ends a folder's name goes", u"C:\\" + Deep + u"sub.\\x.dem", u"C:\\work",
         u"\\\\?\\C:\\" + Deep + u"sub\\x.dem"},
        {"a last . or .. leaves the dots of the name before it to go too", u"C:\\" + Deep + u"sub.\\x..\\.",
         u"C:\\work", u"\\\\?\\C:\\" + Deep + u"sub\\x"},
        {"a separator at the end stays", u"C:\\" + Deep + u"sub\\", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"sub\\"},
        {"a wildcard is a name like any other", u"C:\\" + Deep + u"*", u"C:\\work", u"\\\\?\\C:\\" + Deep + u"*"},
        {"the extended form goes as typed", u"\\\\?\\C:\\" + Deep + u"./x.dem", u"C:\\work",
         u"\\\\?\\C:\\" + Deep + u"./x.dem"},
        {"so does a device", u"\\\\.\\pipe\\x", u"C:\\work", u"\\\\.\\pipe\\x"},
        {"a long name that resolves to a short path", u"C:\\" + Deep + upAgain(Deep) + u"x.dem", u"C:\\work",
         u"\\\\?\\C:\\x.dem"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(systemPathOf(c.name, c.base)), shown(c.expected));
    }
}

// The old limit counts the terminating zero: a path of 259 characters is the longest without
// the extended form.
TEST(LongPaths, TheExtendedFormBeginsAt260Characters) {
    const std::u16string folder = u"C:\\" + manyFolders();
    for (size_t length : {LongPathLength - 1, LongPathLength}) {
        const std::u16string name = folder + std::u16string(length - folder.size() - 4, u'x') + u".dem";
        ASSERT_EQ(name.size(), length);
        const std::u16string expected = length < LongPathLength ? name : u"\\\\?\\" + name;
        EXPECT_EQ(shown(systemPathOf(name, u"C:\\work")), shown(expected)) << length;
        // A relative name counts by its full path.
        const std::u16string relative = name.substr(folder.size());
        EXPECT_EQ(shown(systemPathOf(relative, folder.substr(0, folder.size() - 1))),
                  shown(length < LongPathLength ? relative : expected))
            << length;
    }
}

TEST(LongPaths, FullPathsAreResolvedAsTheSystemResolvesThem) {
    const PathCase cases[] = {
        {"", u"x.dem", u"C:\\work", u"C:\\work\\x.dem"},
        {"", u"..\\x.dem", u"C:\\work\\demos", u"C:\\work\\x.dem"},
        {"", u"C:/a/./b/../c", u"D:\\", u"C:\\a\\c"},
        {"", u"C:\\a\\..\\..", u"D:\\", u"C:\\"},
        {"", u"D:", u"D:\\demos", u"D:\\demos"},
        {"", u"d:run.dem", u"d:\\", u"d:\\run.dem"},
        {"", u"\\\\server\\share", u"C:\\", u"\\\\server\\share\\"},
        {"", u"x.dem", u"", u"x.dem"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(shown(c.name));
        EXPECT_EQ(shown(fullPathOf(c.name, c.base)), shown(c.expected));
    }
}

TEST(LongPaths, ADriveWithoutAFolderAfterItIsDriveRelative) {
    EXPECT_TRUE(isDriveRelative(u"Z:out.dem"));
    EXPECT_TRUE(isDriveRelative(u"z:"));
    EXPECT_FALSE(isDriveRelative(u"Z:\\out.dem"));
    EXPECT_FALSE(isDriveRelative(u"Z:/out.dem"));
    EXPECT_FALSE(isDriveRelative(u"out.dem"));
    EXPECT_FALSE(isDriveRelative(u"1:out.dem"));
    EXPECT_FALSE(isDriveRelative(u"\\\\server\\share"));
}

}  // namespace
}  // namespace vistrim
