#include "format/message_set.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "common/errors.h"
#include "format/entity_delta.h"

namespace vistrim {

namespace {

using E = Encoding;
using F = Field;
using P = Presence;

// A field's place in its array is its place on the wire and also its bit in the 32-bit field sets
// (present, alwaysFields and the like), so reordering entries changes both.
constexpr FieldSpec always(Field field, Encoding encoding) { return FieldSpec{field, encoding}; }
// The flag has to be a single bit. indexFields stops the build for a conditional field after the
// prefix whose flag is zero or has several bits.
constexpr FieldSpec ifFlag(Field field, Encoding encoding, uint32_t flag) {
    return FieldSpec{field, encoding, P::FlagSet, flag};
}

// ---------------------------------------------------------------- protocol 15 layouts

constexpr FieldSpec UpdateStatFields[] = {always(F::Index, E::Byte), always(F::Value, E::Long)};
constexpr FieldSpec VersionFields[] = {always(F::Value, E::Long)};
constexpr FieldSpec SetViewFields[] = {always(F::Entity, E::Word)};
// The flags byte has to come first, as the two optional fields are tested against it. With
// two-byte coordinates the message takes 11 bytes for flags 0 and 13 for flags 0x03: id, flags,
// volume, attenuation, a word, a byte and three coordinates.
constexpr FieldSpec SoundFields[] = {
    FieldSpec{F::Flags, E::Byte, P::Always, 0, FlagRule::SetsFlags},
    ifFlag(F::Volume, E::Byte, 0x01),
    ifFlag(F::Attenuation, E::Byte, 0x02),
    always(F::ChannelEntity, E::Word),
    always(F::SoundNumber, E::Byte),
    always(F::OriginX, E::Coord),
    always(F::OriginY, E::Coord),
    always(F::OriginZ, E::Coord),
};
constexpr FieldSpec TimeFields[] = {always(F::Time, E::Float)};
constexpr FieldSpec TextFields[] = {always(F::Text, E::String)};
constexpr FieldSpec SetAngleFields[] = {always(F::AngleX, E::Angle), always(F::AngleY, E::Angle),
                                        always(F::AngleZ, E::Angle)};
// The same in every protocol: the extension prefix may come before any version.
constexpr FieldSpec ServerInfoFields[] = {
    FieldSpec{F::Extensions, E::ExtensionPairs, P::IfMarked, 0, FlagRule::MarksGameDir},
    FieldSpec{F::ServerVersion, E::Long, P::Always, 0, FlagRule::MarksVersion},
    ifFlag(F::ProtocolFlags, E::Long, VersionFlag999),
    ifFlag(F::GameDir, E::String, GameDirFlag),
    always(F::MaxClients, E::Byte),
    always(F::Multi, E::Byte),
    always(F::Text, E::String),
    always(F::Models, E::NameList),
    always(F::Sounds, E::NameList),
};
constexpr FieldSpec LightStyleFields[] = {always(F::Style, E::Byte), always(F::Text, E::String)};
constexpr FieldSpec UpdateNameFields[] = {always(F::Player, E::Byte), always(F::Text, E::String)};
constexpr FieldSpec UpdateFragsFields[] = {always(F::Player, E::Byte), always(F::Frags, E::Short)};
// The clientdata fields of protocol 15, which the later protocols keep between their
// extra flags bytes and their extension bytes.
#define VISTRIM_CLIENTDATA_FIELDS                                                            \
    ifFlag(F::ViewHeight, E::SignedByte, 0x0001), ifFlag(F::PunchAngle, E::SignedByte, 0x0002), \
        ifFlag(F::Angle1, E::SignedByte, 0x0004), ifFlag(F::VelocityX, E::SignedByte, 0x0020),  \
        ifFlag(F::Angle2, E::SignedByte, 0x0008), ifFlag(F::VelocityY, E::SignedByte, 0x0040),  \
        ifFlag(F::Angle3, E::SignedByte, 0x0010), ifFlag(F::VelocityZ, E::SignedByte, 0x0080),  \
        always(F::Items, E::Long), ifFlag(F::WeaponFrame, E::Byte, 0x1000),                      \
        ifFlag(F::ArmorValue, E::Byte, 0x2000), ifFlag(F::WeaponModel, E::Byte, 0x4000),         \
        always(F::Health, E::Short), always(F::CurrentAmmo, E::Byte), always(F::AmmoShells, E::Byte), \
        always(F::AmmoNails, E::Byte), always(F::AmmoRockets, E::Byte), always(F::AmmoCells, E::Byte), \
        always(F::Weapon, E::Byte)
// The fields follow in wire order, which is not the order of their bits: the field of 0x0020 comes
// before that of 0x0008. With flags 0 the message is 15 bytes: the id, the flag word, and 12 bytes
// of fields that are present whatever the flags say.
constexpr FieldSpec ClientDataFields[] = {
    FieldSpec{F::Flags, E::Word, P::Always, 0, FlagRule::SetsFlags},
    VISTRIM_CLIENTDATA_FIELDS,
};
constexpr FieldSpec StopSoundFields[] = {always(F::Value, E::Word)};
constexpr FieldSpec UpdateColorsFields[] = {always(F::Player, E::Byte), always(F::Colors, E::Byte)};
// No field here is optional, so the size depends on the protocol state alone: 12 bytes with
// two-byte coordinates (id, 6 for the origin, 3 signed bytes, 2 bytes).
constexpr FieldSpec ParticleFields[] = {
    always(F::OriginX, E::Coord),        always(F::OriginY, E::Coord),        always(F::OriginZ, E::Coord),
    always(F::VelocityX, E::SignedByte), always(F::VelocityY, E::SignedByte), always(F::VelocityZ, E::SignedByte),
    always(F::Count, E::Byte),           always(F::Color, E::Byte),
};
constexpr FieldSpec DamageFields[] = {
    always(F::Save, E::Byte),     always(F::Take, E::Byte),     always(F::OriginX, E::Coord),
    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord),
};
// Origin and angle alternate axis by axis instead of standing in two groups of three. A baseline
// is the same run of fields with an entity word in front, so a change here alters both messages.
#define VISTRIM_STATIC_FIELDS                                                                              \
    always(F::ModelIndex, E::Byte), always(F::Frame, E::Byte), always(F::Colormap, E::Byte),              \
        always(F::Skin, E::Byte), always(F::OriginX, E::Coord), always(F::AngleX, E::Angle),              \
        always(F::OriginY, E::Coord), always(F::AngleY, E::Angle), always(F::OriginZ, E::Coord),          \
        always(F::AngleZ, E::Angle)
constexpr FieldSpec SpawnStaticFields[] = {VISTRIM_STATIC_FIELDS};
constexpr FieldSpec SpawnBaselineFields[] = {always(F::Entity, E::Word), VISTRIM_STATIC_FIELDS};
#undef VISTRIM_STATIC_FIELDS
// Shared by setpause and signonnum, which differ only in id and keyword.
constexpr FieldSpec ByteValueFields[] = {always(F::Value, E::Byte)};
constexpr FieldSpec SpawnStaticSoundFields[] = {
    always(F::OriginX, E::Coord),    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord),
    always(F::SoundNumber, E::Byte), always(F::Volume, E::Byte),   always(F::Attenuation, E::Byte),
};
constexpr FieldSpec CdTrackFields[] = {always(F::FromTrack, E::Byte), always(F::ToTrack, E::Byte)};
// A zero run is measured like a string: it goes up to and including the first zero byte, and
// without one before the end of the payload the message is damaged.
constexpr FieldSpec Id34Fields[] = {always(F::Data, E::ZeroRun)};
// The entity update fields of protocol 15, which the later protocols keep after their
// extra flags bytes and before their extension bytes.
#define VISTRIM_ENTITY_FIELDS                                                                              \
    ifFlag(F::Entity, E::Word, 0x4000), FieldSpec{F::Entity, E::Byte, P::FlagClear, 0x4000},              \
        ifFlag(F::ModelIndex, E::Byte, 0x0400), ifFlag(F::Frame, E::Byte, 0x0040),                        \
        ifFlag(F::Colormap, E::Byte, 0x0800), ifFlag(F::Skin, E::Byte, 0x1000),                           \
        ifFlag(F::Effects, E::Byte, 0x2000), ifFlag(F::OriginX, E::Coord, 0x0002),                        \
        ifFlag(F::Angle1, E::Angle, 0x0100), ifFlag(F::OriginY, E::Coord, 0x0004),                        \
        ifFlag(F::Angle2, E::Angle, 0x0010), ifFlag(F::OriginZ, E::Coord, 0x0008),                        \
        ifFlag(F::Angle3, E::Angle, 0x0200)
// The flag set begins with the low seven bits of the id byte, and 0x0001 among them calls for the
// second flag byte, which lands in bits 8 to 15. The entity is listed twice under 0x4000, as a
// word when the bit is set and as a byte when it is clear, so exactly one of the two is present.
constexpr FieldSpec UpdateEntityFields[] = {
    FieldSpec{F::MoreFlags, E::Byte, P::FlagSet, 0x0001, FlagRule::ShiftIn8},
    VISTRIM_ENTITY_FIELDS,
};


// ---------------------------------------------------------------- ids of the later protocols
// Known in every protocol; the coordinate and angle sizes follow the protocol state.

constexpr FieldSpec FogFields[] = {always(F::Density, E::Byte), always(F::Red, E::Byte), always(F::Green, E::Byte),
                                   always(F::Blue, E::Byte), always(F::FogTime, E::Short)};
// Model index and frame each have a word form and a byte form chosen by one flag bit. Flags 0x01,
// for example, give a word for the model index and still a byte for the frame. The flags byte must
// stay ahead of the fields that test it.
#define VISTRIM_BASELINE2_FIELDS                                                                            \
    FieldSpec{F::Flags, E::Byte, P::Always, 0, FlagRule::SetsFlags}, ifFlag(F::ModelIndex, E::Word, 0x01),  \
        FieldSpec{F::ModelIndex, E::Byte, P::FlagClear, 0x01}, ifFlag(F::Frame, E::Word, 0x02),             \
        FieldSpec{F::Frame, E::Byte, P::FlagClear, 0x02}, always(F::Colormap, E::Byte),                     \
        always(F::Skin, E::Byte), always(F::OriginX, E::Coord), always(F::AngleX, E::Angle),               \
        always(F::OriginY, E::Coord), always(F::AngleY, E::Angle), always(F::OriginZ, E::Coord),           \
        always(F::AngleZ, E::Angle), ifFlag(F::Alpha, E::Byte, 0x04), ifFlag(F::Scale, E::Byte, 0x08)
