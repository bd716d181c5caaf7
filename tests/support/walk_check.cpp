#include "tests/support/walk_check.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace vistrim::test {

WalkReport walkDemo(const Bytes& file, const std::function<void(size_t, const Message&)>& visit) {
    WalkReport report;
    std::vector<Block> blocks = readBlocks(file);
    ProtocolState protocol;
    for (size_t index = 0; index < blocks.size() && report.clean; ++index) {
        const Bytes& payload = blocks[index].payload;
        size_t position = 0;
        while (position < payload.size()) {
            Message message;
            DecodeStatus status = decodeMessage(payload.data(), payload.size(), position, protocol, message);
            if (status != DecodeStatus::Ok) {
                report.clean = false;
                report.problem = std::string(status == DecodeStatus::Damaged ? "damaged" : "no layout for") +
                                 " message id " + std::to_string(payload[position]) + " at " +
                                 std::to_string(position) + " in block " + std::to_string(index);
                break;
            }
            try {
                if (message.id == IdServerInfo) applyServerInfo(protocol, message, "demo");
                if (message.id == IdVersion) applyVersion(protocol, message, "demo");
            } catch (const FatalError& fatal) {
                report.clean = false;
                report.problem = fatal.message + " in block " + std::to_string(index);
                break;
            }
            if (visit) visit(index, message);
            report.messages += 1;
            position += message.size;
        }
        report.blocks += 1;
    }
    return report;
}

std::vector<WalkedMessage> walkMessages(const Bytes& file) {
    std::vector<WalkedMessage> messages;
    WalkReport report = walkDemo(file, [&](size_t, const Message& message) {
        messages.push_back({message.id, Bytes(message.bytes, message.bytes + message.size), message.protocol});
    });
    EXPECT_TRUE(report.clean) << report.problem;
    return messages;
}

size_t countOf(const std::vector<WalkedMessage>& messages, uint8_t id) {
    size_t count = 0;
    for (const WalkedMessage& each : messages) count += each.id == id;
    return count;
}

Message decoded(const Bytes& message, const ProtocolState& protocol) {
    Message result;
    DecodeStatus status = decodeMessage(message.data(), message.size(), 0, protocol, result);
    EXPECT_EQ(status, DecodeStatus::Ok) << "the message does not decode";
    return result;
}

Message decoded(const WalkedMessage& walked) { return decoded(walked.bytes, walked.protocol); }

}  // namespace vistrim::test
