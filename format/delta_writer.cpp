#include "format/delta_writer.h"

#include <cmath>
#include <cstring>

#include "common/floats.h"
#include "format/delta_encoder.h"

namespace vistrim {

namespace {

using D = DeltaPart;
using P = PredictionPart;

// A coordinate or an angle in the steps of its form: the float's bits in the float forms.
int64_t stepsOf(float value, const StepForm& form) {
    if (form.isFloat) return floatBits(value);
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(value) * form.steps / form.units));
}

// Whether the protocol's own angle form holds the angle exactly; where it does not, an angle16
// beside a prediction block does.
bool heldByAngle(float degrees, const ProtocolState& protocol) {
    uint8_t bytes[4];
    storeAngleSteps(stepsOf(degrees, angleSteps(protocol)), protocol, bytes);
    return decodeAngle(bytes, protocol) == degrees;
}

template <size_t N>
void setBytes(DeltaValues& values, DeltaPart part, const uint8_t (&bytes)[N]) {
    for (size_t i = 0; i < N; ++i) values.set(part, static_cast<int>(i), bytes[i]);
}

}  // namespace

size_t writeDelta(const EntityState& from, const EntityState& to, bool reset, const ProtocolState& protocol,
                  uint8_t* out) {
    DeltaValues values;
    values.reset = reset;
    // The prediction block first: beside it, without prediction info, the angles are angle16s.
    if (to.velocity[0] != 0 || to.velocity[1] != 0) {
        values.set(P::VelocityXY, 0, to.velocity[0]);
        values.set(P::VelocityXY, 1, to.velocity[1]);
    }
    if (to.velocity[2] != 0) values.set(P::VelocityZ, 0, to.velocity[2]);
    if (from.moveType != to.moveType) values.set(P::MoveType, 0, to.moveType);
    if (!protocol.predictionInfo() && !values.hasPrediction()) {
        for (float angle : to.angles) values.emptyPrediction = values.emptyPrediction || !heldByAngle(angle, protocol);
    }
    const StepForm coord = coordSteps(protocol);
    const StepForm angle = deltaValuesAngles16(values, protocol) ? angle16Steps(protocol) : angleSteps(protocol);
    auto differs = [](float a, float b, const StepForm& form) { return stepsOf(a, form) != stepsOf(b, form); };

    if (from.frame != to.frame) values.set(D::Frame, 0, to.frame);
    if (differs(from.origin[0], to.origin[0], coord) || differs(from.origin[1], to.origin[1], coord)) {
        values.set(D::OriginXY, 0, stepsOf(to.origin[0], coord));
        values.set(D::OriginXY, 1, stepsOf(to.origin[1], coord));
    }
    if (differs(from.origin[2], to.origin[2], coord)) values.set(D::OriginZ, 0, stepsOf(to.origin[2], coord));
    if (differs(from.angles[0], to.angles[0], angle) || differs(from.angles[2], to.angles[2], angle)) {
        values.set(D::AnglesXZ, 0, stepsOf(to.angles[0], angle));
        values.set(D::AnglesXZ, 1, stepsOf(to.angles[2], angle));
    }
    if (differs(from.angles[1], to.angles[1], angle)) values.set(D::AngleY, 0, stepsOf(to.angles[1], angle));
    if (from.effects != to.effects) values.set(D::Effects, 0, to.effects);
    if (from.model != to.model) values.set(D::Model, 0, to.model);
    if (from.skin != to.skin) values.set(D::Skin, 0, to.skin);
    if (from.colormap != to.colormap) values.set(D::Colormap, 0, to.colormap);
    if (to.solidLength != 0 &&
        (from.solidLength != to.solidLength || std::memcmp(from.solid, to.solid, to.solidLength) != 0)) {
        if ((protocol.extensions2 & ExtensionSolidEncoding) == 0) {
            values.set(D::Solid, 0, loadWord(to.solid));
        } else {
            values.set(D::Solid, 0, to.solid[0]);
            if (to.solidLength == 3) values.set(D::Solid, 1, loadWord(to.solid + 1));
            if (to.solidLength == 5) values.set(D::Solid, 1, loadLong(to.solid + 1));
        }
    }
    if (from.entityFlags != to.entityFlags) values.set(D::EntityFlags, 0, to.entityFlags);
    // The wire holds the alpha less one.
    if (from.alpha != to.alpha) values.set(D::Alpha, 0, static_cast<uint8_t>(to.alpha - 1));
    if (from.scale != to.scale) values.set(D::Scale, 0, to.scale);
    if (from.drawFlags != to.drawFlags || from.absoluteLight != to.absoluteLight) {
        values.set(D::DrawFlags, 0, to.drawFlags);
        if ((to.drawFlags & 7) == 7) values.set(D::DrawFlags, 1, to.absoluteLight);
    }
    if (from.tagEntity != to.tagEntity || from.tagIndex != to.tagIndex) {
        values.set(D::Tag, 0, to.tagEntity);
        values.set(D::Tag, 1, to.tagIndex);
    }
    if (std::memcmp(from.light, to.light, sizeof to.light) != 0 || from.lightStyle != to.lightStyle ||
        from.lightFlags != to.lightFlags) {
        for (int i = 0; i < 4; ++i) values.set(D::Light, i, to.light[i]);
        values.set(D::Light, 4, to.lightStyle);
        values.set(D::Light, 5, to.lightFlags);
    }
    if (from.trailEffect != to.trailEffect || from.hasEmitEffect != to.hasEmitEffect ||
        from.emitEffect != to.emitEffect) {
        values.set(D::Trail, 0, to.trailEffect);
        if (to.hasEmitEffect) values.set(D::Trail, 1, to.emitEffect);
    }
    if (std::memcmp(from.colorTint, to.colorTint, 3) != 0) setBytes(values, D::ColorTint, to.colorTint);
    if (std::memcmp(from.glow, to.glow, 5) != 0) setBytes(values, D::Glow, to.glow);
    if (from.fatness != to.fatness) values.set(D::Fatness, 0, to.fatness);
    if (from.model2 != to.model2) values.set(D::Model2, 0, to.model2);
    if (std::memcmp(from.gravityDir, to.gravityDir, 2) != 0) setBytes(values, D::GravityDir, to.gravityDir);
    // Every value came from a delta of the same protocol, so every one has its form.
    return encodeEntityDelta(values, protocol, out, MaxWrittenDelta).size;
}

size_t writeUpdateEntitiesHead(float time, uint16_t ack, const ProtocolState& protocol, uint8_t* out) {
    size_t size = 0;
    out[size++] = IdUpdateEntities;
    if (protocol.predictionInfo()) {
        storeWord(out + size, ack);
        size += 2;
    }
    storeFloat(out + size, time);
    return size + 4;
}

}  // namespace vistrim