constexpr FieldSpec SpawnBaseline2Fields[] = {always(F::Entity, E::Word), VISTRIM_BASELINE2_FIELDS};
constexpr FieldSpec SpawnStatic2Fields[] = {VISTRIM_BASELINE2_FIELDS};
#undef VISTRIM_BASELINE2_FIELDS
// Differs from spawnstaticsound in the sound number alone, which is a word here and makes the
// message one byte longer.
constexpr FieldSpec SpawnStaticSound2Fields[] = {
    always(F::OriginX, E::Coord),    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord),
    always(F::SoundNumber, E::Word), always(F::Volume, E::Byte),   always(F::Attenuation, E::Byte),
};
// Three bytes with 0x10 clear (id, flags, number as a byte) and four with it set.
constexpr FieldSpec LocalSoundFields[] = {
    FieldSpec{F::Flags, E::Byte, P::Always, 0, FlagRule::SetsFlags},
    ifFlag(F::SoundNumber, E::Word, 0x10),
    FieldSpec{F::SoundNumber, E::Byte, P::FlagClear, 0x10},
};

// ---------------------------------------------------------------- protocols 666 and 999

// The sound's fields from the entity on, which the extension prefix keeps after its own.
#define VISTRIM_SOUND_ENTITY_FIELDS                                                                   \
    ifFlag(F::Entity, E::Word, 0x08), ifFlag(F::Channel, E::Byte, 0x08),                               \
        FieldSpec{F::ChannelEntity, E::Word, P::FlagClear, 0x08}, ifFlag(F::SoundNumber, E::Word, 0x10), \
        FieldSpec{F::SoundNumber, E::Byte, P::FlagClear, 0x10}, always(F::OriginX, E::Coord),           \
        always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord)
// Flag 0x08 swaps the single word of channel and entity for an entity word followed by a channel
// byte, and 0x10 widens the sound number to a word. Each of these choices is independent of the
// other.
constexpr FieldSpec SoundLaterFields[] = {
    FieldSpec{F::Flags, E::Byte, P::Always, 0, FlagRule::SetsFlags},
    ifFlag(F::Volume, E::Byte, 0x01),
    ifFlag(F::Attenuation, E::Byte, 0x02),
    VISTRIM_SOUND_ENTITY_FIELDS,
};
// The flag set grows in a chain: 0x8000 of the first word calls for a byte that fills bits 16 to
// 23, and 0x800000 within that byte calls for another that fills bits 24 to 31. The flag bytes
// must therefore stay in this order and before the other fields, while the added fields come after
// the whole protocol 15 run.
constexpr FieldSpec ClientDataLaterFields[] = {
    FieldSpec{F::Flags, E::Word, P::Always, 0, FlagRule::SetsFlags},
    FieldSpec{F::ExtraFlags, E::Byte, P::FlagSet, 0x8000, FlagRule::ShiftIn16},
    FieldSpec{F::ExtraFlags2, E::Byte, P::FlagSet, 0x800000, FlagRule::ShiftIn24},
    VISTRIM_CLIENTDATA_FIELDS,
    ifFlag(F::WeaponModel2, E::Byte, 0x010000),
    ifFlag(F::ArmorValue2, E::Byte, 0x020000),
    ifFlag(F::CurrentAmmo2, E::Byte, 0x040000),
    ifFlag(F::AmmoShells2, E::Byte, 0x080000),
    ifFlag(F::AmmoNails2, E::Byte, 0x100000),
    ifFlag(F::AmmoRockets2, E::Byte, 0x200000),
    ifFlag(F::AmmoCells2, E::Byte, 0x400000),
    ifFlag(F::WeaponFrame2, E::Byte, 0x01000000),
    ifFlag(F::WeaponAlpha, E::Byte, 0x02000000),
};
// Up to three more flag bytes may follow the id, each called for by a bit of the one before. At
// the end the wire order again departs from the bit order: the field of 0x100000 comes before that
// of 0x020000.
constexpr FieldSpec UpdateEntityLaterFields[] = {
    FieldSpec{F::MoreFlags, E::Byte, P::FlagSet, 0x0001, FlagRule::ShiftIn8},
    FieldSpec{F::ExtraFlags, E::Byte, P::FlagSet, 0x8000, FlagRule::ShiftIn16},
    FieldSpec{F::ExtraFlags2, E::Byte, P::FlagSet, 0x800000, FlagRule::ShiftIn24},
    VISTRIM_ENTITY_FIELDS,
    ifFlag(F::Alpha, E::Byte, 0x010000),
    ifFlag(F::Scale, E::Byte, 0x100000),
    ifFlag(F::Frame2, E::Byte, 0x020000),
    ifFlag(F::ModelIndex2, E::Byte, 0x040000),
    ifFlag(F::LerpFinish, E::Byte, 0x080000),
};
#undef VISTRIM_CLIENTDATA_FIELDS
#undef VISTRIM_ENTITY_FIELDS
// As in the other kind layouts, the kind byte is repeated as the first field. That keeps it at
// index 0 after decodeByFields changes from the common temp_entity layout to the kind's own.
constexpr FieldSpec TempEntityColorFields[] = {
    always(F::Kind, E::Byte),     always(F::OriginX, E::Coord),   always(F::OriginY, E::Coord),
    always(F::OriginZ, E::Coord), always(F::ColorStart, E::Byte), always(F::ColorLength, E::Byte),
};

// temp_entity: the kind byte chooses the rest.
constexpr FieldSpec TempEntityKindFields[] = {FieldSpec{F::Kind, E::Byte, P::Always, 0, FlagRule::SelectsKind}};
constexpr FieldSpec TempEntityBeamFields[] = {
    always(F::Kind, E::Byte),     always(F::Entity, E::Word),   always(F::OriginX, E::Coord),
    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord), always(F::EndX, E::Coord),
    always(F::EndY, E::Coord),    always(F::EndZ, E::Coord),
};
constexpr FieldSpec TempEntityPointFields[] = {always(F::Kind, E::Byte), always(F::OriginX, E::Coord),
                                               always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord)};
// The bytes after the kind are kept as one block of fixed length. Raw has no size class, so this
// layout is measured field by field even though its size is constant.
constexpr FieldSpec TempEntityRaw8Fields[] = {always(F::Kind, E::Byte), FieldSpec{F::Data, E::Raw, P::Always, 0,
                                                                                  FlagRule::None, 8}};
constexpr FieldSpec TempEntityRaw14Fields[] = {always(F::Kind, E::Byte), FieldSpec{F::Data, E::Raw, P::Always, 0,
                                                                                   FlagRule::None, 14}};

// ---------------------------------------------------------------- the extension prefix

constexpr FieldSpec TimeAckFields[] = {always(F::Time, E::Float), always(F::Ack, E::Word)};
constexpr FieldSpec UpdateStatByteFields[] = {always(F::Index, E::Byte), always(F::Value, E::Byte)};
constexpr FieldSpec UpdateStatFloatFields[] = {always(F::Index, E::Byte), always(F::Value, E::Float)};
constexpr FieldSpec UpdateStatStringFields[] = {always(F::Index, E::Byte), always(F::Text, E::String)};
constexpr FieldSpec PrecacheFields[] = {always(F::Code, E::Word), always(F::Text, E::String)};
constexpr FieldSpec TrailParticlesFields[] = {
    always(F::Entity, E::Short), always(F::Effect, E::Short), always(F::OriginX, E::Coord),
    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord), always(F::EndX, E::Coord),
    always(F::EndY, E::Coord),   always(F::EndZ, E::Coord),
};
constexpr FieldSpec PointParticlesFields[] = {
    always(F::Effect, E::Short),    always(F::OriginX, E::Coord),   always(F::OriginY, E::Coord),
    always(F::OriginZ, E::Coord),   always(F::VelocityX, E::Coord), always(F::VelocityY, E::Coord),
    always(F::VelocityZ, E::Coord), always(F::Count, E::Short),
};
constexpr FieldSpec PointParticles1Fields[] = {always(F::Effect, E::Short), always(F::OriginX, E::Coord),
                                               always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord)};
constexpr FieldSpec VoiceChatFields[] = {always(F::Sender, E::Byte), always(F::Generation, E::Byte),
                                         always(F::Sequence, E::Byte), always(F::Data, E::CountedBytes)};
// Angle16 does not follow the protocol's byte form: it is two bytes unless the protocol's angles
// are floats, in which case it is four.
constexpr FieldSpec SetAngleDeltaFields[] = {always(F::AngleX, E::Angle16), always(F::AngleY, E::Angle16),
                                             always(F::AngleZ, E::Angle16)};
constexpr FieldSpec SpawnStatic3Fields[] = {always(F::Delta, E::EntityDelta)};
constexpr FieldSpec SpawnBaseline3Fields[] = {always(F::Entity, E::ExtEntity), always(F::Delta, E::EntityDelta)};
// The acknowledging form below puts its word before the time, whereas the time message with an
// acknowledgement puts it after. The two arrays cannot be made from one another by appending a
// field.
constexpr FieldSpec UpdateEntitiesFields[] = {always(F::Time, E::Float), always(F::Entries, E::DeltaEntries)};
constexpr FieldSpec UpdateEntitiesAckFields[] = {always(F::Ack, E::Word), always(F::Time, E::Float),
                                                 always(F::Entries, E::DeltaEntries)};
// With deltas the sound's flags may go on in a varuint, and more fields come before the
// entity; those of protocols 666 and 999 follow, in every protocol.
constexpr FieldSpec SoundDeltaFields[] = {
    FieldSpec{F::Flags, E::Byte, P::Always, 0, FlagRule::SetsFlags},
    FieldSpec{F::MoreFlags, E::VarUint, P::FlagSet, 0x04, FlagRule::ShiftIn8},
    ifFlag(F::Volume, E::Byte, 0x01),
    ifFlag(F::Attenuation, E::Byte, 0x02),
    ifFlag(F::Speed, E::Byte, 0x80),
    ifFlag(F::TimeOffset, E::Short, 0x40),
    ifFlag(F::VelocityX, E::Short, 0x100),
    ifFlag(F::VelocityY, E::Short, 0x100),
    ifFlag(F::VelocityZ, E::Short, 0x100),
    ifFlag(F::Pitch, E::Word, 0x20),
    VISTRIM_SOUND_ENTITY_FIELDS,
};
#undef VISTRIM_SOUND_ENTITY_FIELDS
// The sound flags of the extension prefix that are known: fields, the marker of more flags,
// and loop, no spatialisation, no reverb, follow and no replace, which bring no field.
constexpr uint32_t SoundDeltaKnownFlags = 0x07FF | 0x2000 | 0x4000 | 0x8000;
// The same fields as the plain beam except that the entity is an ExtEntity, whose size is found
// from its own bytes. That alone makes the layout one that is measured field by field.
constexpr FieldSpec TempEntityBeamExtFields[] = {
    always(F::Kind, E::Byte),     always(F::Entity, E::ExtEntity), always(F::OriginX, E::Coord),
    always(F::OriginY, E::Coord), always(F::OriginZ, E::Coord),    always(F::EndX, E::Coord),
    always(F::EndY, E::Coord),    always(F::EndZ, E::Coord),
};
// Rain and snow: the box's corners, the direction of fall, the count and the colour.
constexpr FieldSpec TempEntityPrecipitationFields[] = {
    always(F::Kind, E::Byte),       always(F::OriginX, E::Coord),   always(F::OriginY, E::Coord),
    always(F::OriginZ, E::Coord),   always(F::EndX, E::Coord),      always(F::EndY, E::Coord),
    always(F::EndZ, E::Coord),      always(F::VelocityX, E::Coord), always(F::VelocityY, E::Coord),
    always(F::VelocityZ, E::Coord), always(F::Count, E::Word),      always(F::Color, E::Byte),
};

