// Writes entity deltas and updateentities messages from entity states: the change that takes a
// client from one state of an entity to another, in the protocol's own encodings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/entity_state.h"
#include "format/message_set.h"

namespace vistrim {

// The most bytes a delta that writeDelta makes can take.
inline constexpr size_t MaxWrittenDelta = 128;

// Writes at out the delta from `from` to `to`: the fields whose encoded values differ, and the
// reset flag when `reset` is set (then `from` is the entity's baseline). A client that applies
// it holds `to` as exactly as the protocol's encodings can hold it. Returns its size.
size_t writeDelta(const EntityState& from, const EntityState& to, bool reset, const ProtocolState& protocol,
                  uint8_t* out);

// The head of updateentities: its id, the input acknowledgement with prediction info, its time.
size_t writeUpdateEntitiesHead(float time, uint16_t ack, const ProtocolState& protocol, uint8_t* out);
inline size_t writeEntriesEnd(uint8_t* out) {
    storeWord(out, 0);
    return 2;
}

}  // namespace vistrim
