#include "demo/bleeding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/random.h"
#include "demo/pass_state.h"
#include "demo/stats_patch.h"

namespace vistrim {

namespace {

constexpr uint32_t ItemPowerUp2 = 0x100000;
constexpr uint16_t ArmorColor = 3;
constexpr uint16_t BloodColor = 73;
constexpr uint16_t PoweredBloodColor = 145;
constexpr uint16_t MaxParticleCount = 255;
// Blood comes out a little above the origin, at the body's middle.
constexpr long double BodyHeight = 20.0L;
constexpr float BloodFallSpeed = -4.0f;

// The counters wrap around in 16 bits.
int16_t wrap16(int32_t value) { return static_cast<int16_t>(value); }

// A map position as a particle holds it: whole units; one too far to be on a map is 0. The
// nearest whole number of a small negative position is 0, without the sign that rounding
// leaves on it, which the float form of a coordinate would carry.
float particlePosition(long double position) {
    long double whole = std::nearbyint(position);
    if (!(std::fabs(whole) < 1e9L) || whole == 0.0L) return 0.0f;
    return static_cast<float>(whole);
}

}  // namespace

void bleedAtClientData(Pass& pass, const Message& message) {
    BleedState& bleed = pass.state.bleed;
    bleed.playerHealth = static_cast<int16_t>(message.integer(Field::Health));
    bleed.powerUp2Active = (static_cast<uint32_t>(message.integer(Field::Items)) & ItemPowerUp2) != 0;
}

void bleedAtStat(Pass& pass, const Message& message) {
    BleedState& bleed = pass.state.bleed;
    uint8_t index = 0;
    int32_t value = 0;
    if (!numericStat(message, index, value)) return;
    // Clamped rather than cut to 16 bits: a stat of 65636 would otherwise wrap to 100.
    if (index == StatHealth) bleed.playerHealth = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
    if (index == StatItems) bleed.powerUp2Active = (static_cast<uint32_t>(value) & ItemPowerUp2) != 0;
}

// The total grows by three times the damage and the step by once, so a single hit bleeds over
// three player updates: a take of 10 emits 30, 20 and 10. A take of 4 arriving with 20 left and
// step 10 gives 32 and step 14, emitting 32, 18 and 4.
void bleedAtDamage(Pass& pass, const Message& message) {
    BleedState& bleed = pass.state.bleed;
    int32_t save = static_cast<int32_t>(message.integer(Field::Save));
    int32_t take = static_cast<int32_t>(message.integer(Field::Take));
    bleed.bleedArmor = wrap16(bleed.bleedArmor + 3 * save);
    bleed.bleedArmorStep = wrap16(bleed.bleedArmorStep + save);
    bleed.bleedBody = wrap16(bleed.bleedBody + 3 * take);
    bleed.bleedBodyStep = wrap16(bleed.bleedBodyStep + take);
}

void bleedAtPlayerUpdate(Pass& pass) {
    BleedState& bleed = pass.state.bleed;
    if (static_cast<int32_t>(bleed.bleedArmor) + bleed.bleedBody <= 0) return;
    if (bleed.bleedArmor != 0) emitParticle(pass, static_cast<uint16_t>(bleed.bleedArmor), ArmorColor);
    if (bleed.bleedBody != 0) {
        uint16_t color = bleed.powerUp2Active ? PoweredBloodColor : BloodColor;
        emitParticle(pass, static_cast<uint16_t>(bleed.bleedBody), color);
    }
    bleed.bleedArmor = wrap16(bleed.bleedArmor - bleed.bleedArmorStep);
    bleed.bleedBody = wrap16(bleed.bleedBody - bleed.bleedBodyStep);
    // The step goes with its total, because the next hit adds to it: with 10 left behind, a take
    // of 5 would start at 15 with step 15 and end after one update.
    if (bleed.bleedArmor <= 0) {
        bleed.bleedArmor = 0;
        bleed.bleedArmorStep = 0;
    }
    if (bleed.bleedBody <= 0) {
        bleed.bleedBody = 0;
        bleed.bleedBodyStep = 0;
    }
}

void bleedAtTime(Pass& pass) {
    const PassState& state = pass.state;
    if (!pass.options.addBleeding || state.signonNumber != 3 || state.intermissionTime != 0.0f) return;
    const BleedState& bleed = state.bleed;
    // The draw comes first, so that the sequence does not depend on the health.
    uint32_t draw = randomBelow(pass.run.random, 100);
    float chance = static_cast<float>(static_cast<long double>(draw) / 100.0L);
    // As unsigned, a negative health becomes 32768 or more, so the next test stops it too and the
    // logarithm below gets a positive argument.
    uint16_t health = static_cast<uint16_t>(bleed.playerHealth);
    if (health >= 100) return;
    // The missing share of health to the power 1.3: health 0 gives 1, and health 50 about 0.406,
    // so draws up to 40 pass.
    long double limit = std::exp(1.3L * std::log(1.0L - static_cast<long double>(health) / 100.0L));
    if (chance < limit && !bleed.powerUp2Active) {
        // The same draw sets the amount: 40 gives the root of 8, rounded to 3.
        long double count = std::nearbyint(std::sqrt(static_cast<long double>(chance) * 20.0L));
        emitParticle(pass, static_cast<uint16_t>(count), BloodColor);
    }
}

void emitParticle(Pass& pass, uint16_t count, uint16_t color) {
    // A byte field keeps the low 8 bits, so 300 would go out as 44.
    if (count > MaxParticleCount) count = MaxParticleCount;
    const float* origin = pass.state.stats.playerOrigin;
    const MessageLayout* layout = layoutFor(pass.protocol, IdParticle);
    if (layout == nullptr) return;

    // Written field by field in the order of the particle layout, the origin in the protocol's form.
    uint8_t bytes[1 + MaxMessageFields * 4];
    size_t length = 0;
    bytes[length++] = IdParticle;
    for (int i = 0; i < layout->fieldCount; ++i) {
        const FieldSpec& fieldSpec = layout->fields[i];
        float position = 0.0f;
        int32_t value = 0;
        switch (fieldSpec.field) {
            case Field::OriginX: position = particlePosition(origin[0]); break;
            case Field::OriginY: position = particlePosition(origin[1]); break;
            case Field::OriginZ: position = particlePosition(origin[2] + BodyHeight); break;
            case Field::VelocityX:
            case Field::VelocityY: value = directionByte(0.0f); break;
            case Field::VelocityZ: value = directionByte(BloodFallSpeed); break;
            case Field::Count: value = count; break;
            case Field::Color: value = color; break;
            default: break;
        }
        switch (fieldSpec.encoding) {
            case Encoding::Byte:
            case Encoding::SignedByte: bytes[length++] = static_cast<uint8_t>(value); break;
            case Encoding::Coord:
                encodeCoord(position, pass.protocol, bytes + length);
                length += pass.protocol.coordSize;
                break;
            // Nothing is appended before the loop ends, so an encoding without a case leaves no
            // partial message in the block.
            default: return;
        }
    }
    pass.block.append(bytes, length);
}

// Sixteenths of a unit within a signed byte: -4 becomes -64, and 8 is held at 127. A not-a-number
// would pass both range tests and has no defined integer conversion, so it is handled first.
int8_t directionByte(float value) {
    float scaled = static_cast<float>(static_cast<long double>(value) * 16.0L);
    if (std::isnan(scaled)) return 0;
    if (scaled > 127.0f) {
        scaled = 127.0f;
    } else if (scaled < -128.0f) {
        scaled = -128.0f;
    }
    return static_cast<int8_t>(std::nearbyint(scaled));
}

}  // namespace vistrim