// Expects exactly one set bit, 0x4000 giving 14. With zero the loop would find no end, so
// indexFields checks the flag before it calls this.
constexpr int bitOf(uint32_t flag) {
    int bit = 0;
    while ((flag >> bit) != 1u) ++bit;
    return bit;
}

// The class numbers are the lanes of the packed counts: 0 for one byte, 1 for two, 2 for four, 3
// for a coordinate and 4 for an angle. countsOf and sizeOfCounts rely on this numbering, and the
// latter lists the sizes in reverse lane order, so all three change together.
constexpr int sizeClassOf(Encoding encoding) {
    switch (encoding) {
        case E::Byte:
        case E::SignedByte: return 0;
        case E::Short:
        case E::Word: return 1;
        case E::Long:
        case E::Float: return 2;
        case E::Coord: return 3;
        case E::Angle: return 4;
        default: return -1;  // no fixed size
    }
}

// Splits the fields at the last one with a rule. What stands up to there is the prefix, read one
// field at a time because it builds the flag set; what follows is sorted into sets by size class
// and by the flag that brings it. The prefix fields appear in byName but in none of the other
// sets.
constexpr PresenceIndex indexFields(const FieldSpec* fields, size_t count) {
    PresenceIndex index;
    // Field sets are 32-bit masks. Since the layouts are constexpr, reaching a throw here is an
    // error at build time, not an exception at run time.
    if (count > 32) throw "a layout holds at most 32 fields";
    for (size_t i = 0; i < count; ++i) {
        // Combined with or, as a field may be listed in two forms. In the protocol 15 entity
        // update the entity stands at indices 1 and 2, so its mask is 0b110, and the fields
        // present in a message tell which form it has.
        index.byName[static_cast<uint8_t>(fields[i].field)] |= 1u << i;
        // Overwritten by each later field with a rule, so the prefix ends after the last of them:
        // 1 for sound, 2 for serverinfo, 3 for the later clientdata.
        if (fields[i].rule != FlagRule::None) index.prefixCount = static_cast<uint8_t>(i + 1);
    }
    for (size_t i = index.prefixCount; i < count; ++i) {
        const FieldSpec& fieldSpec = fields[i];
        uint32_t field = 1u << i;
        int sizeClass = sizeClassOf(fieldSpec.encoding);
        if (sizeClass < 0) {
            // One field of variable size is enough to make the whole rest eager, as fields after
            // it have no offset that can be worked out from counts. The field still goes on to be
            // sorted by its presence below.
            index.eager = true;
        } else {
            index.sizeClass[sizeClass] |= field;
        }
        if (fieldSpec.presence == P::Always) {
            index.alwaysFields |= field;
            continue;
        }
        // bitOf and the per-bit tables need one bit per field; two fields may share a bit, but a
        // field cannot wait for two.
        if (fieldSpec.flag == 0 || (fieldSpec.flag & (fieldSpec.flag - 1)) != 0) throw "a field depends on one flag bit";
        int bit = bitOf(fieldSpec.flag);
        if (fieldSpec.presence == P::FlagSet) {
            index.setFields[bit] |= field;
        } else {
            index.clearFields[bit] |= field;
            // Gathers the bits whose absence brings a field, so that decoders look at those clear
            // bits alone and not at all 32.
            index.clearBits |= fieldSpec.flag;
        }
    }
    return index;
}

// The fields of a set counted by size class, in the lanes of SizeRecipe::counts.
constexpr uint64_t countsOf(uint32_t fields, const PresenceIndex& index) {
    // Each class gets a 12-bit lane. One Byte and one Long, as in updatestat, give 1 in lane 0 and
    // 1 in lane 2, that is 0x1000001. Counts in this form can be added as plain integers, because
    // 32 fields at most cannot overflow a lane.
    uint64_t counts = 0;
    for (int sizeClass = 0; sizeClass < 5; ++sizeClass) {
        counts |= static_cast<uint64_t>(std::popcount(fields & index.sizeClass[sizeClass])) << (12 * sizeClass);
    }
    return counts;
}

// Chooses the cheapest way to find the size, tried in order: a constant for the protocol state, a
// single string, a chain of flag bytes with tables, and otherwise whatever form a new recipe
// starts with. The choice depends on the layout alone, so it is settled at build time.
constexpr SizeRecipe recipeOf(const FieldSpec* fields, size_t count, const PresenceIndex& index, bool hasTables) {
    SizeRecipe recipe;
    recipe.counts = countsOf(index.alwaysFields, index);
    // The full set for count fields. 32 is treated apart because shifting a 32-bit value by 32 is
    // undefined. For a layout without fields the set is 0, which equals its alwaysFields, so a
    // bare message counts as Fixed with a size of one byte.
    const uint32_t all = count == 32 ? ~0u : (1u << count) - 1u;
    if (index.prefixCount == 0 && !index.eager && index.alwaysFields == all) {
        recipe.form = SizeForm::Fixed;
    } else if (count == 1 && fields[0].encoding == E::String && fields[0].presence == P::Always) {
        // Holds for a layout of nothing but one unconditional string, such as print; a string with
        // a field before it, such as lightstyle, does not qualify.
        recipe.form = SizeForm::Text;
    } else if (hasTables && !index.eager && index.prefixCount <= std::size(recipe.steps)) {
        // The tables are required since the chain's size is read from them. Layouts with a flag
        // byte but no tables, such as localsound, stay with the field-by-field decoder.
        recipe.form = SizeForm::FlagChain;
        for (size_t i = 0; i < index.prefixCount; ++i) {
            const FieldSpec& fieldSpec = fields[i];
            FlagStep& step = recipe.steps[i];
            // A flag of 0 marks a step that is read unconditionally, as the first flag byte of a
            // sound is. readFlagChain depends on this meaning.
            step.flag = fieldSpec.presence == P::FlagSet ? fieldSpec.flag : 0;
            step.width = fieldSpec.encoding == E::Word ? 2 : 1;
            switch (fieldSpec.rule) {
                case FlagRule::SetsFlags: step.sets = true; break;
                case FlagRule::ShiftIn8: step.shift = 8; break;
                case FlagRule::ShiftIn16: step.shift = 16; break;
                case FlagRule::ShiftIn24: step.shift = 24; break;
                // Rules that look at a version, at extension pairs or at a kind cannot be
                // expressed as a shift into the flag set, so they send the layout to the decoder.
                default: recipe.form = SizeForm::Decode; break;
            }
            // The chain reader knows one byte, or a word that replaces the flags; a shifted word,
            // a varuint or a step taken on a clear bit is left to the decoder.
            bool plain = fieldSpec.encoding == E::Byte || (fieldSpec.encoding == E::Word && step.sets);
            if (!plain || fieldSpec.presence == P::FlagClear) recipe.form = SizeForm::Decode;
        }
        recipe.stepCount = index.prefixCount;
    }
    return recipe;
}

// The sole place where a MessageLayout is put together, so that index, tables and recipe are
// derived from the same field array. Tables passed in must have been made from that same array, or
// the sizes and the fields present would disagree.
constexpr MessageLayout makeLayout(const char* keyword, const FieldSpec* fields, size_t count, bool flagsFromId,
                                   const MessageLayout* const* kinds, const FlagTables* flagTables = nullptr) {
    PresenceIndex index = indexFields(fields, count);
    return MessageLayout{keyword, fields, static_cast<uint8_t>(count), flagsFromId, kinds, index, flagTables,
                         recipeOf(fields, count, index, flagTables != nullptr)};
}

// The same fields as the bit loops of the decoder find, one table entry per flag byte value.
template <size_t N>
constexpr FlagTables tablesOf(const FieldSpec (&fields)[N]) {
    // Indexes the array again by the same function as makeLayout, so the bit numbers in the tables
    // match those of the layout.
    PresenceIndex index = indexFields(fields, N);
    FlagTables tables;
    for (int byte = 0; byte < 4; ++byte) {
        for (int value = 0; value < 256; ++value) {
            uint32_t present = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int flag = 8 * byte + bit;
                bool set = (value >> bit) & 1;
                // A set bit brings its setFields and a clear one its clearFields. Value 0 of the
                // second byte is therefore not empty for an entity update: 0x4000 is clear there,
                // and the entity's byte form is present.
                if (set) present |= index.setFields[flag];
                if (!set && (index.clearBits >> flag) & 1u) present |= index.clearFields[flag];
            }
            tables.fieldsOfByte[byte][value] = present;
            // Fields and counts are split by flag byte, so the answer for a full 32-bit flag set
            // is the union, or the sum, of four lookups. A field depends on one bit and so turns
            // up in one of the four at most.
            tables.countsOfByte[byte][value] = countsOf(present, index);
        }
    }
    return tables;
}
// Tables are made for the messages whose flag bytes form a plain chain: clientdata, the entity
// update and sound, in the protocol 15 and the later forms.
constexpr FlagTables ClientDataTables = tablesOf(ClientDataFields);
constexpr FlagTables ClientDataLaterTables = tablesOf(ClientDataLaterFields);
constexpr FlagTables UpdateEntityTables = tablesOf(UpdateEntityFields);
constexpr FlagTables UpdateEntityLaterTables = tablesOf(UpdateEntityLaterFields);
constexpr FlagTables SoundTables = tablesOf(SoundFields);
constexpr FlagTables SoundLaterTables = tablesOf(SoundLaterFields);
// For layouts without flag tables, flags from the id or kinds. The count comes from the array's
// type and cannot get out of step with it.
template <size_t N>
constexpr MessageLayout layout(const char* keyword, const FieldSpec (&fields)[N]) {
    return makeLayout(keyword, fields, N, false, nullptr);
}
// A message of the id byte alone.
constexpr MessageLayout bare(const char* keyword) { return makeLayout(keyword, nullptr, 0, false, nullptr); }

