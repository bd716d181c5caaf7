#include "format/protocol_walk.h"

#include "common/errors.h"

namespace vistrim {

bool ProtocolWalk::next(Message& message) {
    while (!failed && position < length) {
        position = skipMessages(payload, length, position, table, stops.ids);
        if (position == length) return false;
        const DecodeStatus status = decodeMessage(payload, length, position, protocol, message);
        if (status == DecodeStatus::Damaged) {
            failed = true;
            return false;
        }
        if (status == DecodeStatus::NoLayout) {
            // As the pass: one byte in protocol 15, the rest of the block in the others.
            position = protocol.later() ? length : position + 1;
            continue;
        }
        position += message.size;
        if (message.id == IdServerInfo || message.id == IdVersion) {
            try {
                if (message.id == IdServerInfo) applyServerInfo(protocol, message, "");
                if (message.id == IdVersion) applyVersion(protocol, message, "");
            } catch (const FatalError&) {
                failed = true;
                return false;
            }
            if (table.protocol != protocol) makeSkipTable(protocol, table);
        }
        return true;
    }
    return false;
}

}  // namespace vistrim
