#include "convert/entity_frames.h"

#include <cstring>

#include "convert/player_state.h"
#include "format/entity_delta.h"

namespace vistrim {

namespace {

// Entity flags of the deltas.
constexpr uint8_t FlagStep = 0x01;
constexpr uint8_t FlagViewModel = 0x04;
constexpr uint8_t FlagExteriorModel = 0x08;
constexpr uint8_t FlagColourPair = 0x20;

constexpr uint8_t DefaultTint[3] = {32, 32, 32};

bool tinted(const EntityState& entity) {
    const uint8_t* tint = entity.colorTint;
    const bool unset = tint[0] == 0 && tint[1] == 0 && tint[2] == 0;
    return !unset && !(tint[0] == DefaultTint[0] && tint[1] == DefaultTint[1] && tint[2] == DefaultTint[2]);
}

// The plain form of a delta state but for its place. A baseline has no effects and takes frame 0
// where the target holds no frame that high; an update takes the frame's low byte there.
PlainEntity plainLookOf(ConversionState& state, const EntityState& entity, bool baseline) {
    const bool protocol15 = state.target.protocol == 15;
    PlainEntity plain;
    checkModel(state, entity.model);
    plain.model = entity.model;
    plain.frame = entity.frame;
    if (protocol15 && entity.frame > 0xFF) {
        plain.frame = baseline ? 0 : entity.frame & 0xFF;
        countLoss(state, Loss::Frames);
    }
    // A colour pair, or a player slot the level does not have, ends a plain client: drawn uncoloured.
    if ((entity.entityFlags & FlagColourPair) != 0 || entity.colormap > state.maxClients) {
        if (entity.colormap != 0) countLoss(state, Loss::Colormaps);
    } else {
        plain.colormap = entity.colormap;
    }
    plain.skin = static_cast<uint8_t>(entity.skin);
    if (!baseline) {
        plain.effects = static_cast<uint8_t>(entity.effects);
        if (entity.effects > 0xFF) countLoss(state, Loss::EffectsBits);
        if (tinted(entity)) countLoss(state, Loss::ColorTint);
        if (entity.trailEffect != 0) countLoss(state, Loss::TrailEffects);
    }
    // A scale of 0 is the default: the record a port builds its baselines from leaves it so.
    const uint8_t scale = entity.scale == 0 ? 16 : entity.scale;
    if (protocol15) {
        if (entity.alpha > 1) countLoss(state, Loss::Alpha);
        if (scale != 16) countLoss(state, Loss::Scale);
    } else {
        plain.alpha = entity.alpha;
        plain.scale = scale;
    }
    return plain;
}

// The plain form of a delta state, its place in the target's forms.
PlainEntity plainOf(ConversionState& state, const EntityState& entity, bool baseline) {
    PlainEntity plain = plainLookOf(state, entity, baseline);
    for (int axis = 0; axis < 3; ++axis) {
        plain.origin[axis] = targetCoord(state, entity.origin[axis]);
        plain.angles[axis] = targetAngle(state, entity.angles[axis]);
    }
    return plain;
}

// An update's place: each coordinate and angle that the entity's last update had the same value
// for keeps its bits, the others are put in the target's forms.
void placeOf(ConversionState& state, const EntityState& entity, CachedUpdate& cached, PlainEntity& plain) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!cached.placed || cached.origin[axis] != entity.origin[axis]) {
            cached.originBits[axis] = targetCoord(state, entity.origin[axis]);
            cached.origin[axis] = entity.origin[axis];
        }
        if (!cached.placed || cached.angles[axis] != entity.angles[axis]) {
            cached.angleBits[axis] = targetAngle(state, entity.angles[axis]);
            cached.angles[axis] = entity.angles[axis];
        }
        plain.origin[axis] = cached.originBits[axis];
        plain.angles[axis] = cached.angleBits[axis];
    }
    cached.placed = true;
}

const PlainEntity DefaultBaseline{};