constexpr MessageLayout TempEntityBeam = layout("temp_entity", TempEntityBeamFields);
constexpr MessageLayout TempEntityPoint = layout("temp_entity", TempEntityPointFields);
constexpr MessageLayout TempEntityRaw8 = layout("temp_entity", TempEntityRaw8Fields);
constexpr MessageLayout TempEntityRaw14 = layout("temp_entity", TempEntityRaw14Fields);

// One entry for each value of the kind byte. A null entry makes the decoder answer NoLayout.
struct KindTable {
    const MessageLayout* kinds[256];
};
// Fills all 256 entries with the point form first and then replaces the exceptions, so in protocol
// 15 an unlisted kind, even 200, is read as a point and none ends as NoLayout. The order of the
// steps matters: the fill would erase the exceptions.
constexpr KindTable makeTempEntityKinds15() {
    KindTable table{};
    for (auto& kind : table.kinds) kind = &TempEntityPoint;
    table.kinds[5] = table.kinds[6] = table.kinds[9] = &TempEntityBeam;
    table.kinds[12] = &TempEntityRaw8;
    table.kinds[13] = &TempEntityRaw14;
    return table;
}
constexpr KindTable TempEntityKinds15 = makeTempEntityKinds15();

constexpr MessageLayout TempEntityColor = layout("temp_entity", TempEntityColorFields);
// In the later protocols kinds 12 and 13 have fields, and kinds past 13 have no layout.
constexpr KindTable makeTempEntityKindsLater() {
    // Starts from null entries and fills 0 to 13 only, the loop's bound being what leaves the
    // kinds above without a layout.
    KindTable table{};
    for (int kind = 0; kind <= 13; ++kind) table.kinds[kind] = &TempEntityPoint;
    table.kinds[5] = table.kinds[6] = table.kinds[9] = table.kinds[13] = &TempEntityBeam;
    table.kinds[12] = &TempEntityColor;
    return table;
}
constexpr KindTable TempEntityKindsLater = makeTempEntityKindsLater();

// Indexed by the id byte; a null entry is an id without a layout.
struct LayoutTable {
    const MessageLayout* byId[256];
};

// The layouts from here on are constants with static storage. The tables and each decoded Message
// hold plain pointers to them, which stay valid for the whole run and can be compared for
// identity, as makeSkipTable does.
constexpr MessageLayout Bad = bare("bad");
constexpr MessageLayout Nop = bare("nop");
constexpr MessageLayout Disconnect = bare("disconnect");
constexpr MessageLayout UpdateStat = layout("updatestat", UpdateStatFields);
constexpr MessageLayout Version = layout("version", VersionFields);
constexpr MessageLayout SetView = layout("setview", SetViewFields);
constexpr MessageLayout Sound =
    makeLayout("sound", SoundFields, std::size(SoundFields), false, nullptr, &SoundTables);
constexpr MessageLayout Time = layout("time", TimeFields);
constexpr MessageLayout Print = layout("print", TextFields);
constexpr MessageLayout StuffText = layout("stufftext", TextFields);
constexpr MessageLayout SetAngle = layout("setangle", SetAngleFields);
// Has neither one string nor flag tables, so it goes field by field. This records the offset of
// every field present, which extensionPairs uses.
constexpr MessageLayout ServerInfo = layout("serverinfo", ServerInfoFields);
constexpr MessageLayout LightStyle = layout("lightstyle", LightStyleFields);
constexpr MessageLayout UpdateName = layout("updatename", UpdateNameFields);
constexpr MessageLayout UpdateFrags = layout("updatefrags", UpdateFragsFields);
constexpr MessageLayout ClientData =
    makeLayout("clientdata", ClientDataFields, std::size(ClientDataFields), false, nullptr, &ClientDataTables);
constexpr MessageLayout StopSound = layout("stopsound", StopSoundFields);
constexpr MessageLayout UpdateColors = layout("updatecolors", UpdateColorsFields);
constexpr MessageLayout Particle = layout("particle", ParticleFields);
constexpr MessageLayout Damage = layout("damage", DamageFields);
constexpr MessageLayout SpawnStatic = layout("spawnstatic", SpawnStaticFields);
constexpr MessageLayout SpawnBinary = bare("spawnbinary");
constexpr MessageLayout SpawnBaseline = layout("spawnbaseline", SpawnBaselineFields);
// Only the kind byte is described here; the kind table attached to it supplies the layout that a
// decoded message ends up with.
constexpr MessageLayout TempEntity = makeLayout("temp_entity", TempEntityKindFields, 1, false, TempEntityKinds15.kinds);
constexpr MessageLayout SetPause = layout("setpause", ByteValueFields);
constexpr MessageLayout SignonNum = layout("signonnum", ByteValueFields);
constexpr MessageLayout CenterPrint = layout("centerprint", TextFields);
constexpr MessageLayout KilledMonster = bare("killedmonster");
constexpr MessageLayout FoundSecret = bare("foundsecret");
constexpr MessageLayout SpawnStaticSound = layout("spawnstaticsound", SpawnStaticSoundFields);
constexpr MessageLayout Intermission = bare("intermission");
constexpr MessageLayout Finale = layout("finale", TextFields);
constexpr MessageLayout CdTrack = layout("cdtrack", CdTrackFields);
constexpr MessageLayout SellScreen = bare("sellscreen");
constexpr MessageLayout Id34 = layout("", Id34Fields);
constexpr MessageLayout UpdateEntity = makeLayout("updateentity", UpdateEntityFields, std::size(UpdateEntityFields),
                                                  true, nullptr, &UpdateEntityTables);

constexpr MessageLayout Skybox = layout("skybox", TextFields);
constexpr MessageLayout BonusFlash = bare("bf");
constexpr MessageLayout Fog = layout("fog", FogFields);
constexpr MessageLayout SpawnBaseline2 = layout("spawnbaseline2", SpawnBaseline2Fields);
constexpr MessageLayout SpawnStatic2 = layout("spawnstatic2", SpawnStatic2Fields);
constexpr MessageLayout SpawnStaticSound2 = layout("spawnstaticsound2", SpawnStaticSound2Fields);
constexpr MessageLayout Achievement = layout("achievement", TextFields);
constexpr MessageLayout LocalSound = layout("localsound", LocalSoundFields);

constexpr MessageLayout SoundLater =
    makeLayout("sound", SoundLaterFields, std::size(SoundLaterFields), false, nullptr, &SoundLaterTables);
constexpr MessageLayout ClientDataLater = makeLayout("clientdata", ClientDataLaterFields,
                                                     std::size(ClientDataLaterFields), false, nullptr,
                                                     &ClientDataLaterTables);
constexpr MessageLayout TempEntityLater =
    makeLayout("temp_entity", TempEntityKindFields, 1, false, TempEntityKindsLater.kinds);
constexpr MessageLayout UpdateEntityLater =
    makeLayout("updateentity", UpdateEntityLaterFields, std::size(UpdateEntityLaterFields), true, nullptr,
               &UpdateEntityLaterTables);

constexpr MessageLayout TimeAck = layout("time", TimeAckFields);
constexpr MessageLayout UpdateStatByte = layout("updatestatbyte", UpdateStatByteFields);
constexpr MessageLayout UpdateStatFloat = layout("updatestatfloat", UpdateStatFloatFields);
constexpr MessageLayout UpdateStatString = layout("updatestatstring", UpdateStatStringFields);
constexpr MessageLayout Precache = layout("precache", PrecacheFields);
constexpr MessageLayout TrailParticles = layout("trailparticles", TrailParticlesFields);
constexpr MessageLayout PointParticles = layout("pointparticles", PointParticlesFields);
constexpr MessageLayout PointParticles1 = layout("pointparticles1", PointParticles1Fields);
constexpr MessageLayout VoiceChat = layout("voicechat", VoiceChatFields);
constexpr MessageLayout SetAngleDelta = layout("setangledelta", SetAngleDeltaFields);
constexpr MessageLayout SpawnStatic3 = layout("spawnstatic3", SpawnStatic3Fields);
constexpr MessageLayout SpawnBaseline3 = layout("spawnbaseline3", SpawnBaseline3Fields);
constexpr MessageLayout UpdateEntities = layout("updateentities", UpdateEntitiesFields);
constexpr MessageLayout UpdateEntitiesAck = layout("updateentities", UpdateEntitiesAckFields);
// Built in a lambda because the known flags must be set after the layout is made and the result
// must still be constexpr. The known bits come to 0xE7FF, so 0x0800, 0x1000 and everything from
// 0x10000 up make the message one without a layout.
constexpr MessageLayout SoundDelta = [] {
    MessageLayout sound = layout("sound", SoundDeltaFields);
    sound.flagsWithoutLayout = ~SoundDeltaKnownFlags;
    return sound;
}();

constexpr MessageLayout TempEntityBeamExt = layout("temp_entity", TempEntityBeamExtFields);
constexpr MessageLayout TempEntityPrecipitation = layout("temp_entity", TempEntityPrecipitationFields);
// With deltas the beams name their entity by an extentity, kinds 12 and 13 have fields in every
// protocol, rain and snow are added, and the other kinds past 13 have no layout.
constexpr KindTable makeTempEntityKindsDelta() {
    // Kinds 14 to 54 and those from 57 up stay null. The beams take the ExtEntity form, which can
    // differ in length from the word, so a table mixed up with the one above would misplace all
    // that follows.
    KindTable table{};
    for (int kind = 0; kind <= 13; ++kind) table.kinds[kind] = &TempEntityPoint;
    table.kinds[5] = table.kinds[6] = table.kinds[9] = table.kinds[13] = &TempEntityBeamExt;
    table.kinds[12] = &TempEntityColor;
    table.kinds[55] = table.kinds[56] = &TempEntityPrecipitation;
    return table;
}
constexpr KindTable TempEntityKindsDelta = makeTempEntityKindsDelta();
constexpr MessageLayout TempEntityDelta =
    makeLayout("temp_entity", TempEntityKindFields, 1, false, TempEntityKindsDelta.kinds);

// Called while the protocol 15 table is made, and the later table starts as a copy of that one, so
// one call serves both.
constexpr void addLaterIds(LayoutTable& table) {
    table.byId[IdSkybox] = &Skybox;
    table.byId[IdBonusFlash] = &BonusFlash;
    table.byId[IdFog] = &Fog;
    table.byId[IdSpawnBaseline2] = &SpawnBaseline2;
    table.byId[IdSpawnStatic2] = &SpawnStatic2;
    table.byId[IdSpawnStaticSound2] = &SpawnStaticSound2;
    table.byId[IdAchievement] = &Achievement;
    table.byId[IdLocalSound] = &LocalSound;
}

