#include "tests/support/walk_check.h"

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

}  // namespace vistrim::test
