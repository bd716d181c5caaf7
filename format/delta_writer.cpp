#include "format/delta_writer.h"

#include <cmath>
#include <cstring>

namespace vistrim {

namespace {

// The delta bits that bring the parts written here (format/entity_delta.cpp reads them).
enum DeltaBit : uint32_t {
    BitFrame = 0x01,
    BitOriginXY = 0x02,
    BitOriginZ = 0x04,
    BitAnglesXZ = 0x08,
    BitAngleY = 0x10,
    BitEffects = 0x20,
    BitPrediction = 0x40,
    BitModel = 0x400,
    BitSkin = 0x800,
    BitColormap = 0x1000,
    BitSolid = 0x2000,
    BitEntityFlags = 0x4000,
    BitAlpha = 0x10000,
    BitScale = 0x20000,
    BitDrawFlags = 0x80000,
    BitTag = 0x100000,
    BitLight = 0x200000,
    BitTrail = 0x400000,
    BitColorTint = 0x1000000,
    BitGlow = 0x2000000,
    BitFatness = 0x4000000,
    BitModel2 = 0x8000000,
    BitGravityDir = 0x10000000,
};

// The prediction block's flags.
constexpr uint8_t PredictMoveType = 0x08;
constexpr uint8_t PredictVelocityXY = 0x10;
constexpr uint8_t PredictVelocityZ = 0x20;

struct Encoded {
    uint8_t bytes[4];
    size_t size;
    bool operator==(const Encoded& other) const {
        return size == other.size && std::memcmp(bytes, other.bytes, size) == 0;
    }
};

Encoded coordOf(float value, const ProtocolState& protocol) {
    Encoded encoded{{}, protocol.coordSize};
    encodeCoord(value, protocol, encoded.bytes);
    return encoded;
}

int64_t nearestSteps(float degrees, const StepForm& form) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(degrees) * form.steps / form.units));
}

// An angle in the protocol's form, or as an angle16 (a short of 65536ths of a turn, a float
// where the protocol's angles are floats).
Encoded angleOf(float degrees, bool angle16, const ProtocolState& protocol) {
    Encoded encoded{{}, 0};
    if (protocol.angle == AngleForm::Float) {
        storeFloat(encoded.bytes, degrees);
        encoded.size = 4;
    } else if (angle16) {
        storeWord(encoded.bytes, static_cast<uint16_t>(nearestSteps(degrees, {false, 65536, 360, 0, 0})));
        encoded.size = 2;
    } else {
        storeAngleSteps(nearestSteps(degrees, angleSteps(protocol)), protocol, encoded.bytes);
        encoded.size = protocol.angleSize;
    }
    return encoded;
}

// Whether the protocol's own angle form holds the angle exactly.
bool heldByAngle(float degrees, const ProtocolState& protocol) {
    const Encoded encoded = angleOf(degrees, false, protocol);
    return decodeAngle(encoded.bytes, protocol) == degrees;
}

struct Writer {
    uint8_t* out;
    size_t size = 0;
    void byte(uint32_t value) { out[size++] = static_cast<uint8_t>(value); }
    void word(uint32_t value) {
        storeWord(out + size, static_cast<uint16_t>(value));
        size += 2;
    }
    void bytes(const uint8_t* data, size_t count) {
        std::memcpy(out + size, data, count);
        size += count;
    }
    void encoded(const Encoded& value) { bytes(value.bytes, value.size); }
    void number(uint32_t value, bool wide) { wide ? word(value) : byte(value); }
};

uint32_t effectsBits(uint32_t effects) {
    if (effects > 0xFFFF) return BitEffects | DeltaEffectsWide;
    return effects > 0xFF ? DeltaEffectsWide : BitEffects;
}

}  // namespace