// The position in the list is the id, from 0 for bad to 34 for the last entry. Inserting or
// removing a line shifts every id after it. Ids between the list and the entity updates stay null
// unless addLaterIds names them.
constexpr LayoutTable makeLayouts15() {
    LayoutTable table{};
    const MessageLayout* named[] = {
        &Bad,         &Nop,          &Disconnect,    &UpdateStat,    &Version,       &SetView,     &Sound,
        &Time,        &Print,        &StuffText,     &SetAngle,      &ServerInfo,    &LightStyle,  &UpdateName,
        &UpdateFrags, &ClientData,   &StopSound,     &UpdateColors,  &Particle,      &Damage,      &SpawnStatic,
        &SpawnBinary, &SpawnBaseline, &TempEntity,   &SetPause,      &SignonNum,     &CenterPrint, &KilledMonster,
        &FoundSecret, &SpawnStaticSound, &Intermission, &Finale,     &CdTrack,       &SellScreen,  &Id34,
    };
    for (size_t id = 0; id < sizeof(named) / sizeof(named[0]); ++id) table.byId[id] = named[id];
    // Each id of this range is an entity update; they share one layout because the id's low seven
    // bits are flags, not a message number.
    for (size_t id = IdUpdateEntityFirst; id < 256; ++id) table.byId[id] = &UpdateEntity;
    addLaterIds(table);
    return table;
}
constexpr LayoutTable Layouts15 = makeLayouts15();

// Copies the protocol 15 table and replaces just the messages whose fields differ. A layout
// changed in makeLayouts15 therefore changes here as well, unless its id is replaced below.
constexpr LayoutTable makeLayoutsLater() {
    LayoutTable table = makeLayouts15();
    table.byId[IdSound] = &SoundLater;
    table.byId[IdClientData] = &ClientDataLater;
    table.byId[IdTempEntity] = &TempEntityLater;
    for (size_t id = IdUpdateEntityFirst; id < 256; ++id) table.byId[id] = &UpdateEntityLater;
    return table;
}
constexpr LayoutTable LayoutsLater = makeLayoutsLater();

// Whether the bytes at `at` begin with a marker of the serverinfo prefix and its bit set.
bool startsWithMarker(const uint8_t* at, const uint8_t* end) {
    // loadLong needs four bytes. Whether the four bytes of the set follow too is not checked here;
    // sizeField does that.
    if (end - at < 4) return false;
    const uint32_t marker = loadLong(at);
    return marker == ExtensionMarker1 || marker == ExtensionMarker2;
}

// The extension sets that the prefix pairs in `size` bytes at `at` name: the last pair of each
// marker holds.
ProtocolState prefixSets(const uint8_t* at, size_t size) {
    // A marker that does not occur leaves its set as a new ProtocolState has it. Only the two
    // extension members of the result are filled in by the pairs, so callers should take nothing
    // else from it.
    ProtocolState sets;
    for (ExtensionPairCursor pairs{at, at + size}; ;) {
        uint32_t marker = 0;
        uint32_t set = 0;
        if (!pairs.advance(marker, set)) break;
        (marker == ExtensionMarker1 ? sets.extensions1 : sets.extensions2) = set;
    }
    return sets;
}

DecodeStatus sizeField(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end,
                       const ProtocolState& protocol, size_t& size);
size_t plainFieldSize(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end,
                      const ProtocolState& protocol);

// The size includes the zero byte: an empty string gives 1, and 0 is free to mean that no zero
// byte stands before end. Callers rely on that to tell an empty string from a damaged one.
size_t stringSize(const uint8_t* at, const uint8_t* end) {
    if (at >= end) return 0;
    const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
    if (zero == nullptr) return 0;
    return static_cast<size_t>(static_cast<const uint8_t*>(zero) - at) + 1;
}

}  // namespace

namespace {

// The layouts that the extension sets add to those of the protocol, or change.
[[gnu::noinline]] const MessageLayout* extendedLayout(const ProtocolState& protocol, const MessageLayout* base,
                                                      uint8_t id) {
    const uint32_t set2 = protocol.extensions2;
    const bool deltas = protocol.deltas();
    // Where the needed extension is absent the base layout is handed back, which may be null, and
    // the id then has no layout. The ids in this switch are the only ones that the extension sets
    // can affect.
    switch (id) {
        case IdSound: return deltas ? &SoundDelta : base;
        case IdTime: return protocol.predictionInfo() ? &TimeAck : base;
        // An id that is reused: without deltas it is the bare spawnbinary, with them a static
        // entity with fields. Reading it under the wrong state would lose the place of every
        // message after it.
        case IdSpawnBinary: return deltas ? &SpawnStatic3 : base;
        case IdTempEntity: return deltas ? &TempEntityDelta : base;
        case IdUpdateStatByte: return deltas ? &UpdateStatByte : base;
        case IdSpawnBaseline3: return deltas ? &SpawnBaseline3 : base;
        case IdUpdateStatString: return deltas ? &UpdateStatString : base;
        case IdUpdateStatFloat: return deltas ? &UpdateStatFloat : base;
        case IdUpdateEntities:
            if (!deltas) return base;
            // The acknowledgement word changes the order of the fields as well as the size, so the
            // two forms need separate layouts.
            return protocol.predictionInfo() ? &UpdateEntitiesAck : &UpdateEntities;
        case IdPrecache: return set2 != 0 ? &Precache : base;
        case IdTrailParticles: return set2 != 0 ? &TrailParticles : base;
        case IdPointParticles: return set2 != 0 ? &PointParticles : base;
        case IdPointParticles1: return set2 != 0 ? &PointParticles1 : base;
        case IdVoiceChat: return (set2 & ExtensionVoiceChat) != 0 ? &VoiceChat : base;
        case IdSetAngleDelta: return (set2 & ExtensionSetAngleDelta) != 0 ? &SetAngleDelta : base;
        default: return base;
    }
}

}  // namespace

// Protocols 666 and 999 share a table; what sets them apart, the sizes of coordinates and angles,
// is in the protocol state and not in the layouts. A null base may still become a layout when an
// extension set adds the id. Null as the final answer means NoLayout to the callers.
const MessageLayout* layoutFor(const ProtocolState& protocol, uint8_t id) {
    const MessageLayout* base = protocol.protocol != 15 ? LayoutsLater.byId[id] : Layouts15.byId[id];
    if (!protocol.extended()) [[likely]] return base;
    return extendedLayout(protocol, base, id);
}

// Short counts eighths, so 801 gives 100.125. Short24 adds the byte to the signed whole part even
// below zero: a short of -2 with a byte of 51 is -2 + 0.2 = -1.8. encodeCoord takes the floor for
// the same reason.
float decodeCoord(const uint8_t* at, const ProtocolState& protocol) {
    switch (protocol.coord) {
        case CoordForm::Short: return static_cast<float>(loadShort(at)) * 0.125f;
        case CoordForm::Short24: return static_cast<float>(loadShort(at) + at[2] / 255.0);
        case CoordForm::Int32: return static_cast<float>(static_cast<int32_t>(loadLong(at)) / 16.0);
        case CoordForm::Float: return loadFloat(at);
    }
    return 0.0f;
}

void encodeCoord(float value, const ProtocolState& protocol, uint8_t* out) {
    // The cast to int64_t cuts toward zero, so 100.2 in eighths, 801.6, becomes 801. The caller
    // then keeps the low bits: 4096 gives 32768, which reads back from a short as -4096.
    // Not-a-number fails both comparisons and gives 0, where a direct cast would be undefined.
    auto wrapped = [](double scaled) {
        // Out-of-range values wrap as the two's complement integer would.
        if (!(scaled > -9.2e18 && scaled < 9.2e18)) return static_cast<uint32_t>(0);
        return static_cast<uint32_t>(static_cast<int64_t>(scaled));
    };
    switch (protocol.coord) {
        case CoordForm::Short: storeWord(out, static_cast<uint16_t>(wrapped(static_cast<double>(value) * 8.0))); return;
        case CoordForm::Short24: {
            // Rounding down keeps the fraction from being negative, as the byte has no sign. For
            // -1.8 the whole part is -2 and the fraction 0.2, which is stored as 51.
            double whole = std::floor(static_cast<double>(value));
            storeWord(out, static_cast<uint16_t>(wrapped(whole)));
            out[2] = static_cast<uint8_t>(std::lround((static_cast<double>(value) - whole) * 255.0));
            return;
        }
        case CoordForm::Int32: storeLong(out, wrapped(static_cast<double>(value) * 16.0)); return;
        case CoordForm::Float: storeFloat(out, value); return;
    }
}

// The first member tells the float forms, which have no steps. The next two say how many steps
// make how many units, 8 to 1 for the short form, and the last two are the least and the most step
// that can be stored.
StepForm coordSteps(const ProtocolState& protocol) {
    switch (protocol.coord) {
        case CoordForm::Short: return {false, 8, 1, INT16_MIN, INT16_MAX};
        // A short of whole units and a byte of 255ths: steps of 1/255, the byte never 255.
        case CoordForm::Short24: return {false, 255, 1, INT16_MIN * 255LL, INT16_MAX * 255LL + 254};
        case CoordForm::Int32: return {false, 16, 1, INT32_MIN, INT32_MAX};
        case CoordForm::Float: return {true, 1, 1, 0, 0};
    }
    return {};
}

// Here the ratio is steps to degrees: 256 or 65536 steps make 360. The range is the signed one,
// half a turn to either side, matching the signed reading in decodeAngle.
StepForm angleSteps(const ProtocolState& protocol) {
    switch (protocol.angle) {
        case AngleForm::Byte: return {false, 256, 360, INT8_MIN, INT8_MAX};
        case AngleForm::Short: return {false, 65536, 360, INT16_MIN, INT16_MAX};
        case AngleForm::Float: return {true, 1, 1, 0, 0};
    }
    return {};
}

StepForm angle16Steps(const ProtocolState& protocol) {
    if (protocol.angle == AngleForm::Float) return {true, 1, 1, 0, 0};
    return {false, 65536, 360, INT16_MIN, INT16_MAX};
}

void storeAngle16Steps(int64_t steps, const ProtocolState& protocol, uint8_t* out) {
    if (protocol.angle == AngleForm::Float) {
        storeLong(out, static_cast<uint32_t>(steps));
    } else {
        storeWord(out, static_cast<uint16_t>(steps));
    }
}

size_t storeVarUint(uint64_t value, uint8_t* out) {
    const size_t length = varUintLength(value);
    const size_t more = length - 1;
    // The leading one bits count the bytes after the first; the value follows, most significant first.
    for (size_t i = length; i-- > 1;) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    out[0] = static_cast<uint8_t>((more < 8 ? value : 0) | (0xFF00u >> more));
    return length;
}

