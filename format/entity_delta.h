// The entity delta of the extension prefix, part of the message set: the change of one
// entity's state that spawnstatic3, spawnbaseline3 and each entry of updateentities carry.
// A delta changes only the fields it carries; the rest of the entity stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/message_set.h"

namespace vistrim {

// The parts of a delta, in wire order after its flag bytes. Each is there when one of its
// bits is set.
enum class DeltaPart : uint8_t {
    Frame,
    OriginXY,
    OriginZ,
    AnglesXZ,
    AngleY,
    Effects,
    Prediction,
    Model,
    Skin,
    Colormap,
    Solid,
    EntityFlags,
    Alpha,
    Scale,
    Bones,
    DrawFlags,
    Tag,
    Light,
    Trail,
    ColorTint,
    Glow,
    Fatness,
    Model2,
    GravityDir,
};
inline constexpr int DeltaPartCount = 24;

// Flag bits of a delta that bring no part of their own.
inline constexpr uint32_t DeltaMoreFlags1 = 0x80;       // a second flags byte follows
inline constexpr uint32_t DeltaReset = 0x100;           // the entity starts again from its baseline
inline constexpr uint32_t DeltaWideNumbers = 0x200;     // frame, model, skin and second model are words
inline constexpr uint32_t DeltaMoreFlags2 = 0x8000;
inline constexpr uint32_t DeltaMoreFlags3 = 0x800000;
inline constexpr uint32_t DeltaEffectsWide = 0x20000000;  // with the effects part: a word, or a long
inline constexpr uint32_t DeltaWithoutLayout = 0xC0000000;

// The fields of the prediction block, in wire order after its flags byte.
enum class PredictionPart : uint8_t {
    MoveForward,
    MoveSide,
    MoveUp,
    MoveType,
    VelocityXY,
    VelocityZ,
    Age,
    ViewAnglesXZ,  // with prediction info, when the delta has its angles x and z
    ViewAngleY,    // with prediction info, when the delta has its angle y
    WeaponFrame,   // without prediction info
};
inline constexpr int PredictionPartCount = 10;

// One decoded delta: where each part it carries lies, from its first flag byte.
struct EntityDelta {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;  // the flag bytes included
    uint32_t flags = 0;
    ProtocolState protocol;
    uint32_t parts = 0;  // bit i: the part DeltaPart(i) is there
    uint16_t offsets[DeltaPartCount] = {};
    uint16_t lengths[DeltaPartCount] = {};
    uint8_t prediction = 0;        // the prediction block's flags
    uint16_t predictionParts = 0;  // bit i: PredictionPart(i) is there
    uint16_t predictionOffsets[PredictionPartCount] = {};
    uint8_t predictionLengths[PredictionPartCount] = {};

    bool has(DeltaPart part) const { return ((parts >> static_cast<int>(part)) & 1u) != 0; }
    bool has(PredictionPart part) const { return ((predictionParts >> static_cast<int>(part)) & 1u) != 0; }
    const uint8_t* partBytes(DeltaPart part) const { return bytes + offsets[static_cast<int>(part)]; }
    uint32_t partLength(DeltaPart part) const { return lengths[static_cast<int>(part)]; }
    const uint8_t* predictionBytes(PredictionPart part) const {
        return bytes + predictionOffsets[static_cast<int>(part)];
    }
    uint32_t predictionLength(PredictionPart part) const { return predictionLengths[static_cast<int>(part)]; }

    // A part of one number (frame, effects, model, skin, colormap, entity flags, alpha, scale,
    // fatness, second model), as the wire holds it; 0 when the delta lacks it.
    uint32_t number(DeltaPart part) const;
    // The origin's component (0 x, 1 y, 2 z) and the angle's (0 x, 1 y, 2 z), decoded; the
    // delta must carry them.
    float origin(int axis) const;
    float angle(int axis) const;
    // A prediction field of one short or byte (a velocity component by axis 0 to 2), as the
    // wire holds it; the weapon frame of two bytes b and c as (b and 0x7F) or (c shifted left by 7).
    int32_t predictionNumber(PredictionPart part, int axis = 0) const;
};

// The flag bit that brings the part (for the effects, the bit of their byte form), and the bit
// of the prediction block's flags that brings a prediction part (for the view angles and the
// weapon frame, their shared bit 0x80).
uint32_t deltaPartBit(DeltaPart part);
uint8_t predictionPartBit(PredictionPart part);
inline constexpr uint32_t DeltaPredictionBit = 0x40;
// The angles of a delta with these flags are angle16s: beside a prediction block, without
// prediction info.
bool deltaAnglesAre16(uint32_t flags, const ProtocolState& protocol);

// Decodes the delta at `at`, which ends before `end`: NoLayout for a bit or an encoding
// without a layout, Damaged when it runs past end.
DecodeStatus decodeEntityDelta(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol,
                               EntityDelta& delta);

// The size of the delta at `at` and its status, as decodeEntityDelta finds them, without
// recording where its parts lie: for the walker, which only steps over most deltas.
DecodeStatus sizeEntityDelta(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol, size_t& size);

// The delta with its model set to `model`, written at out, which has room for the delta's size
// and 3 bytes more: a model part, and the second flags byte it needs, are added when the delta
// has none. Returns the size written.
size_t writeDeltaWithModel(const EntityDelta& delta, uint16_t model, uint8_t* out);

// One entry of updateentities.
struct DeltaEntry {
    enum class Kind : uint8_t { Update, Remove, RemoveAll };
    Kind kind = Kind::Update;
    uint32_t entity = 0;
    EntityDelta delta;  // for an update
};

// The entries of an updateentities message (or of any run of entries that sized Ok).
struct DeltaEntryCursor {
    const uint8_t* next;
    const uint8_t* end;
    ProtocolState protocol;
    // The next entry, or false at the end word.
    bool advance(DeltaEntry& entry);
};
DeltaEntryCursor deltaEntries(const Message& message);

// The delta of a spawnstatic3 or spawnbaseline3 message, which sized Ok.
EntityDelta deltaOf(const Message& message);

// The bytes of the entries from `at` up to and including the end word.
DecodeStatus sizeDeltaEntries(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol, size_t& size);

}  // namespace vistrim
