// Writes the plain forms of an entity update and of clientdata, the two messages of every frame of
// a demo without the extension prefix, and of baselines and statics, from field values in a protocol's own wire forms; and puts
// coordinates and angles into those forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/message_set.h"

namespace vistrim {

// An entity as a plain reader holds it after an update: the fields of the update, with
// coordinates and angles as the bits of their wire forms (a short, a short and a byte, a long,
// a float; a byte, a short, a float), so that equal bits mean equal values for the reader.
struct PlainEntity {
    uint16_t model = 0;
    uint16_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    uint8_t effects = 0;
    uint8_t alpha = 0;   // protocols 666 and 999: 0 the default opacity, 1 invisible
    uint8_t scale = 16;  // protocols 666 and 999: sixteenths
    uint32_t origin[3] = {};
    uint32_t angles[3] = {};

    bool operator==(const PlainEntity&) const = default;
};

// The most bytes an update or a clientdata that these writers make can take.
inline constexpr size_t MaxPlainUpdate = 40;
inline constexpr size_t MaxPlainClientData = 40;

// Writes at out the update of the entity that takes a reader from its baseline to `entity`: every
// field whose bits differ from the baseline's, the step bit when `step` is set, and in protocols
// 666 and 999 the alpha, the scale and the high bytes of the model and the frame. In protocol 15
// the model and the frame must be below 256; the alpha and the scale are not written there.
// Returns its size.
size_t writePlainUpdate(uint32_t number, const PlainEntity& entity, const PlainEntity& baseline, bool step,
                        const ProtocolState& protocol, uint8_t* out);

// Writes at out the baseline of the entity (spawnbaseline, or spawnbaseline2 in protocols 666 and
// 999 when the model or the frame is above 255, or the alpha or the scale is not the default), or
// with no number the static entity (spawnstatic, or spawnstatic2 likewise). In protocol 15 the
// model and the frame must be below 256; the alpha and the scale are not written there.
// Returns its size.
inline constexpr size_t MaxPlainBaseline = 40;
inline constexpr int32_t StaticEntity = -1;
size_t writePlainBaseline(int32_t number, const PlainEntity& entity, const ProtocolState& protocol, uint8_t* out);

// The player's state as clientdata carries it, each value already within what its field holds in
// the protocol (a signed byte for the view height, the pitch, the punch angles and the velocity in
// sixteenths; a byte, or in 666 and 999 two, for the counters and the weapon's model and frame).
struct PlainPlayer {
    int32_t viewHeight = 22;
    int32_t idealPitch = 0;
    int32_t punch[3] = {};
    int32_t velocity[3] = {};
    uint32_t items = 0;
    bool onGround = false;
    int32_t weaponFrame = 0;
    int32_t armor = 0;
    int32_t weaponModel = 0;
    int32_t health = 0;
    int32_t currentAmmo = 0;
    int32_t ammo[4] = {};  // shells, nails, rockets, cells
    int32_t activeWeapon = 0;

    bool operator==(const PlainPlayer&) const = default;
};

// Writes clientdata as servers write it: the items and the weapon model always, every other field
// when it differs from what a reader takes without it. Returns its size.
size_t writePlainClientData(const PlainPlayer& player, const ProtocolState& protocol, uint8_t* out);

// A coordinate as a whole number of the steps of the protocol's form (its StepForm), rounded to
// the nearest (half away from zero), or the bits of the float in the float form; false when it
// falls outside what the form holds. `exact` tells whether the form holds the value as it is.
inline bool roundCoord(float value, const StepForm& form, int64_t& steps, bool& exact) {
    exact = true;
    if (form.isFloat) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        steps = bits;
        return true;
    }
    const double scaled = static_cast<double>(value) * form.steps / form.units;
    if (!(scaled > static_cast<double>(form.leastSteps) - 1.0 && scaled < static_cast<double>(form.mostSteps) + 1.0)) {
        return false;
    }
    steps = static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
    exact = static_cast<double>(steps) == scaled;
    return steps >= form.leastSteps && steps <= form.mostSteps;
}
// An angle in degrees as a whole number of steps, rounded to the nearest and wrapped into the
// form's range (whole turns fall away: the forms hold a power of two of steps to the turn), or
// the bits of the float in the float form.
inline int64_t roundAngle(float degrees, const StepForm& form, bool& exact) {
    exact = true;
    if (form.isFloat) {
        uint32_t bits;
        std::memcpy(&bits, &degrees, 4);
        return bits;
    }
    const double scaled = static_cast<double>(degrees) * form.steps / form.units;
    if (!(scaled > -1e15 && scaled < 1e15)) return 0;
    const int64_t rounded = static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
    exact = static_cast<double>(rounded) == scaled;
    int64_t steps = rounded & static_cast<int64_t>(form.steps - 1);
    if (steps > form.mostSteps) steps -= form.steps;
    return steps;
}
// The wire bits of a number of steps in the protocol's form.
uint32_t coordBitsOfSteps(int64_t steps, const ProtocolState& protocol);
inline uint32_t angleBitsOfSteps(int64_t steps, const ProtocolState& protocol) {
    return protocol.angleSize == 4 ? static_cast<uint32_t>(steps)
                                   : static_cast<uint32_t>(steps) & ((1u << (8 * protocol.angleSize)) - 1u);
}
// The same as the bits of their wire forms, and the values a reader decodes from those bits.
bool coordBits(float value, const ProtocolState& protocol, uint32_t& bits);
uint32_t angleBits(float degrees, const ProtocolState& protocol);
float coordOfBits(uint32_t bits, const ProtocolState& protocol);
float angleOfBits(uint32_t bits, const ProtocolState& protocol);

}  // namespace vistrim
