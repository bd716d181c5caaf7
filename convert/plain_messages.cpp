#include "convert/plain_messages.h"

#include "format/plain_update.h"

namespace vistrim {

namespace {

constexpr uint32_t ClientDataFieldless = ClientDataStateB10 | ClientDataStateB11;

bool isFlagField(const FieldSpec& fieldSpec) {
    switch (fieldSpec.rule) {
        case FlagRule::SetsFlags:
        case FlagRule::ShiftIn8:
        case FlagRule::ShiftIn16:
        case FlagRule::ShiftIn24: return true;
        default: return false;
    }
}

void writeEncoded(ConversionState& state, uint8_t id, const ProtocolState& protocol, const FieldValues& values,
                  uint32_t fieldlessFlags, OutputBytes& out) {
    if (state.encoded.empty()) state.encoded.resize(MessageRoom);
    uint8_t* scratch = state.encoded.data();
    const EncodeResult result = encodeMessage(id, protocol, values, fieldlessFlags, scratch, MessageRoom);
    if (result.status != EncodeStatus::Ok) {
        refuse(state, "a message of id " + std::to_string(id) + " that protocol " +
                          std::to_string(state.targetProtocol) + " cannot hold");
    }
    appendBytes(out, scratch, result.size);
}

// The entity, its channel and the sound number of a sound, from either of the entity's forms.
struct SoundSource {
    uint32_t entity = 0;
    uint32_t channel = 0;
};
SoundSource soundSourceOf(const Message& message) {
    if (message.has(Field::ChannelEntity)) {
        const uint32_t word = static_cast<uint32_t>(message.integer(Field::ChannelEntity));
        return {word >> 3, word & 7};
    }
    return {static_cast<uint32_t>(message.integer(Field::Entity)), static_cast<uint32_t>(message.integer(Field::Channel))};
}

void setOrigin(ConversionState& state, const Message& message, FieldValues& values) {
    values.setNumber(Field::OriginX, targetCoordSteps(state, message.real(Field::OriginX)));
    values.setNumber(Field::OriginY, targetCoordSteps(state, message.real(Field::OriginY)));
    values.setNumber(Field::OriginZ, targetCoordSteps(state, message.real(Field::OriginZ)));
}

}  // namespace

void appendMessage(OutputBytes& out, const Message& message) { appendBytes(out, message.bytes, message.size); }

void readFields(ConversionState& state, const Message& message, const MessageLayout& target, FieldValues& values) {
    values.clear();
    const MessageLayout& layout = *message.layout;
    const uint8_t* end = message.bytes + message.size;
    for (int i = 0; i < layout.fieldCount; ++i) {
        if (!message.carries(i)) continue;
        const FieldSpec& fieldSpec = layout.fields[i];
        if (isFlagField(fieldSpec) || !layoutHas(target, fieldSpec.field)) continue;
        const uint8_t* at = message.bytes + message.offsetAt(i);
        switch (fieldSpec.encoding) {
            case Encoding::Coord:
                values.setNumber(fieldSpec.field, targetCoordSteps(state, decodeCoord(at, message.protocol)));
                break;
            case Encoding::Angle:
                values.setNumber(fieldSpec.field, targetAngleSteps(state, decodeAngle(at, message.protocol)));
                break;
            case Encoding::Angle16:
                values.setNumber(fieldSpec.field, targetAngleSteps(state, decodeAngle16(at, message.protocol)));
                break;
            case Encoding::Float: values.setNumber(fieldSpec.field, loadLong(at)); break;
            case Encoding::String:
                values.setBytes(fieldSpec.field, at, static_cast<uint32_t>(fieldSize(fieldSpec, at, end, message.protocol) - 1));
                break;
            case Encoding::NameList:
            case Encoding::ZeroRun:
            case Encoding::Raw:
            case Encoding::CountedBytes:
                values.setBytes(fieldSpec.field, at, static_cast<uint32_t>(fieldSize(fieldSpec, at, end, message.protocol)));
                break;
            case Encoding::ExtensionPairs:
            case Encoding::EntityDelta:
            case Encoding::DeltaEntries: break;
            default: values.setNumber(fieldSpec.field, integerAt(at, fieldSpec.encoding, message.protocol)); break;
        }
    }
    if (values.has(Field::Entity)) checkEntity(state, static_cast<uint32_t>(values.numberOf(Field::Entity)));
    if (values.has(Field::SoundNumber)) checkSound(state, static_cast<uint32_t>(values.numberOf(Field::SoundNumber)));
}

void writeFields(ConversionState& state, uint8_t id, const FieldValues& values, uint32_t fieldlessFlags,
                 OutputBytes& out) {
    writeEncoded(state, id, state.target, values, fieldlessFlags, out);
}

void rewriteMessage(ConversionState& state, const Message& message, OutputBytes& out) {
    FieldValues values;
    readFields(state, message, *layoutFor(state.target, message.id), values);
    writeFields(state, message.id, values, 0, out);
}

void convertEntityUpdate(ConversionState& state, const Message& message, OutputBytes& out) {
    FieldValues values;
    readFields(state, message, *layoutFor(state.target, message.id), values);
    const uint32_t entity = static_cast<uint32_t>(message.integer(Field::Entity));
    if (message.has(Field::ModelIndex)) checkModel(state, message.combined(Field::ModelIndex, Field::ModelIndex2));
    if (state.target.protocol == 15 && message.protocol.protocol != 15) {
        // What protocol 15 has no field for; an invisible entity stays out of the frame.
        uint32_t alpha = entity < state.baselineAlpha.size() ? state.baselineAlpha[entity] : 0;
        if (message.has(Field::Alpha)) alpha = static_cast<uint32_t>(message.integer(Field::Alpha));
        if (alpha == 1) return;
        if (alpha != 0) countLoss(state, Loss::Alpha);
        if (message.has(Field::Scale) && message.integer(Field::Scale) != 16) countLoss(state, Loss::Scale);
        if (message.has(Field::LerpFinish)) countLoss(state, Loss::LerpTimes);
        if (message.integer(Field::Frame2) != 0) countLoss(state, Loss::Frames);
    }
    writeFields(state, message.id, values, message.flags & EntityUpdateNew, out);
}

void convertClientData(ConversionState& state, const Message& message, OutputBytes& out) {
    FieldValues values;
    readFields(state, message, *layoutFor(state.target, IdClientData), values);
    if (message.has(Field::WeaponModel)) checkModel(state, message.combined(Field::WeaponModel, Field::WeaponModel2));
    if (state.target.protocol == 15) {
        // A counter above 255 shows as the most that its byte holds.
        const Field highs[][2] = {{Field::ArmorValue, Field::ArmorValue2},   {Field::CurrentAmmo, Field::CurrentAmmo2},
                                  {Field::AmmoShells, Field::AmmoShells2},   {Field::AmmoNails, Field::AmmoNails2},
                                  {Field::AmmoRockets, Field::AmmoRockets2}, {Field::AmmoCells, Field::AmmoCells2},
                                  {Field::WeaponFrame, Field::WeaponFrame2}};
        for (const auto& [low, high] : highs) {
            if (message.integer(high) == 0) continue;
            values.setNumber(low, 0xFF);
            countLoss(state, Loss::ClampedValues);
        }
        if (message.has(Field::WeaponAlpha)) countLoss(state, Loss::Alpha);
    }
    writeFields(state, IdClientData, values, message.flags & ClientDataFieldless, out);
}

PlainEntity plainEntityOf(ConversionState& state, const Message& message) {
    PlainEntity entity;
    const uint32_t model = static_cast<uint32_t>(message.integer(Field::ModelIndex));
    checkModel(state, model);
    entity.model = static_cast<uint16_t>(model);
    entity.frame = static_cast<uint16_t>(message.integer(Field::Frame));
    entity.colormap = static_cast<uint8_t>(message.integer(Field::Colormap));
    entity.skin = static_cast<uint8_t>(message.integer(Field::Skin));
    const Field origins[3] = {Field::OriginX, Field::OriginY, Field::OriginZ};
    const Field angles[3] = {Field::AngleX, Field::AngleY, Field::AngleZ};
    for (int axis = 0; axis < 3; ++axis) {
        entity.origin[axis] = targetCoord(state, message.real(origins[axis]));
        entity.angles[axis] = targetAngle(state, message.real(angles[axis]));
    }
    if (message.has(Field::Alpha)) entity.alpha = static_cast<uint8_t>(message.integer(Field::Alpha));
    if (message.has(Field::Scale) && message.integer(Field::Scale) != 0) {
        entity.scale = static_cast<uint8_t>(message.integer(Field::Scale));
    }
    if (state.target.protocol == 15) {
        if (entity.frame > 0xFF) {
            entity.frame = 0;
            countLoss(state, Loss::Frames);
        }
        if (entity.alpha > 1) countLoss(state, Loss::Alpha);
        if (entity.scale != 16) countLoss(state, Loss::Scale);
    }
    return entity;
}

void convertBaseline(ConversionState& state, const Message& message, OutputBytes& out) {
    const uint32_t number = static_cast<uint32_t>(message.integer(Field::Entity));
    checkEntity(state, number);
    PlainEntity entity = plainEntityOf(state, message);
    if (state.target.protocol == 15) {
        if (number >= state.baselineAlpha.size()) state.baselineAlpha.resize(number + 1);
        state.baselineAlpha[number] = entity.alpha;
        entity.alpha = 0;
        entity.scale = 16;
    }
    uint8_t bytes[MaxPlainBaseline];
    appendBytes(out, bytes, writePlainBaseline(static_cast<int32_t>(number), entity, state.target, bytes));
}

void convertStatic(ConversionState& state, const Message& message, OutputBytes& out) {
    // Protocol 15 holds neither an invisible static nor a frame above 255 for it.
    if (state.target.protocol == 15 && (message.integer(Field::Alpha) == 1 || message.integer(Field::Frame) > 0xFF)) {
        countLoss(state, Loss::Statics);
        return;
    }
    PlainEntity entity = plainEntityOf(state, message);
    if (state.target.protocol == 15) {
        entity.alpha = 0;
        entity.scale = 16;
    }
    state.statics += 1;
    if (state.statics > state.limits.statics) {
        refuseNumber(state, "static entity", state.statics, state.limits.statics);
    }
    uint8_t bytes[MaxPlainBaseline];
    appendBytes(out, bytes, writePlainBaseline(StaticEntity, entity, state.target, bytes));
}

void convertSound(ConversionState& state, const Message& message, OutputBytes& out) {
    FieldValues values;
    values.clear();
    if (message.has(Field::Volume)) values.setNumber(Field::Volume, message.integer(Field::Volume));
    if (message.has(Field::Attenuation)) values.setNumber(Field::Attenuation, message.integer(Field::Attenuation));
    const SoundSource source = soundSourceOf(message);
    checkEntity(state, source.entity);
    if (source.entity < 8192 && source.channel < 8) {
        values.setNumber(Field::ChannelEntity, (source.entity << 3) | source.channel);
    } else if (state.target.protocol == 15) {
        refuse(state, "sound of entity " + std::to_string(source.entity) + " on channel " +
                          std::to_string(source.channel) + ": protocol 15 holds entities up to 8191 on channels 0 to 7");
    } else {
        values.setNumber(Field::Entity, source.entity);
        values.setNumber(Field::Channel, source.channel);
    }
    const uint32_t sound = static_cast<uint32_t>(message.integer(Field::SoundNumber));
    checkSound(state, sound);
    values.setNumber(Field::SoundNumber, sound);
    setOrigin(state, message, values);
    writeFields(state, IdSound, values, 0, out);
}

void convertTempEntity(ConversionState& state, const Message& message, OutputBytes& out) {
    const int64_t kind = message.integer(Field::Kind);
    if (kind > 13) {
        countLoss(state, Loss::Precipitation);
        return;
    }
    // Protocol 15 holds kinds 12 and 13 as bytes that are the fields of the later protocols with
    // 2-byte coordinates: the same message.
    ProtocolState form = state.target;
    if (form.protocol == 15) form.protocol = 666;
    FieldValues values;
    readFields(state, message, *layoutFor(form, IdTempEntity), values);
    writeEncoded(state, IdTempEntity, form, values, 0, out);
}

void convertLocalSound(ConversionState& state, const Message& message, OutputBytes& out) {
    // A sound of the view entity heard everywhere at full volume.
    FieldValues values;
    values.clear();
    const uint32_t sound = static_cast<uint32_t>(message.integer(Field::SoundNumber));
    checkSound(state, sound);
    values.setNumber(Field::Attenuation, 0);
    values.setNumber(Field::ChannelEntity, static_cast<uint32_t>(state.viewEntity & 0x1FFF) << 3);
    values.setNumber(Field::SoundNumber, sound);
    values.setNumber(Field::OriginX, 0);
    values.setNumber(Field::OriginY, 0);
    values.setNumber(Field::OriginZ, 0);
    writeFields(state, IdSound, values, 0, out);
}

void convertStaticSound(ConversionState& state, const Message& message, OutputBytes& out) {
    const uint32_t sound = static_cast<uint32_t>(message.integer(Field::SoundNumber));
    checkSound(state, sound);
    const uint8_t id = sound <= 0xFF ? IdSpawnStaticSound : IdSpawnStaticSound2;
    FieldValues values;
    readFields(state, message, *layoutFor(state.target, id), values);
    writeFields(state, id, values, 0, out);
}

}  // namespace vistrim
