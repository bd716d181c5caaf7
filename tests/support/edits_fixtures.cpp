#include "tests/support/edits_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {

std::vector<Block> rewriteBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input) {
    TempDir dir;
    dir.writeFile("in.dem", demoFile(input));
    std::vector<std::string> args = switches;
    args.push_back("in.dem");
    args.push_back("out.dem");
    RunResult result = runVistrim(dir, args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, crlf({"processing in.dem", "writing to outfile out.dem"}));
    if (result.status != 0) return {};
    return readBlocks(dir.readFile("out.dem"));
}

Bytes rewriteDemoAt(const std::vector<std::string>& switches, const std::string& path) {
    TempDir dir;
    std::vector<std::string> args = switches;
    args.push_back(path);
    args.push_back("out.dem");
    RunResult result = runVistrim(dir, args);
    EXPECT_EQ(result.status, 0) << path << ": " << result.out << result.err;
    if (result.status != 0) return {};
    return dir.readFile("out.dem");
}

Bytes rewriteRealDemo(const std::vector<std::string>& switches, const std::string& name) {
    return rewriteDemoAt(switches, realDemosDir() + "/" + name);
}

Bytes readDemoAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readRealDemo(const std::string& name) { return readDemoAt(realDemosDir() + "/" + name); }

std::vector<WalkedMessage> walkMessages(const Bytes& file) {
    std::vector<WalkedMessage> messages;
    WalkReport report = walkDemo(file, [&](size_t, const Message& message) {
        messages.push_back({message.id, Bytes(message.bytes, message.bytes + message.size), message.protocol});
    });
    EXPECT_TRUE(report.clean) << report.problem;
    return messages;
}

Message decoded(const WalkedMessage& walked) {
    Message message;
    DecodeStatus status = decodeMessage(walked.bytes.data(), walked.bytes.size(), 0, walked.protocol, message);
    EXPECT_EQ(status, DecodeStatus::Ok);
    return message;
}

std::vector<unsigned> talkSoundNumbers(const std::vector<WalkedMessage>& messages) {
    std::vector<unsigned> numbers;
    for (const WalkedMessage& walked : messages) {
        if (walked.id != IdServerInfo) continue;
        Message message = decoded(walked);
        NameListCursor sounds = names(message, Field::Sounds);
        std::string_view name;
        for (unsigned number = 1; sounds.advance(name); ++number) {
            if (name == "misc/talk.wav") numbers.push_back(number);
        }
    }
    return numbers;
}

}  // namespace vistrim::test