size_t writeDelta(const EntityState& from, const EntityState& to, bool reset, const ProtocolState& protocol,
                  uint8_t* out) {
    uint32_t bits = reset ? DeltaReset : 0;
    auto differs = [&](bool changed, uint32_t bit) {
        if (changed) bits |= bit;
    };
    differs(from.frame != to.frame, BitFrame);
    differs(!(coordOf(from.origin[0], protocol) == coordOf(to.origin[0], protocol)) ||
                !(coordOf(from.origin[1], protocol) == coordOf(to.origin[1], protocol)),
            BitOriginXY);
    differs(!(coordOf(from.origin[2], protocol) == coordOf(to.origin[2], protocol)), BitOriginZ);
    // Without prediction info the angles of a delta with a prediction block are angle16s, which
    // hold what the protocol's own form cannot.
    const bool velocity = to.velocity[0] != 0 || to.velocity[1] != 0 || to.velocity[2] != 0;
    bool prediction = velocity || from.moveType != to.moveType;
    if (!protocol.predictionInfo()) {
        for (float angle : to.angles) prediction = prediction || !heldByAngle(angle, protocol);
    }
    const bool angle16 = prediction && !protocol.predictionInfo();
    differs(!(angleOf(from.angles[0], angle16, protocol) == angleOf(to.angles[0], angle16, protocol)) ||
                !(angleOf(from.angles[2], angle16, protocol) == angleOf(to.angles[2], angle16, protocol)),
            BitAnglesXZ);
    differs(!(angleOf(from.angles[1], angle16, protocol) == angleOf(to.angles[1], angle16, protocol)), BitAngleY);
    if (from.effects != to.effects) bits |= effectsBits(to.effects);
    differs(prediction, BitPrediction);
    differs(from.model != to.model, BitModel);
    differs(from.skin != to.skin, BitSkin);
    differs(from.colormap != to.colormap, BitColormap);
    differs(to.solidLength != 0 && (from.solidLength != to.solidLength ||
                                    std::memcmp(from.solid, to.solid, to.solidLength) != 0),
            BitSolid);
    differs(from.entityFlags != to.entityFlags, BitEntityFlags);
    differs(from.alpha != to.alpha, BitAlpha);
    differs(from.scale != to.scale, BitScale);
    differs(from.drawFlags != to.drawFlags || from.absoluteLight != to.absoluteLight, BitDrawFlags);
    differs(from.tagEntity != to.tagEntity || from.tagIndex != to.tagIndex, BitTag);
    differs(std::memcmp(from.light, to.light, sizeof to.light) != 0 || from.lightStyle != to.lightStyle ||
                from.lightFlags != to.lightFlags,
            BitLight);
    differs(from.trailEffect != to.trailEffect || from.hasEmitEffect != to.hasEmitEffect ||
                from.emitEffect != to.emitEffect,
            BitTrail);
    differs(std::memcmp(from.colorTint, to.colorTint, 3) != 0, BitColorTint);
    differs(std::memcmp(from.glow, to.glow, 5) != 0, BitGlow);
    differs(from.fatness != to.fatness, BitFatness);
    differs(from.model2 != to.model2, BitModel2);
    differs(std::memcmp(from.gravityDir, to.gravityDir, 2) != 0, BitGravityDir);
    const bool wide = ((bits & BitFrame) && to.frame > 0xFF) || ((bits & BitModel) && to.model > 0xFF) ||
                      ((bits & BitSkin) && to.skin > 0xFF) || ((bits & BitModel2) && to.model2 > 0xFF);
    if (wide) bits |= DeltaWideNumbers;
    if (bits > 0xFF) bits |= DeltaMoreFlags1;
    if (bits > 0xFFFF) bits |= DeltaMoreFlags2;
    if (bits > 0xFFFFFF) bits |= DeltaMoreFlags3;

    Writer writer{out};
    writer.byte(bits);
    if (bits & DeltaMoreFlags1) writer.byte(bits >> 8);
    if (bits & DeltaMoreFlags2) writer.byte(bits >> 16);
    if (bits & DeltaMoreFlags3) writer.byte(bits >> 24);
    if (bits & BitFrame) writer.number(to.frame, wide);
    if (bits & BitOriginXY) {
        writer.encoded(coordOf(to.origin[0], protocol));
        writer.encoded(coordOf(to.origin[1], protocol));
    }
    if (bits & BitOriginZ) writer.encoded(coordOf(to.origin[2], protocol));
    if (bits & BitAnglesXZ) {
        writer.encoded(angleOf(to.angles[0], angle16, protocol));
        writer.encoded(angleOf(to.angles[2], angle16, protocol));
    }
    if (bits & BitAngleY) writer.encoded(angleOf(to.angles[1], angle16, protocol));
    if (bits & (BitEffects | DeltaEffectsWide)) {
        uint8_t effects[4];
        storeLong(effects, to.effects);
        writer.bytes(effects, (bits & BitEffects) == 0 ? 2 : ((bits & DeltaEffectsWide) != 0 ? 4 : 1));
    }
    if (bits & BitPrediction) {
        uint8_t flags = 0;
        if (from.moveType != to.moveType) flags |= PredictMoveType;
        if (to.velocity[0] != 0 || to.velocity[1] != 0) flags |= PredictVelocityXY;
        if (to.velocity[2] != 0) flags |= PredictVelocityZ;
        writer.byte(flags);
        if (flags & PredictMoveType) writer.byte(to.moveType);
        if (flags & PredictVelocityXY) {
            writer.word(static_cast<uint16_t>(to.velocity[0]));
            writer.word(static_cast<uint16_t>(to.velocity[1]));
        }
        if (flags & PredictVelocityZ) writer.word(static_cast<uint16_t>(to.velocity[2]));
    }
    if (bits & BitModel) writer.number(to.model, wide);
    if (bits & BitSkin) writer.number(to.skin, wide);
    if (bits & BitColormap) writer.byte(to.colormap);
    if (bits & BitSolid) writer.bytes(to.solid, to.solidLength);
    if (bits & BitEntityFlags) writer.byte(to.entityFlags);
    if (bits & BitAlpha) writer.byte(static_cast<uint8_t>(to.alpha - 1));
    if (bits & BitScale) writer.byte(to.scale);
    if (bits & BitDrawFlags) {
        writer.byte(to.drawFlags);
        if ((to.drawFlags & 7) == 7) writer.byte(to.absoluteLight);
    }
    if (bits & BitTag) {
        if (to.tagEntity < 0x8000) {
            writer.word(to.tagEntity);
        } else {
            writer.word(0x8000 | (to.tagEntity >> 8));
            writer.byte(to.tagEntity & 0xFF);
        }
        writer.byte(to.tagIndex);
    }
    if (bits & BitLight) {
        for (uint16_t value : to.light) writer.word(value);
        writer.byte(to.lightStyle);
        writer.byte(to.lightFlags);
    }
    if (bits & BitTrail) {
        writer.word(to.trailEffect | (to.hasEmitEffect ? 0x8000 : 0));
        if (to.hasEmitEffect) writer.word(to.emitEffect);
    }
    if (bits & BitColorTint) writer.bytes(to.colorTint, 3);
    if (bits & BitGlow) writer.bytes(to.glow, 5);
    if (bits & BitFatness) writer.byte(to.fatness);
    if (bits & BitModel2) writer.number(to.model2, wide);
    if (bits & BitGravityDir) writer.bytes(to.gravityDir, 2);
    return writer.size;
}

size_t writeUpdateEntitiesHead(float time, uint16_t ack, const ProtocolState& protocol, uint8_t* out) {
    Writer writer{out};
    writer.byte(IdUpdateEntities);
    if (protocol.predictionInfo()) writer.word(ack);
    storeFloat(out + writer.size, time);
    writer.size += 4;
    return writer.size;
}

size_t writeEntryNumber(uint32_t entity, bool removal, uint8_t* out) {
    Writer writer{out};
    const uint32_t removed = removal ? 0x8000 : 0;
    if (entity < 0x4000) {
        writer.word(removed | entity);
    } else {
        writer.word(removed | 0x4000 | (entity & 0x3FFF));
        writer.byte(entity >> 14);
    }
    return writer.size;
}

}  // namespace vistrim