// Writes steps exactly, without the rounding that encodeCoord needs for a float. The caller keeps
// the steps within the range of coordSteps; the casts would otherwise drop the high bits.
void storeCoordSteps(int64_t steps, const ProtocolState& protocol, uint8_t* out) {
    switch (protocol.coord) {
        case CoordForm::Short: storeWord(out, static_cast<uint16_t>(steps)); return;
        case CoordForm::Short24: {
            // Division in C++ rounds toward zero, but the byte can only add to the whole part, so
            // negative steps are rounded down by hand. For -1 this gives whole -1 and byte 254,
            // and -1 + 254/255 is -1/255 again; for -255 it gives -1 and byte 0.
            int64_t whole = steps >= 0 ? steps / 255 : -((-steps + 254) / 255);
            storeWord(out, static_cast<uint16_t>(whole));
            out[2] = static_cast<uint8_t>(steps - whole * 255);
            return;
        }
        case CoordForm::Int32:
        // In the float form the steps are the float's 32 bits, so they are stored unchanged, just
        // like the integer form.
        case CoordForm::Float: storeLong(out, static_cast<uint32_t>(steps)); return;
    }
}

// Negative steps are stored as two's complement: -64 in the byte form becomes 192. In the float
// form the value is the bits of the float, not a number of degrees.
void storeAngleSteps(int64_t steps, const ProtocolState& protocol, uint8_t* out) {
    switch (protocol.angle) {
        case AngleForm::Byte: out[0] = static_cast<uint8_t>(steps); return;
        case AngleForm::Short: storeWord(out, static_cast<uint16_t>(steps)); return;
        case AngleForm::Float: storeLong(out, static_cast<uint32_t>(steps)); return;
    }
}

// The byte is read as signed, so 64 is 90 degrees and 192, being -64, is -90. The results of the
// integer forms run from -180 to just below 180.
float decodeAngle(const uint8_t* at, const ProtocolState& protocol) {
    switch (protocol.angle) {
        case AngleForm::Byte: return static_cast<float>(static_cast<int8_t>(at[0])) * (1.0f / 256.0f) * 360.0f;
        case AngleForm::Short: return static_cast<float>(loadShort(at)) * (360.0f / 65536.0f);
        case AngleForm::Float: return loadFloat(at);
    }
    return 0.0f;
}

// Mirrors the size rule for this encoding in sizeField: four bytes as a float, otherwise a short
// even where ordinary angles are one byte. The two must agree, or the value would be read across a
// field's end.
float decodeAngle16(const uint8_t* at, const ProtocolState& protocol) {
    if (protocol.angle == AngleForm::Float) return loadFloat(at);
    return static_cast<float>(loadShort(at)) * (360.0f / 65536.0f);
}

namespace {

[[noreturn]] void failProtocol(std::string_view path, uint32_t version) {
    // The version is printed as signed, so a field of all one bits shows as -1 and not as
    // 4294967295.
    fatalError("vistrim: " + std::string(path) + ": protocol " + std::to_string(static_cast<int32_t>(version)) +
               " not supported");
}

void setProtocol(ProtocolState& protocol, uint32_t version, std::string_view path) {
    // Tested before the state is changed, and failProtocol does not return, so the protocol number
    // set here is one of the three. layoutFor can then treat everything other than 15 as the later
    // table.
    if (version != 15 && version != 666 && version != 999) failProtocol(path, version);
    protocol.protocol = version;
}

}  // namespace

ExtensionPairCursor extensionPairs(const Message& message) {
    // Without the prefix the cursor gets an empty range, so callers can loop over it without
    // testing for the field first.
    if (!message.has(Field::Extensions)) return ExtensionPairCursor{message.bytes, message.bytes};
    const int index = message.indexOf(Field::Extensions);
    const uint8_t* at = message.bytes + message.offsetAt(index);
    // The version is the field right after the prefix, so its offset is where the pairs end. No
    // separate length is stored for them.
    const uint8_t* end = message.bytes + message.offsetOf(Field::ServerVersion);
    return ExtensionPairCursor{at, end};
}

// Expects a decoded serverinfo. What it sets replaces the former state in full: the version, both
// extension sets and the two forms with their sizes, so nothing of an earlier server's state stays
// in them.
void applyServerInfo(ProtocolState& protocol, const Message& message, std::string_view path) {
    uint32_t version = static_cast<uint32_t>(message.integer(Field::ServerVersion));
    setProtocol(protocol, version, path);
    const ExtensionPairCursor pairs = extensionPairs(message);
    const ProtocolState sets = prefixSets(pairs.next, static_cast<size_t>(pairs.end - pairs.next));
    // Assigned even when the message has no prefix; the sets are then those of a new state, which
    // ends any extensions that were on before.
    protocol.extensions1 = sets.extensions1;
    protocol.extensions2 = sets.extensions2;
    // The forms of protocols 15 and 666, and the starting point for 999, whose flags below may
    // replace them. A size and its form must change together: the size moves the decoder on, while
    // the form decides how many bytes are read.
    protocol.coordSize = 2;
    protocol.angleSize = 1;
    protocol.coord = CoordForm::Short;
    protocol.angle = AngleForm::Byte;
    if (version != 999) return;
    uint32_t flags = static_cast<uint32_t>(message.integer(Field::ProtocolFlags));
    // Only one coordinate form can hold, so the bits are tried in a fixed order: 0x10 wins over
    // 0x80, and that over 0x08. Flags 0x98 thus mean floats. Flags 0x0A mean three-byte
    // coordinates and two-byte angles.
    if (flags & 0x10) {
        protocol.coord = CoordForm::Float;
        protocol.coordSize = 4;
    } else if (flags & 0x80) {
        protocol.coord = CoordForm::Int32;
        protocol.coordSize = 4;
    } else if (flags & 0x08) {
        protocol.coord = CoordForm::Short24;
        protocol.coordSize = 3;
    }
    // Chosen apart from the coordinates, with 0x04 winning over 0x02.
    if (flags & 0x04) {
        protocol.angle = AngleForm::Float;
        protocol.angleSize = 4;
    } else if (flags & 0x02) {
        protocol.angle = AngleForm::Short;
        protocol.angleSize = 2;
    }
}

// Changes the protocol number alone. The coordinate and angle forms and the extension sets stay as
// they are until the next serverinfo.
void applyVersion(ProtocolState& protocol, const Message& message, std::string_view path) {
    setProtocol(protocol, static_cast<uint32_t>(message.integer(Field::Value)), path);
}

namespace {

DecodeStatus sizeField(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end,
                       const ProtocolState& protocol, size_t& size) {
    const size_t left = static_cast<size_t>(end - at);
    auto fits = [&](size_t wanted) {
        size = wanted;
        return left >= wanted ? DecodeStatus::Ok : DecodeStatus::Damaged;
    };
    switch (fieldSpec.encoding) {
        case E::VarUint: return left == 0 ? DecodeStatus::Damaged : fits(varUintSize(at));
        case E::ExtEntity: return left < 2 ? DecodeStatus::Damaged : fits(extEntitySize(at));
        case E::Angle16: return fits(protocol.angle == AngleForm::Float ? 4 : 2);
        case E::ExtensionPairs: {
            // A marker whose bit set is cut off makes the message run past the payload.
            size_t pairs = 0;
            while (left >= 8 * pairs + 4 && startsWithMarker(at + 8 * pairs, end)) ++pairs;
            return fits(8 * pairs);
        }
        case E::CountedBytes: return left < 2 ? DecodeStatus::Damaged : fits(2 + static_cast<size_t>(loadWord(at)));
        case E::EntityDelta: return sizeEntityDelta(at, end, protocol, size);
        case E::DeltaEntries: return sizeDeltaEntries(at, end, protocol, size);
        default: break;
    }
    size = plainFieldSize(fieldSpec, at, end, protocol);
    return size != 0 ? DecodeStatus::Ok : DecodeStatus::Damaged;
}

// Sizes the encodings that need no status of their own: fixed sizes, those set by the protocol
// state, and those that end with a zero byte.
size_t plainFieldSize(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end,
                      const ProtocolState& protocol) {
    size_t size = 0;
    switch (fieldSpec.encoding) {
        case E::Byte:
        case E::SignedByte: size = 1; break;
        case E::Short:
        case E::Word: size = 2; break;
        case E::Long:
        case E::Float: size = 4; break;
        case E::Coord: size = protocol.coordSize; break;
        case E::Angle: size = protocol.angleSize; break;
        case E::Raw: size = fieldSpec.rawLength; break;
        case E::String:
        case E::ZeroRun: return stringSize(at, end);
        // Adds up strings until an empty one, which is the zero that ends the list. Names a and bc
        // take 2 + 3 bytes and the end 1, so the list is 6. If the payload stops before that end,
        // stringSize gives 0 and so does the list.
        case E::NameList: {
            const uint8_t* next = at;
            for (;;) {
                size_t name = stringSize(next, end);
                if (name == 0) return 0;
                next += name;
                if (name == 1) return static_cast<size_t>(next - at);
            }
        }
        default: return 0;  // the encodings of sizeField
    }
    return static_cast<size_t>(end - at) >= size ? size : 0;
}

}  // namespace

// Drops the reason for a failure: 0 covers both damage and a missing layout within a delta. It is
// also the true size of an extension field without pairs.
size_t fieldSize(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end, const ProtocolState& protocol) {
    size_t size = 0;
    return sizeField(fieldSpec, at, end, protocol, size) == DecodeStatus::Ok ? size : 0;
}

