// The program's folders stand in layers: each includes headers of its own layer and the ones
// below it only, so that the wire format and the platform layer can be read and tested alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vistrim::test {
namespace {

// From the bottom up; a folder may include its own headers and those of the folders of the
// layers below it. The pass and the compiler of listings stand side by side, apart, and so do the
// listing and the conversion to plain protocols.
const std::map<std::string, int> LayerOfFolder = {
    {"common", 0}, {"format", 1}, {"listing", 2}, {"convert", 2}, {"demo", 3}, {"compile", 3}, {"app", 4},
};

struct Violation {
    std::string file;
    std::string include;
};

std::vector<Violation> includesFromAbove(const std::filesystem::path& root) {
    std::vector<Violation> violations;
    for (const auto& [folder, layer] : LayerOfFolder) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            std::ifstream source(entry.path());
            std::string line;
            while (std::getline(source, line)) {
                const std::string prefix = "#include \"";
                if (line.rfind(prefix, 0) != 0) continue;
                std::string included = line.substr(prefix.size());
                std::string includedFolder = included.substr(0, included.find('/'));
                auto found = LayerOfFolder.find(includedFolder);
                const bool sideBySide = found != LayerOfFolder.end() && found->second == layer && includedFolder != folder;
                if (found == LayerOfFolder.end() || found->second > layer || sideBySide) {
                    violations.push_back({folder + "/" + entry.path().filename().string(), included});
                }
            }
        }
    }
    return violations;
}

TEST(Layering, NoFolderIncludesAHeaderOfAFolderAboveIt) {
    std::vector<Violation> violations = includesFromAbove(VISTRIM_SOURCE_DIR);
    for (const Violation& violation : violations) {
        ADD_FAILURE() << violation.file << " includes " << violation.include;
    }
    EXPECT_TRUE(violations.empty());
}

}  // namespace
}  // namespace vistrim::test
