// Runs of vistrim.exe as a Windows user makes them: the folders as Windows names them, and the
// program started from cmd, which reads the command line anew.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_vistrim.h"

namespace vistrim::test {

// The folder as Windows names it ("Z:\tmp\vistrim-test-..."), as cmd gives it.
std::string windowsFolderOf(const std::filesystem::path& folder);

// Runs the program under test in `dir` from cmd ("cmd /c vistrim.exe ..."), through the runner.
RunResult runVistrimInCmd(const TempDir& dir, const std::vector<std::string>& args);

}  // namespace vistrim::test
