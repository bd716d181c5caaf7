#include "tests/support/nobody_place.h"

#include <unistd.h>

#include <cstdlib>

namespace vistrim::test {

namespace fs = std::filesystem;

const std::vector<std::string> AsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

bool onSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= folders.size()) {
        size_t colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return false;
}

NobodyPlace::NobodyPlace() {
    if (underRunner()) {
        skipReason = "not through a runner prefix: the access tests run a copy of the program as nobody";
        return;
    }
    if (::geteuid() != 0) {
        skipReason = "the access tests need root, to run the program as the user nobody";
        return;
    }
    if (!onSearchPath("setpriv")) {
        skipReason = "setpriv is not on the search path";
        return;
    }
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    binary = dir.file("vistrim").string();
    fs::copy_file(vistrimBinary(), binary);
    fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    work = dir.file("work");
    fs::create_directory(work);
    fs::permissions(work, fs::perms::all);
    RunResult probe = runProgram(work, AsNobody, binary, {"--version"});
    if (probe.status != 0 || !probe.out.starts_with("vistrim ")) {
        skipReason = "the probe run as nobody failed (status " + std::to_string(probe.status) + "): " + probe.err;
    }
    fs::remove(work / "tmp_err.$$$");
}

RunResult NobodyPlace::run(const std::vector<std::string>& args) const { return runProgram(work, AsNobody, binary, args); }

std::vector<std::string> NobodyPlace::command(const std::vector<std::string>& args) const {
    std::vector<std::string> words = AsNobody;
    words.push_back(binary);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

void NobodyPlace::write(const std::string& name, const Bytes& bytes) const { dir.writeFile("work/" + name, bytes); }

Bytes NobodyPlace::read(const std::string& name) const { return dir.readFile("work/" + name); }

bool NobodyPlace::exists(const std::string& name) const { return dir.exists("work/" + name); }

}  // namespace vistrim::test
