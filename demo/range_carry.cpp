#include "demo/range_carry.h"

#include <cstring>

#include "demo/pass_state.h"
#include "format/delta_encoder.h"
#include "format/delta_writer.h"
#include "format/message_set.h"

namespace vistrim {

namespace {

bool isBaselineOrStatic(const Message& message) {
    return message.id == IdSpawnBaseline3 || (message.id == IdSpawnBinary && message.has(Field::Delta));
}

bool isStat(const Message& message) {
    switch (message.id) {
        case IdUpdateStat:
        case IdUpdateStatByte:
        case IdUpdateStatFloat:
        case IdUpdateStatString: return message.protocol.predictionInfo();
        default: return false;
    }
}

// Whole messages gathered into blocks of at most HandOnBlockLimit bytes, each written with the
// camera of the block they come before.
struct HandOnBlocks {
    Pass& pass;
    std::vector<uint8_t> bytes;

    size_t room() const { return HandOnBlockLimit - bytes.size(); }
    void flush() {
        if (bytes.empty()) return;
        pass.writeExtraBlock(pass.header.viewAngles, bytes.data(), static_cast<uint32_t>(bytes.size()));
        bytes.clear();
    }
    void add(const uint8_t* data, size_t size) {
        if (size > room()) flush();
        bytes.insert(bytes.end(), data, data + size);
    }
};

// The entities as they stand: "remove every entity" where the level has had it, then each
// entity present, reset to its baseline and changed to its state, in updateentities messages
// of the last frame's time that fit the blocks.
void handOnEntities(HandOnBlocks& blocks, const EntityModel& model, const ProtocolState& protocol) {
    uint8_t head[8];
    const size_t headSize = writeUpdateEntitiesHead(model.frameTime, model.ack, protocol, head);
    std::vector<uint8_t> message(head, head + headSize);
    auto close = [&] {
        uint8_t end[2];
        message.insert(message.end(), end, end + writeEntriesEnd(end));
        blocks.add(message.data(), message.size());
        message.assign(head, head + headSize);
    };
    uint8_t entry[3 + MaxWrittenDelta];
    if (model.removedAll) message.insert(message.end(), entry, entry + storeEntryNumber(0, true, entry));
    forEachPresent(model, [&](uint32_t number, const EntitySlot& slot) {
        size_t size = storeEntryNumber(number, false, entry);
        size += writeDelta(slot.baseline, slot.state, true, protocol, entry + size);
        if (message.size() + size + 2 > HandOnBlockLimit) close();
        message.insert(message.end(), entry, entry + size);
    });
    close();
}

}  // namespace

void carryLeftOutBlock(Pass& pass) {
    RangeCarry& carry = pass.state.carry;
    carry.leftOut = true;
    pass.block.copyRun();
    const uint8_t* bytes = pass.block.bytes.get();
    const size_t length = pass.block.length;
    Message message;
    // The messages before a serverinfo of this block belong to the level before it.
    for (size_t position = carry.levelStart; position < length; position += message.size) {
        // What the walker took raw cannot be sized again; nothing after it is carried.
        if (decodeMessage(bytes, length, position, pass.protocol, message) != DecodeStatus::Ok) return;
        if (isBaselineOrStatic(message)) {
            carry.kept.insert(carry.kept.end(), message.bytes, message.bytes + message.size);
        } else if (isStat(message)) {
            const uint8_t index = static_cast<uint8_t>(message.integer(Field::Index));
            carry.stats[index].assign(reinterpret_cast<const char*>(message.bytes), message.size);
            carry.statLeftOut[index] = true;
        }
    }
}

void writeCarried(Pass& pass) {
    RangeCarry& carry = pass.state.carry;
    if (!carry.leftOut) return;
    HandOnBlocks blocks{pass, {}};
    Message message;
    for (size_t position = 0; position < carry.kept.size(); position += message.size) {
        decodeMessage(carry.kept.data(), carry.kept.size(), position, pass.protocol, message);
        blocks.add(message.bytes, message.size);
    }
    for (int index = 0; index < 256; ++index) {
        if (!carry.statLeftOut[index]) continue;
        const std::string& stat = carry.stats[index];
        blocks.add(reinterpret_cast<const uint8_t*>(stat.data()), stat.size());
    }
    // The state before the block to be written: its own deltas, which the model holds already,
    // set every field they carry again, to the same values.
    if (pass.state.entities.inFrame) handOnEntities(blocks, pass.state.entities, pass.protocol);
    blocks.flush();
    carry.kept.clear();
    carry.statLeftOut.fill(false);
    carry.leftOut = false;
}

void dropCarried(Pass& pass, uint32_t size) {
    RangeCarry& carry = pass.state.carry;
    carry.kept.clear();
    carry.statLeftOut.fill(false);
    carry.leftOut = false;
    carry.levelStart = pass.block.size() + size;
}

void endCarriedBlock(Pass& pass) { pass.state.carry.levelStart = 0; }

}  // namespace vistrim