void setPlainBaseline(ConversionState& state, uint32_t number, const PlainEntity& plain) {
    if (number >= state.baselines.size()) {
        state.baselines.resize(number + 1);
        state.baselineRevisions.resize(number + 1);
    }
    state.baselines[number] = plain;
    state.baselineRevisions[number] += 1;
}

// Whether the entity is drawn by a plain client: the view entity always, as plain servers send
// it, and every other with a model and a place in the world.
bool shown(ConversionState& state, uint32_t number, const EntityState& entity, bool changed) {
    if (number == state.viewEntity) return true;
    if (entity.model == 0) return false;
    if ((entity.entityFlags & (FlagViewModel | FlagExteriorModel)) != 0) {
        if (changed && (entity.entityFlags & FlagViewModel) != 0) countLoss(state, Loss::ViewModels);
        return false;
    }
    if (entity.tagEntity != 0) {
        if (changed) countLoss(state, Loss::TaggedEntities);
        return false;
    }
    // Protocol 15 would draw an invisible entity opaque.
    return !(state.target.protocol == 15 && entity.alpha == 1);
}

// The update written for the entity: the one written last while its state, its baseline and
// whether it is the view entity stay as they were; of length 0 for one that a plain client does
// not draw.
const CachedUpdate& updateFor(ConversionState& state, uint32_t number, const EntitySlot& slot) {
    const bool view = number == state.viewEntity;
    const uint32_t baselineRevision = number < state.baselineRevisions.size() ? state.baselineRevisions[number] : 0;
    if (number >= state.updates.size()) state.updates.resize(number + 1);
    CachedUpdate& cached = state.updates[number];
    if (cached.valid && cached.stateRevision == slot.revision && cached.baselineRevision == baselineRevision &&
        cached.view == view) {
        return cached;
    }
    const bool changed = !cached.valid || cached.stateRevision != slot.revision;
    cached.valid = true;
    cached.stateRevision = slot.revision;
    cached.baselineRevision = baselineRevision;
    cached.view = view;
    cached.length = 0;
    if (!shown(state, number, slot.state, changed)) return cached;
    PlainEntity plain = plainLookOf(state, slot.state, false);
    placeOf(state, slot.state, cached, plain);
    const PlainEntity& baseline = number < state.baselines.size() ? state.baselines[number] : DefaultBaseline;
    const bool step = (slot.state.entityFlags & FlagStep) != 0;
    cached.length = static_cast<uint8_t>(writePlainUpdate(number, plain, baseline, step, state.target, cached.bytes));
    return cached;
}

// The frame's entity updates made anew from every entity present.
void writeEntities(ConversionState& state) {
    for (const FrameSegment& segment : state.frameSegments) state.segmentOf[segment.number] = -1;
    state.frameSegments.clear();
    state.frameEntities.clear();
    // Before the level's "remove every entity" the viewer draws nothing.
    if (!state.entities.removedAll) return;
    forEachPresent(state.entities, [&](uint32_t number, const EntitySlot& slot) {
        if (number == 0) return;  // the world itself
        // Numbers beyond what the target holds are refused where such an entity is drawn.
        if (number > state.limits.entityNumber) {
            if (shown(state, number, slot.state, true)) checkEntity(state, number);
            return;
        }
        const CachedUpdate& update = updateFor(state, number, slot);
        if (update.length == 0) return;
        if (number >= state.segmentOf.size()) state.segmentOf.resize(number + 1, -1);
        state.segmentOf[number] = static_cast<int32_t>(state.frameSegments.size());
        state.frameSegments.push_back({number, static_cast<uint32_t>(state.frameEntities.size()), update.length});
        appendBytes(state.frameEntities, update.bytes, update.length);
    });
}

// The entity updates of the last frame with those of the entities updated since written again
// in their places; false where one does not fit its place (it came to be drawn, or no longer is,
// or its update grew or shrank): the frame is made anew.
bool patchEntities(ConversionState& state) {
    for (const uint32_t number : state.entities.changed) {
        if (number == 0) continue;
        if (number > state.limits.entityNumber) return false;
        const int32_t segment = number < state.segmentOf.size() ? state.segmentOf[number] : -1;
        const CachedUpdate& update = updateFor(state, number, *findSlot(state.entities, number));
        const uint8_t before = segment < 0 ? 0 : state.frameSegments[static_cast<size_t>(segment)].length;
        if (update.length != before) return false;
        if (update.length != 0) {
            std::memcpy(state.frameEntities.data() + state.frameSegments[static_cast<size_t>(segment)].offset,
                        update.bytes, update.length);
        }
    }
    return true;
}

