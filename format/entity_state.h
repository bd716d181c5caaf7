// The state of every entity as the entity deltas of the extension prefix build it: baselines,
// statics and the frames of updateentities, with resets, removals and "remove every entity".
// Whatever needs to know where an entity is, and how it looks, reads it here.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <vector>

#include "format/entity_delta.h"
#include "format/message_set.h"

namespace vistrim {

// Every field that a delta can set, decoded. The bone data, which no port writes, is not kept.
struct EntityState {
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};  // degrees
    uint32_t effects = 0;
    uint16_t frame = 0;
    uint16_t model = 0;
    uint16_t skin = 0;
    uint16_t model2 = 0;
    uint8_t colormap = 0;
    uint8_t entityFlags = 0;
    uint8_t alpha = 0;   // 0 the default opacity, 1 invisible
    uint8_t scale = 16;  // sixteenths
    uint8_t drawFlags = 0;
    uint8_t absoluteLight = 0;
    uint8_t fatness = 0;
    uint8_t moveType = 0;       // of the prediction block; kept until a delta changes it
    int16_t velocity[3] = {};   // eighths of a unit per second; the last delta's, 0 without a prediction block
    uint8_t colorTint[3] = {32, 32, 32};
    uint8_t glow[5] = {};
    uint8_t gravityDir[2] = {};
    uint8_t solid[5] = {};      // the solid size as the wire holds it
    uint8_t solidLength = 0;
    uint32_t tagEntity = 0;
    uint8_t tagIndex = 0;
    uint16_t light[4] = {};
    uint8_t lightStyle = 0;
    uint8_t lightFlags = 0;
    uint16_t trailEffect = 0;
    uint16_t emitEffect = 0;
    bool hasEmitEffect = false;

    bool operator==(const EntityState&) const = default;
};

// The state every field starts from: a baseline never sent, an entity not known.
inline constexpr EntityState NullEntityState{};

// Applies the delta's fields to the state; the velocity is the delta's own (0 when it has no
// prediction block), the other fields it lacks stay as they were.
void applyDelta(const EntityDelta& delta, EntityState& state);

// One entity of the model.
struct EntitySlot {
    EntityState baseline;
    EntityState state;
    bool present = false;   // updated since it was last removed, and drawn
    uint32_t revision = 0;  // counts the updates of its state, so that a reader sees when it changed
};

struct EntityModel {
    // Entities below this number (the engines' usual limit) stand in `slots` by their number;
    // the rare higher ones in `far`.
    static constexpr uint32_t DirectLimit = 8192;
    std::vector<EntitySlot> slots;
    std::vector<uint64_t> presentSlots;  // bit n of word n / 64: slots[n] is present
    std::map<uint32_t, EntitySlot> far;
    float frameTime = 0.0f;
    uint16_t ack = 0;           // the input acknowledgement of the last updateentities
    bool inFrame = false;       // an updateentities has started a frame
    bool removedAll = false;    // the level's "remove every entity" has come
    // For a reader that follows what changes: every entity that comes or goes sets
    // presenceChanged, and with noteChanges each update adds its entity's number to `changed`.
    // The reader clears both.
    bool presenceChanged = false;
    bool noteChanges = false;
    std::vector<uint32_t> changed;
    DeltaEntry entry;  // the entry being applied, kept so that it is not made anew for each message
};

// A serverinfo: no entity is present or known, every baseline is the null state.
void startLevel(EntityModel& model);
// The entity's slot, made when it is missing.
EntitySlot& slotOf(EntityModel& model, uint32_t entity);
// The slot, or null when the entity was never named.
const EntitySlot* findSlot(const EntityModel& model, uint32_t entity);
EntitySlot* findSlot(EntityModel& model, uint32_t entity);

// Whether an updateentities starts a new frame: the first one, or one whose time differs from
// the frame before. One with the same time goes on with the frame.
bool startsFrame(const EntityModel& model, const Message& message);
bool startsFrame(const EntityModel& model, float time);

// What a message changes in the model: baselines (spawnbaseline3 and the plain forms) and the
// entries of updateentities; other messages change nothing. Returns true for an updateentities that starts a new frame (its time differs from
// the frame before).
bool applyEntityMessage(EntityModel& model, const Message& message);

// The same for an updateentities at `at` that has not been sized (in a protocol with deltas),
// its entries applied as they are read: one walk of them instead of two. Gives its size, or
// Damaged when it runs past `end` and NoLayout for a delta without one; the entries before the
// fault stay applied, for a caller that ends the run there.
DecodeStatus applyUpdateEntities(EntityModel& model, const uint8_t* at, const uint8_t* end,
                                 const ProtocolState& protocol, uint32_t& size);

// Calls visit(number, slot) for every entity that is present, in increasing number.
template <typename Visit>
void forEachPresent(const EntityModel& model, Visit&& visit) {
    for (size_t word = 0; word < model.presentSlots.size(); ++word) {
        for (uint64_t bits = model.presentSlots[word]; bits != 0; bits &= bits - 1) {
            const uint32_t number = static_cast<uint32_t>(64 * word) + static_cast<uint32_t>(std::countr_zero(bits));
            visit(number, model.slots[number]);
        }
    }
    for (const auto& [number, slot] : model.far) {
        if (slot.present) visit(number, slot);
    }
}

}  // namespace vistrim
