#include "tests/support/windows_runs.h"

#include <gtest/gtest.h>

namespace vistrim::test {

std::string windowsFolderOf(const std::filesystem::path& folder) {
    RunResult run = runProgram(folder, vistrimRunner(), "cmd", {"/c", "cd"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string path = run.out.substr(0, run.out.find("\r\n"));
    EXPECT_TRUE(path.size() >= 3 && path[1] == ':' && path[2] == '\\') << run.out;
    return path;
}

RunResult runVistrimInCmd(const TempDir& dir, const std::vector<std::string>& args) {
    const std::filesystem::path program = vistrimBinary();
    std::vector<std::string> line = {"/c", windowsFolderOf(program.parent_path()) + "\\" + program.filename().string()};
    line.insert(line.end(), args.begin(), args.end());
    return runProgram(dir.path, vistrimRunner(), "cmd", line);
}

}  // namespace vistrim::test
