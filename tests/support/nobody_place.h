// A place where the program runs as the user nobody, for the tests of access rights: root ignores
// permission bits, so such a test runs a copy of the program through setpriv.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

// The prefix that runs a program as nobody, without any group of the caller.
extern const std::vector<std::string> AsNobody;

// Whether the program is found on the search path.
bool onSearchPath(const std::string& program);

// A folder that the user nobody can enter, with a copy of the program that nobody may run
// and a working folder "work" inside that everybody may use. `skipReason` says why runs as
// nobody cannot work here.
struct NobodyPlace {
    NobodyPlace();

    RunResult run(const std::vector<std::string>& args) const;
    // The whole command of a run as nobody, for a run in the background.
    std::vector<std::string> command(const std::vector<std::string>& args) const;
    void write(const std::string& name, const Bytes& bytes) const;
    Bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;

    TempDir dir;
    std::string binary;
    std::filesystem::path work;
    std::string skipReason;
};

#define SKIP_UNLESS_NOBODY_CAN_RUN(place)                                                   \
    do {                                                                                    \
        if (!(place).skipReason.empty()) GTEST_SKIP() << (place).skipReason;                \
    } while (false)

}  // namespace vistrim::test