namespace {

// The bytes of fields counted by size class: one multiplication by the sizes of the classes
// laid out in the opposite lane order leaves the sum of products in lane 4. No lane of the
// product exceeds 12 bits (at most 32 fields of at most 4 bytes), so none carries into it.
inline uint32_t sizeOfCounts(uint64_t counts, const ProtocolState& protocol) {
    // Lane by lane the sizes run opposite to the counts, so in lane 4 each count meets its own
    // size: bytes by 1, words by 2, longs by 4, then coordinates and angles by the protocol's
    // sizes. For updatestat, one byte and one long, the lane holds 1 + 4 = 5.
    const uint64_t sizes = protocol.angleSize | (static_cast<uint64_t>(protocol.coordSize) << 12) |
                           (uint64_t{4} << 24) | (uint64_t{2} << 36) | (uint64_t{1} << 48);
    return static_cast<uint32_t>(((counts * sizes) >> 48) & 0xFFF);
}

// The flag bytes of a flag chain, read into the flag set; false when they run past end.
// Records where each one stands when a message is given.
inline bool readFlagChain(const SizeRecipe& recipe, const uint8_t* start, const uint8_t* end, const uint8_t*& at,
                          uint32_t& flags, Message* message) {
    // Steps run in wire order because a step's flag may have been read by the step before it. A
    // clientdata word with 0x8000 brings a byte into bits 16 to 23, and its top bit becomes
    // 0x800000, the flag that the third step tests.
    for (int i = 0; i < recipe.stepCount; ++i) {
        const FlagStep& step = recipe.steps[i];
        if (step.flag != 0 && (flags & step.flag) == 0) continue;
        if (static_cast<size_t>(end - at) < step.width) return false;
        if (message != nullptr) {
            // The step number can serve as the field index since the prefix fields are the first
            // of the layout, one step for each.
            message->fieldOffset[i] = static_cast<uint16_t>(at - start);
            message->present |= 1u << i;
        }
        uint32_t value = step.width == 1 ? at[0] : loadWord(at);
        // A setting step replaces the flags, and the others add their bits above those already
        // there. The caller's position and flags have moved on even when a later step fails, so
        // they are of no use after false.
        flags = step.sets ? value : flags | (value << step.shift);
        at += step.width;
    }
    return true;
}

// Adding is enough to combine the four entries: they count different fields, and the lanes are
// wide enough for all 32.
inline uint64_t countsOfFlags(const FlagTables& tables, uint32_t flags) {
    return tables.countsOfByte[0][flags & 0xFF] + tables.countsOfByte[1][(flags >> 8) & 0xFF] +
           tables.countsOfByte[2][(flags >> 16) & 0xFF] + tables.countsOfByte[3][flags >> 24];
}

// Sets what every decoded message holds before its fields are read: the message of one byte
// that an id without a layout leaves. Returns the layout, or null.
const MessageLayout* startMessage(const uint8_t* start, const ProtocolState& protocol, Message& message) {
    const MessageLayout* layout = layoutFor(protocol, *start);
    // The message points into the payload but takes its own copy of the protocol state. The
    // payload must outlive it, while a later serverinfo does not change how its fields are read.
    message.bytes = start;
    message.id = *start;
    message.protocol = protocol;
    message.layout = layout;
    message.present = 0;
    message.decoded = 0;
    message.size = 1;
    return layout;
}

}  // namespace

// Reads the id byte before any length test, so position must be below length. On a status other
// than Ok the message still has its id, layout and a size of 1, but its fields are not to be used.
DecodeStatus decodeMessage(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                           Message& message) {
    const uint8_t* start = payload + position;
    const uint8_t* end = payload + length;
    const uint8_t id = *start;
    const MessageLayout* layout = startMessage(start, protocol, message);
    if (layout == nullptr) return DecodeStatus::NoLayout;

    // The common shapes of layout are decoded straight from their size recipe; the fields and
    // offsets come out as the field-by-field decoder finds them.
    const SizeRecipe& recipe = layout->sizing;
    const PresenceIndex& index = layout->presence;
    // For an entity update the id's low seven bits are the first flags; id 0x82, for example,
    // starts with 0x02.
    uint32_t flags = layout->flagsFromId ? (id & 0x7Fu) : 0u;
    const uint8_t* at = start + 1;
    switch (recipe.form) {
        case SizeForm::Fixed: {
            uint32_t size = 1 + sizeOfCounts(recipe.counts, protocol);
            if (static_cast<size_t>(end - start) < size) return DecodeStatus::Damaged;
            // All fields are present and none has its offset recorded. restStart marks where the
            // run of fixed-size fields begins, here right after the id.
            message.present = index.alwaysFields;
            message.restStart = 1;
            message.flags = flags;
            message.size = size;
            return DecodeStatus::Ok;
        }
        case SizeForm::Text: {
            size_t text = stringSize(at, end);
            if (text == 0) return DecodeStatus::Damaged;
            // This one offset is recorded because the field is a string, whose layout is eager,
            // and eager fields have their offsets stored by decodeByFields too.
            message.fieldOffset[0] = 1;
            message.present = 1;
            message.restStart = 1;
            message.flags = flags;
            message.size = static_cast<uint32_t>(1 + text);
            return DecodeStatus::Ok;
        }
        case SizeForm::FlagChain: {
            if (!readFlagChain(recipe, start, end, at, flags, &message)) return DecodeStatus::Damaged;
            const FlagTables& tables = *layout->flagTables;
            // The unconditional fields and those brought by the flags are added as lanes first, so
            // one multiplication sizes them all. The flag bytes are not among them, as at has
            // already moved past those.
            uint32_t restSize = sizeOfCounts(recipe.counts + countsOfFlags(tables, flags), protocol);
            if (static_cast<size_t>(end - at) < restSize) return DecodeStatus::Damaged;
            // Adds to what readFlagChain stored, since the flag bytes are fields of their own. In
            // protocol 15, id 0x81 followed by 0x40 gives flags 0x4041 less the clear 0x0040, that
            // is 0x4001: the entity is a word and the message 4 bytes.
            message.present |= index.alwaysFields | tables.fieldsOfByte[0][flags & 0xFF] |
                               tables.fieldsOfByte[1][(flags >> 8) & 0xFF] |
                               tables.fieldsOfByte[2][(flags >> 16) & 0xFF] | tables.fieldsOfByte[3][flags >> 24];
            message.decoded = index.prefixCount;
            message.restStart = static_cast<uint16_t>(at - start);
            message.flags = flags;
            message.size = static_cast<uint32_t>(at - start) + restSize;
            return DecodeStatus::Ok;
        }
        case SizeForm::Decode: break;
    }
    // Starts again from the id byte; the message is set up anew there.
    return decodeByFields(payload, length, position, protocol, message);
}

// The general path for any layout, and the measure for the short paths above, which must give the
// same fields and sizes. Like decodeMessage it needs position to be below length.
DecodeStatus decodeByFields(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                            Message& message) {
    const uint8_t* start = payload + position;
    const uint8_t* end = payload + length;
    const uint8_t id = *start;
    const MessageLayout* layout = startMessage(start, protocol, message);
    if (layout == nullptr) return DecodeStatus::NoLayout;

    uint32_t flags = layout->flagsFromId ? (id & 0x7Fu) : 0u;
    const uint8_t* at = start + 1;
    // Sizes of the fixed-size encodings in this protocol; 0 for the variable ones.
    const uint8_t fixedSize[] = {1, 1, 2, 2, 4, 4, 0, protocol.coordSize, protocol.angleSize, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0};
    // The table is indexed by the encoding's number, so its entries must stand in the order of the
    // enumerators. A new encoding stops the build here until it is given an entry, 0 if sizeField
    // has to measure it.
    static_assert(sizeof fixedSize == static_cast<size_t>(E::DeltaEntries) + 1, "one size per encoding");
    // Finds where the field at `at` ends.
    auto take = [&](const FieldSpec& fieldSpec, size_t& size) {
        size = fixedSize[static_cast<uint8_t>(fieldSpec.encoding)];
        if (size != 0) return static_cast<size_t>(end - at) >= size ? DecodeStatus::Ok : DecodeStatus::Damaged;
        return sizeField(fieldSpec, at, end, protocol, size);
    };

    // The prefix one field at a time: these fields make the flag set (or choose the kind).
    uint32_t present = 0;
    int decoded = 0;
    // The bound is read from layout on each turn. Once a kind is selected, layout is the kind's
    // own, whose prefix is empty, and the loop ends.
    for (int i = 0; i < layout->presence.prefixCount; ++i) {
        // Counts a prefix field as dealt with even when it is absent.
        decoded = i + 1;
        const FieldSpec& fieldSpec = layout->fields[i];
        // This presence looks at the bytes ahead and not at the flags: a serverinfo has the prefix
        // if its first four bytes are one of the two markers.
        if (fieldSpec.presence == P::IfMarked) {
            if (!startsWithMarker(at, end)) continue;
        } else if (fieldSpec.presence != P::Always &&
                   ((flags & fieldSpec.flag) != 0) != (fieldSpec.presence == P::FlagSet)) {
            continue;
        }
        size_t size = 0;
        if (const DecodeStatus status = take(fieldSpec, size); status != DecodeStatus::Ok) return status;
        message.fieldOffset[i] = static_cast<uint16_t>(at - start);
        present |= 1u << i;
        switch (fieldSpec.rule) {
            case FlagRule::None: break;
            // The width tells a flags byte from a flags word; both replace what was in the flag
            // set.
            case FlagRule::SetsFlags: flags = size == 1 ? at[0] : loadWord(at); break;
            case FlagRule::ShiftIn8: {
                // With deltas the sound's second flags are a varuint and may be longer than a
                // byte. Flags 0x04 followed by a varuint of 1 make 0x104, which brings three
                // shorts of velocity.
                const uint64_t more = fieldSpec.encoding == E::VarUint ? varUintAt(at) : at[0];
                // Bits past the 32 of the flag set have no known meaning.
                if ((more >> 24) != 0) return DecodeStatus::NoLayout;
                flags |= static_cast<uint32_t>(more) << 8;
                break;
            }
            case FlagRule::ShiftIn16: flags |= static_cast<uint32_t>(at[0]) << 16; break;
            case FlagRule::ShiftIn24: flags |= static_cast<uint32_t>(at[0]) << 24; break;
            case FlagRule::MarksVersion:
                // Turns the version into a flag bit so that the protocol flags can be an ordinary
                // conditional field. The version comes from the message itself, as the state
                // passed in is still that of the server before.
                if (loadLong(at) == 999) flags |= VersionFlag999;
                break;
            case FlagRule::MarksGameDir:
                // Looks at the pairs in this very message for the same reason; the extension set
                // in the protocol state does not yet include them.
                if ((prefixSets(at, size).extensions2 & ExtensionPredictionInfo) != 0) flags |= GameDirFlag;
                break;
            case FlagRule::SelectsKind: {
                const MessageLayout* kind = layout->kinds[at[0]];
                // The kind byte is known but says nothing about the length of what follows, so the
                // message cannot be measured.
                if (kind == nullptr) return DecodeStatus::NoLayout;
                // The kind's layout begins with the same kind byte; its prefix ends there.
                layout = kind;
                message.layout = kind;
                break;
            }
        }
        at += size;
    }
    // A flag without a known meaning could bring a field of unknown size, so the message is given
    // up before the rest is sized. It is tested after the loop, once all flag bytes are in.
    if ((flags & layout->flagsWithoutLayout) != 0) return DecodeStatus::NoLayout;

    // The rest: the fields this flag set brings, sized at once where every one has a fixed size.
    const PresenceIndex& index = layout->presence;
    uint32_t rest = index.alwaysFields;
    if (const FlagTables* tables = layout->flagTables) {
        rest |= tables->fieldsOfByte[0][flags & 0xFF] | tables->fieldsOfByte[1][(flags >> 8) & 0xFF] |
                tables->fieldsOfByte[2][(flags >> 16) & 0xFF] | tables->fieldsOfByte[3][flags >> 24];
    } else {
        // Visits set bits alone, each turn clearing the lowest one. This and the loop below find
        // the same fields as the tables, for layouts that have none.
        for (uint32_t bits = flags; bits != 0; bits &= bits - 1) rest |= index.setFields[std::countr_zero(bits)];
        for (uint32_t bits = index.clearBits & ~flags; bits != 0; bits &= bits - 1) {
            rest |= index.clearFields[std::countr_zero(bits)];
        }
    }
    // Without this the kind byte would be counted twice, since in the kind's layout it is an
    // unconditional field at index 0. Elsewhere the prefix fields are not in the sets to begin
    // with.
    rest &= ~((1u << decoded) - 1u);  // a kind's layout repeats the kind byte already read
    message.restStart = static_cast<uint16_t>(at - start);
    if (!index.eager) {
        // The size is the sum over the five classes of count times size, and no offset is stored
        // for these fields.
        size_t restSize = static_cast<size_t>(std::popcount(rest & index.sizeClass[0])) +
                          2u * std::popcount(rest & index.sizeClass[1]) + 4u * std::popcount(rest & index.sizeClass[2]) +
                          protocol.coordSize * static_cast<size_t>(std::popcount(rest & index.sizeClass[3])) +
                          protocol.angleSize * static_cast<size_t>(std::popcount(rest & index.sizeClass[4]));
        if (static_cast<size_t>(end - at) < restSize) return DecodeStatus::Damaged;
        at += restSize;
    } else {
        // Going from the lowest bit up visits the fields in wire order, which is needed because
        // each start is known only when the field before it has been measured.
        for (uint32_t bits = rest; bits != 0; bits &= bits - 1) {
            int i = std::countr_zero(bits);
            size_t size = 0;
            if (const DecodeStatus status = take(layout->fields[i], size); status != DecodeStatus::Ok) return status;
            message.fieldOffset[i] = static_cast<uint16_t>(at - start);
            at += size;
        }
    }
    message.decoded = static_cast<uint8_t>(decoded);
    // Written once everything fits, so a message that proves damaged keeps the empty set from
    // startMessage.
    message.present = present | rest;
    message.flags = flags;
    message.size = static_cast<uint32_t>(at - start);
    return DecodeStatus::Ok;
}

