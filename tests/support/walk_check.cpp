/*
 * Decodes demos message by message so that tests can inspect them or compare an input with its
 * output. A ProtocolState travels along each walk, because a serverinfo message can change how the
 * messages after it are read. Failures are reported through the walk report or as test failures,
 * and the walk ends at the first message that cannot be decoded.
 */
#include "tests/support/walk_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/errors.h"

namespace vistrim::test {

WalkReport walkDemo(const Bytes& file, const std::function<void(size_t, const Message&)>& visit) {
    WalkReport report;
    std::vector<Block> blocks = readBlocks(file);
    ProtocolState protocol;
    for (size_t index = 0; index < blocks.size() && report.clean; ++index) {
        // The position starts again in each block, while the protocol state goes on from one block
        // to the next.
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
                // Applied before the next message is decoded, which may already depend on it. A
                // fatal error here ends the walk with a report instead of leaving the method.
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
        // The bytes are copied, and the protocol is kept beside them so that the message can be
        // decoded again later by itself.
        messages.push_back({message.id, Bytes(message.bytes, message.bytes + message.size), message.protocol});
    });
    EXPECT_TRUE(report.clean) << report.problem;
    return messages;
}

size_t walkBeside(const std::string& name, const Bytes& input, const Bytes& output, const KeptVisit& kept,
                  const AddedVisit& added) {
    size_t inputHeader = 0;
    size_t outputHeader = 0;
    std::vector<Block> in = readBlocks(input, &inputHeader);
    std::vector<Block> out = readBlocks(output, &outputHeader);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<long>(outputHeader)),
              Bytes(input.begin(), input.begin() + static_cast<long>(inputHeader)))
        << name;
    // Empty input blocks have no counterpart in the output. Removing them first lets the same
    // index stand for the same block on both sides.
    std::erase_if(in, [](const Block& b) { return b.payload.empty(); });
    EXPECT_EQ(in.size(), out.size()) << name;
    ProtocolState protocol;
    size_t count = 0;
    for (size_t i = 0; i < in.size() && i < out.size(); ++i) {
        EXPECT_EQ(in[i].viewAngles, out[i].viewAngles) << name << " block " << i;
        const Bytes& a = in[i].payload;
        const Bytes& b = out[i].payload;
        size_t inAt = 0;
        for (size_t outAt = 0; outAt < b.size();) {
            Message message;
            if (decodeMessage(b.data(), b.size(), outAt, protocol, message) != DecodeStatus::Ok) {
                ADD_FAILURE() << name << ": the output block " << i << " does not walk at " << outAt;
                return count;
            }
            const long from = static_cast<long>(outAt);
            // The output is walked and the input only followed. With A B as input and A X B as
            // output, A matches, X is added while the input waits at B, then B matches: the count
            // is 1. The size is tested first, so the comparison never reads past the input block.
            bool same = inAt + message.size <= a.size() && std::equal(b.begin() + from, b.begin() + from + message.size,
                                                                      a.begin() + static_cast<long>(inAt));
            if (same) {
                inAt += message.size;
                if (message.id == IdServerInfo) applyServerInfo(protocol, message, name);
                if (kept) kept(message);
            } else {
                // The callback must be set, unlike kept, which may be empty. When it returns false
                // the walk ends and that message is not counted.
                if (!added(message, i, b, outAt)) return count;
                ++count;
            }
            outAt += message.size;
        }
        // A lost or altered input message never matches, so the input position stays before it and
        // falls short of the end.
        EXPECT_EQ(inAt, a.size()) << name << ": block " << i << " lost messages";
    }
    return count;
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

// Uses the protocol recorded during the walk, so the bytes are read as they were there.
Message decoded(const WalkedMessage& walked) { return decoded(walked.bytes, walked.protocol); }

}  // namespace vistrim::test