void appendEntities(ConversionState& state, OutputBytes& out) {
    EntityModel& model = state.entities;
    if (state.entitiesChanged || model.presenceChanged || !patchEntities(state)) writeEntities(state);
    model.changed.clear();
    model.presenceChanged = false;
    state.entitiesChanged = false;
    appendBytes(out, state.frameEntities.data(), state.frameEntities.size());
}

}  // namespace

void clearPlainEntities(ConversionState& state) {
    state.entitiesChanged = true;
    state.entities.noteChanges = true;
    state.frameEntities.clear();
    state.frameSegments.clear();
    state.segmentOf.clear();
    state.baselines.clear();
    state.baselineRevisions.clear();
    state.updates.clear();
    state.baselineAlpha.clear();
}

void convertDeltaBaseline(ConversionState& state, const Message& message, OutputBytes& out) {
    applyEntityMessage(state.entities, message);
    const uint32_t number = static_cast<uint32_t>(message.integer(Field::Entity));
    checkEntity(state, number);
    const PlainEntity plain = plainOf(state, findSlot(state.entities, number)->baseline, true);
    state.entitiesChanged = true;
    // A reader that was sent no baseline holds the default one.
    const bool sentBefore = number < state.baselineRevisions.size() && state.baselineRevisions[number] != 0;
    setPlainBaseline(state, number, plain);
    if (plain == DefaultBaseline && !sentBefore) return;
    uint8_t bytes[MaxPlainBaseline];
    appendBytes(out, bytes, writePlainBaseline(static_cast<int32_t>(number), plain, state.target, bytes));
}

void convertStatic3(ConversionState& state, const Message& message, OutputBytes& out) {
    EntityState entity;
    applyDelta(deltaOf(message), entity);
    // Plain servers leave out statics without a model and invisible ones; protocol 15 holds no
    // frame above 255 for them.
    if (entity.model == 0 || entity.alpha == 1) return;
    if (state.target.protocol == 15 && entity.frame > 0xFF) {
        countLoss(state, Loss::Statics);
        return;
    }
    // A plain static has no effects, tint or trail.
    if (entity.effects != 0) countLoss(state, Loss::EffectsBits);
    if (tinted(entity)) countLoss(state, Loss::ColorTint);
    if (entity.trailEffect != 0) countLoss(state, Loss::TrailEffects);
    const PlainEntity plain = plainOf(state, entity, true);
    state.statics += 1;
    if (state.statics > state.limits.statics) refuseNumber(state, "static entity", state.statics, state.limits.statics);
    uint8_t bytes[MaxPlainBaseline];
    appendBytes(out, bytes, writePlainBaseline(StaticEntity, plain, state.target, bytes));
}

void closeFrame(ConversionState& state) {
    OpenFrame& frame = state.frame;
    if (!frame.open) return;
    OutputBytes& bytes = frame.block->bytes;
    // Written in place where nothing has come after the frame's start, else put in there.
    const bool atEnd = frame.at == bytes.size();
    OutputBytes& out = atEnd ? bytes : state.scratch;
    if (!atEnd) out.clear();
    uint8_t time[5] = {IdTime};
    storeFloat(time + 1, frame.time);
    appendBytes(out, time, sizeof time);
    if (state.source.predictionInfo()) appendPlayerState(state, out);
    appendEntities(state, out);
    if (!atEnd) bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(frame.at), out.begin(), out.end());
    frame.block->holdsFrame = true;
    frame.open = false;
}

void openFrame(ConversionState& state, float time, ConvertedBlock& block) {
    state.frame = OpenFrame{true, time, &block, block.bytes.size()};
}

}  // namespace vistrim
