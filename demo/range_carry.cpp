#include "demo/range_carry.h"

#include <cstring>

#include "demo/pass_state.h"
#include "format/message_set.h"

namespace vistrim {

namespace {

// The messages whose effect stays until a later one changes it: the entity deltas, and with
// prediction info the stats, which stand for the player's state.
bool isCarried(const Message& message) {
    switch (message.id) {
        case IdUpdateEntities:
        case IdSpawnBaseline3: return true;
        case IdSpawnBinary: return message.has(Field::Delta);  // spawnstatic3
        case IdUpdateStat:
        case IdUpdateStatByte:
        case IdUpdateStatFloat:
        case IdUpdateStatString: return message.protocol.predictionInfo();
        default: return false;
    }
}

}  // namespace

void carryLeftOutBlock(Pass& pass) {
    RangeCarry& carry = pass.state.carry;
    if (!carry.bytes) carry.bytes.reset(new uint8_t[MaxPayload]);
    pass.block.copyRun();
    const uint8_t* bytes = pass.block.bytes.get();
    const size_t length = pass.block.length;
    Message message;
    // The messages before a serverinfo of this block belong to the level before it.
    for (size_t position = carry.levelStart; position < length; position += message.size) {
        // What the walker took raw cannot be sized again; nothing after it is carried.
        if (decodeMessage(bytes, length, position, pass.protocol, message) != DecodeStatus::Ok) return;
        if (!isCarried(message)) continue;
        if (carry.length + message.size > static_cast<uint32_t>(MaxPayload)) writeCarried(pass);
        std::memcpy(carry.bytes.get() + carry.length, message.bytes, message.size);
        carry.length += message.size;
    }
}

void writeCarried(Pass& pass) {
    RangeCarry& carry = pass.state.carry;
    pass.writeExtraBlock(pass.header.viewAngles, carry.bytes.get(), carry.length);
    carry.length = 0;
}

void dropCarried(Pass& pass, uint32_t size) {
    RangeCarry& carry = pass.state.carry;
    carry.length = 0;
    carry.levelStart = pass.block.size() + size;
}

void endCarriedBlock(Pass& pass) { pass.state.carry.levelStart = 0; }

}  // namespace vistrim