namespace {

// Follows the same recipes as decodeMessage without filling in a message; a change to a recipe has
// to be made in both. Size has meaning only when the status is Ok.
inline DecodeStatus sizeOf(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                           const MessageLayout* layout, uint32_t& size) {
    const uint8_t* start = payload + position;
    const uint8_t* end = payload + length;
    const SizeRecipe& recipe = layout->sizing;
    const uint8_t* at = start + 1;
    uint32_t fieldsSize = 0;
    switch (recipe.form) {
        case SizeForm::Fixed: fieldsSize = sizeOfCounts(recipe.counts, protocol); break;
        case SizeForm::Text: {
            size_t text = stringSize(at, end);
            if (text == 0) return DecodeStatus::Damaged;
            size = static_cast<uint32_t>(1 + text);
            return DecodeStatus::Ok;
        }
        case SizeForm::FlagChain: {
            uint32_t flags = layout->flagsFromId ? (*start & 0x7Fu) : 0u;
            // The null message asks for the flags and the position alone, with no offsets
            // recorded.
            if (!readFlagChain(recipe, start, end, at, flags, nullptr)) return DecodeStatus::Damaged;
            fieldsSize = sizeOfCounts(recipe.counts + countsOfFlags(*layout->flagTables, flags), protocol);
            break;
        }
        case SizeForm::Decode: {
            Message message;
            DecodeStatus status = decodeMessage(payload, length, position, protocol, message);
            size = message.size;
            return status;
        }
    }
    // At stands after the id, or after the flag bytes of a chain, so the bytes still to come are
    // compared with the remaining fields only.
    if (static_cast<size_t>(end - at) < fieldsSize) return DecodeStatus::Damaged;
    size = static_cast<uint32_t>(at - start) + fieldsSize;
    return DecodeStatus::Ok;
}

}  // namespace

// Kept out of line: skipMessages calls it only for the rarer layouts.
[[gnu::noinline]] DecodeStatus sizeMessage(const uint8_t* payload, size_t length, size_t position,
                                           const ProtocolState& protocol, uint32_t& size) {
    // The id byte is read without a test, so position must be below length. For an id without a
    // layout size is left as it was.
    const MessageLayout* layout = layoutFor(protocol, payload[position]);
    if (layout == nullptr) return DecodeStatus::NoLayout;
    return sizeOf(payload, length, position, protocol, layout, size);
}

namespace {

// A layout whose flag set starts in its id and grows only by optional flag bytes, and whose
// fields all come from the flag tables.
bool isEntityChain(const MessageLayout& layout) {
    const SizeRecipe& recipe = layout.sizing;
    // Counts of 0 mean that no field is unconditional, so the four tables by themselves give the
    // whole size after the flag bytes.
    if (recipe.form != SizeForm::FlagChain || !layout.flagsFromId || recipe.counts != 0) return false;
    for (int i = 0; i < recipe.stepCount; ++i) {
        const FlagStep& step = recipe.steps[i];
        // Rules out a step that is read unconditionally, a flags word, and a step that would
        // replace the flags taken from the id.
        if (step.flag == 0 || step.width != 1 || step.sets) return false;
    }
    return true;
}

}  // namespace

// Works out in advance, for one protocol state, how each id is to be skipped. The sizes depend on
// the coordinate and angle forms and the layouts on the extension sets, so the table has to be
// remade when the state changes.
void makeSkipTable(const ProtocolState& protocol, SkipTable& table) {
    table = SkipTable{};  // a table remade for a new protocol keeps nothing of the old one
    table.protocol = protocol;
    const MessageLayout* entity = nullptr;
    for (int id = 0; id < 256; ++id) {
        const MessageLayout* layout = layoutFor(protocol, static_cast<uint8_t>(id));
        SkipTable::Form form = SkipTable::Other;
        if (layout == nullptr) {
            form = SkipTable::NoLayout;
        } else if (layout->sizing.form == SizeForm::Fixed) {
            form = SkipTable::Fixed;
            table.fixedSize[id] = static_cast<uint16_t>(1 + sizeOfCounts(layout->sizing.counts, protocol));
        } else if (isEntityChain(*layout) && (entity == nullptr || entity == layout)) {
            // The table has room for the steps and sizes of one entity layout. The first that
            // qualifies takes it, and ids with another such layout are left as Other.
            form = SkipTable::Entity;
            entity = layout;
        }
        table.form[id] = form;
    }
    if (entity == nullptr) return;
    for (int i = 0; i < entity->sizing.stepCount; ++i) table.entitySteps[i] = entity->sizing.steps[i];
    // Joins the flags of the second and third steps so that one test tells whether any flag byte
    // after the first is called for. In the later protocols this is 0x808000.
    table.laterStepFlags = table.entitySteps[1].flag | table.entitySteps[2].flag;
    for (int byte = 0; byte < 4; ++byte) {
        for (int value = 0; value < 256; ++value) {
            // Sizes are kept in bytes instead of counts, with the coordinate and angle sizes
            // already applied. One flag byte brings eight fields of four bytes at most, 32 in all,
            // so a uint8_t holds the sum.
            table.entityBytes[byte][value] =
                static_cast<uint8_t>(sizeOfCounts(entity->flagTables->countsOfByte[byte][value], protocol));
        }
    }
    // An update whose id byte calls for no further flag byte has a size of its own: most do.
    const uint32_t chainFlags = table.entitySteps[0].flag | table.laterStepFlags;
    for (int id = 0; id < 256; ++id) {
        const uint32_t flags = static_cast<uint32_t>(id) & 0x7Fu;
        // Ids with 0x01 set need their second flag byte and keep the Entity form; the other entity
        // ids become Fixed.
        if (table.form[id] != SkipTable::Entity || (flags & chainFlags) != 0) continue;
        table.form[id] = SkipTable::Fixed;
        // The second flag byte counts as 0, which still brings the entity's byte form. For id 0x82
        // with two-byte coordinates this is 1 + 2 + 1 = 4. The third and fourth bytes add nothing
        // at 0, as no field waits for one of their bits to be clear.
        table.fixedSize[id] = static_cast<uint16_t>(1 + table.entityBytes[0][flags] + table.entityBytes[1][0]);
    }
}

int32_t wideCoordInEighths(const uint8_t* at, const ProtocolState& protocol) {
    double eighths = static_cast<double>(decodeCoord(at, protocol)) * 8.0;
    if (!(eighths > -2147483648.0 && eighths < 2147483647.0)) return 0;
    return static_cast<int32_t>(std::lround(eighths));
}

// The unit depends on the form: the short form gives its raw steps, 65536 to the turn, and the
// others whole degrees cut toward zero, so 90.7 gives 90. A caller has to know the form to use the
// result.
int64_t wideAngleAt(const uint8_t* at, const ProtocolState& protocol) {
    if (protocol.angle == AngleForm::Short) return loadShort(at);
    float degrees = decodeAngle(at, protocol);
    if (!(degrees > -9.2e18f && degrees < 9.2e18f)) return 0;  // not a number, or past any integer
    return static_cast<int64_t>(degrees);
}

float Message::real(Field field) const {
    int index = indexOf(field);
    // An absent field gives 0, the same as a field that holds 0; has tells them apart.
    if (index < 0) return 0.0f;
    const uint8_t* at = bytes + offsetAt(index);
    Encoding encoding = layout->fields[index].encoding;
    // Uses the encoding of the form that is present and the protocol state kept in the message, so
    // a coordinate is read as it was when the message was decoded. Encodings without a real form
    // go through their integer.
    switch (encoding) {
        case E::Float: return loadFloat(at);
        case E::Coord: return decodeCoord(at, protocol);
        case E::Angle: return decodeAngle(at, protocol);
        case E::Angle16: return decodeAngle16(at, protocol);
        default: return static_cast<float>(integerAt(at, encoding, protocol));
    }
}

std::string_view Message::text(Field field) const {
    int index = indexOf(field);
    if (index < 0) return {};
    int offset = offsetAt(index);
    const char* start = reinterpret_cast<const char*>(bytes + offset);
    // A string that ends the message ends at its last byte, the zero.
    if (index == layout->fieldCount - 1 && layout->fields[index].encoding == E::String) {
        return std::string_view(start, size - static_cast<uint32_t>(offset) - 1);
    }
    // Stops at the first zero byte, which decoding has already found within the payload for a
    // string. For a name list this gives the first name only.
    return std::string_view(start, std::strlen(start));
}

}  // namespace vistrim
