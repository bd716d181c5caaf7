#include "format/entity_state.h"

#include <cstring>

namespace vistrim {

void applyDelta(const EntityDelta& delta, EntityState& state) {
    using D = DeltaPart;
    using P = PredictionPart;
    if (delta.has(D::Frame)) state.frame = static_cast<uint16_t>(delta.number(D::Frame));
    if (delta.has(D::OriginXY)) {
        state.origin[0] = delta.origin(0);
        state.origin[1] = delta.origin(1);
    }
    if (delta.has(D::OriginZ)) state.origin[2] = delta.origin(2);
    if (delta.has(D::AnglesXZ)) {
        state.angles[0] = delta.angle(0);
        state.angles[2] = delta.angle(2);
    }
    if (delta.has(D::AngleY)) state.angles[1] = delta.angle(1);
    if (delta.has(D::Effects)) state.effects = delta.number(D::Effects);
    // Every delta brings the entity's velocity anew: none without a prediction block.
    state.velocity[0] = state.velocity[1] = state.velocity[2] = 0;
    if (delta.has(P::MoveType)) state.moveType = static_cast<uint8_t>(delta.predictionNumber(P::MoveType));
    if (delta.has(P::VelocityXY)) {
        state.velocity[0] = static_cast<int16_t>(delta.predictionNumber(P::VelocityXY, 0));
        state.velocity[1] = static_cast<int16_t>(delta.predictionNumber(P::VelocityXY, 1));
    }
    if (delta.has(P::VelocityZ)) state.velocity[2] = static_cast<int16_t>(delta.predictionNumber(P::VelocityZ));
    if (delta.has(D::Model)) state.model = static_cast<uint16_t>(delta.number(D::Model));
    if (delta.has(D::Skin)) state.skin = static_cast<uint16_t>(delta.number(D::Skin));
    if (delta.has(D::Colormap)) state.colormap = static_cast<uint8_t>(delta.number(D::Colormap));
    if (delta.has(D::Solid)) {
        state.solidLength = static_cast<uint8_t>(delta.partLength(D::Solid));
        std::memcpy(state.solid, delta.partBytes(D::Solid), state.solidLength);
    }
    if (delta.has(D::EntityFlags)) state.entityFlags = static_cast<uint8_t>(delta.number(D::EntityFlags));
    // The wire holds the alpha less one, so that the default opacity 0 costs nothing.
    if (delta.has(D::Alpha)) state.alpha = static_cast<uint8_t>(delta.number(D::Alpha) + 1);
    if (delta.has(D::Scale)) state.scale = static_cast<uint8_t>(delta.number(D::Scale));
    if (delta.has(D::DrawFlags)) {
        const uint8_t* bytes = delta.partBytes(D::DrawFlags);
        state.drawFlags = bytes[0];
        state.absoluteLight = delta.partLength(D::DrawFlags) > 1 ? bytes[1] : 0;
    }
    if (delta.has(D::Tag)) {
        const uint8_t* bytes = delta.partBytes(D::Tag);
        state.tagEntity = extEntityAt(bytes);
        state.tagIndex = bytes[delta.partLength(D::Tag) - 1];
    }
    if (delta.has(D::Light)) {
        const uint8_t* bytes = delta.partBytes(D::Light);
        for (int i = 0; i < 4; ++i) state.light[i] = loadWord(bytes + 2 * i);
        state.lightStyle = bytes[8];
        state.lightFlags = bytes[9];
    }
    if (delta.has(D::Trail)) {
        const uint8_t* bytes = delta.partBytes(D::Trail);
        state.trailEffect = loadWord(bytes) & 0x7FFF;
        state.hasEmitEffect = delta.partLength(D::Trail) > 2;
        state.emitEffect = state.hasEmitEffect ? loadWord(bytes + 2) : 0;
    }
    if (delta.has(D::ColorTint)) std::memcpy(state.colorTint, delta.partBytes(D::ColorTint), 3);
    if (delta.has(D::Glow)) std::memcpy(state.glow, delta.partBytes(D::Glow), 5);
    if (delta.has(D::Fatness)) state.fatness = static_cast<uint8_t>(delta.number(D::Fatness));
    if (delta.has(D::Model2)) state.model2 = static_cast<uint16_t>(delta.number(D::Model2));
    if (delta.has(D::GravityDir)) std::memcpy(state.gravityDir, delta.partBytes(D::GravityDir), 2);
}

void startLevel(EntityModel& model) {
    model.slots.clear();
    model.presentSlots.clear();
    model.far.clear();
    model.frameTime = 0.0f;
    model.ack = 0;
    model.inFrame = false;
    model.removedAll = false;
    model.presenceChanged = true;
    model.changed.clear();
}

EntitySlot& slotOf(EntityModel& model, uint32_t entity) {
    if (entity >= EntityModel::DirectLimit) return model.far[entity];
    if (entity >= model.slots.size()) {
        model.slots.resize(entity + 1);
        model.presentSlots.resize(entity / 64 + 1);
    }
    return model.slots[entity];
}

const EntitySlot* findSlot(const EntityModel& model, uint32_t entity) {
    if (entity < model.slots.size()) return &model.slots[entity];
    const auto found = model.far.find(entity);
    return found != model.far.end() ? &found->second : nullptr;
}

EntitySlot* findSlot(EntityModel& model, uint32_t entity) {
    return const_cast<EntitySlot*>(findSlot(static_cast<const EntityModel&>(model), entity));
}

namespace {

// A plain baseline: the fields its layout carries, over the null state.
EntityState plainState(const Message& message) {
    EntityState state;
    state.model = static_cast<uint16_t>(message.integer(Field::ModelIndex));
    state.frame = static_cast<uint16_t>(message.integer(Field::Frame));
    state.colormap = static_cast<uint8_t>(message.integer(Field::Colormap));
    state.skin = static_cast<uint16_t>(message.integer(Field::Skin));
    state.origin[0] = message.real(Field::OriginX);
    state.origin[1] = message.real(Field::OriginY);
    state.origin[2] = message.real(Field::OriginZ);
    state.angles[0] = message.real(Field::AngleX);
    state.angles[1] = message.real(Field::AngleY);
    state.angles[2] = message.real(Field::AngleZ);
    if (message.has(Field::Alpha)) state.alpha = static_cast<uint8_t>(message.integer(Field::Alpha));
    if (message.has(Field::Scale)) state.scale = static_cast<uint8_t>(message.integer(Field::Scale));
    return state;
}

EntityState deltaState(const Message& message) {
    EntityState state;
    applyDelta(deltaOf(message), state);
    return state;
}

void forgetAll(EntityModel& model) {
    for (EntitySlot& slot : model.slots) slot.present = false;
    for (uint64_t& word : model.presentSlots) word = 0;
    for (auto& entry : model.far) entry.second.present = false;
}

void markPresent(EntityModel& model, uint32_t entity, bool present) {
    if (entity >= model.slots.size()) return;
    const uint64_t bit = uint64_t{1} << (entity % 64);
    uint64_t& word = model.presentSlots[entity / 64];
    word = present ? (word | bit) : (word & ~bit);
}

void applyEntry(EntityModel& model, const DeltaEntry& entry) {
    switch (entry.kind) {
        case DeltaEntry::Kind::RemoveAll:
            forgetAll(model);
            model.removedAll = true;
            model.presenceChanged = true;
            return;
        case DeltaEntry::Kind::Remove:
            if (EntitySlot* slot = findSlot(model, entry.entity); slot != nullptr && slot->present) {
                slot->present = false;
                model.presenceChanged = true;
            }
            markPresent(model, entry.entity, false);
            return;
        case DeltaEntry::Kind::Update: {
            EntitySlot& slot = slotOf(model, entry.entity);
            // A reset starts from the baseline, and so does an entity not known (since its
            // removal, or since the level began), which the writers always send with a reset.
            if ((entry.delta.flags & DeltaReset) != 0 || !slot.present) slot.state = slot.baseline;
            applyDelta(entry.delta, slot.state);
            model.presenceChanged = model.presenceChanged || !slot.present;
            slot.present = true;
            slot.revision += 1;
            markPresent(model, entry.entity, true);
            if (model.noteChanges) model.changed.push_back(entry.entity);
            return;
        }
    }
}

}  // namespace

bool startsFrame(const EntityModel& model, float time) { return !model.inFrame || time != model.frameTime; }

bool startsFrame(const EntityModel& model, const Message& message) {
    return startsFrame(model, message.real(Field::Time));
}

DecodeStatus applyUpdateEntities(EntityModel& model, const uint8_t* at, const uint8_t* end,
                                 const ProtocolState& protocol, uint32_t& size) {
    // The id, the acknowledgement with prediction info, the time.
    const size_t head = protocol.predictionInfo() ? 7 : 5;
    if (static_cast<size_t>(end - at) < head) return DecodeStatus::Damaged;
    if (protocol.predictionInfo()) model.ack = loadWord(at + 1);
    model.frameTime = loadFloat(at + head - 4);
    model.inFrame = true;
    const uint8_t* next = at + head;
    DeltaEntry& entry = model.entry;
    for (;;) {
        if (end - next < 2) return DecodeStatus::Damaged;
        const uint32_t word = loadWord(next);
        next += 2;
        if (word == 0) break;
        entry.entity = word & 0x3FFF;
        if ((word & 0x4000) != 0) {
            if (next >= end) return DecodeStatus::Damaged;
            entry.entity |= static_cast<uint32_t>(*next++) << 14;
        }
        if ((word & 0x8000) != 0) {
            // As the entry cursor reads it: number 0 in either form.
            entry.kind = entry.entity == 0 ? DeltaEntry::Kind::RemoveAll : DeltaEntry::Kind::Remove;
        } else {
            entry.kind = DeltaEntry::Kind::Update;
            const DecodeStatus status = decodeEntityDelta(next, end, protocol, entry.delta);
            if (status != DecodeStatus::Ok) return status;
            next += entry.delta.size;
        }
        applyEntry(model, entry);
    }
    size = static_cast<uint32_t>(next - at);
    return DecodeStatus::Ok;
}

bool applyEntityMessage(EntityModel& model, const Message& message) {
    switch (message.id) {
        case IdSpawnBaseline3:
            slotOf(model, static_cast<uint32_t>(message.integer(Field::Entity))).baseline = deltaState(message);
            return false;
        case IdSpawnBaseline:
        case IdSpawnBaseline2:
            slotOf(model, static_cast<uint32_t>(message.integer(Field::Entity))).baseline = plainState(message);
            return false;
        case IdUpdateEntities: {
            const float time = message.real(Field::Time);
            const bool starts = startsFrame(model, message);
            model.inFrame = true;
            model.frameTime = time;
            if (message.has(Field::Ack)) model.ack = static_cast<uint16_t>(message.integer(Field::Ack));
            DeltaEntry entry;
            for (DeltaEntryCursor entries = deltaEntries(message); entries.advance(entry);) applyEntry(model, entry);
            return starts;
        }
        default: return false;
    }
}

}  // namespace vistrim
