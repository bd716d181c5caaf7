#include "compile/grammar.h"

#include <array>
#include <iterator>

#include "format/entity_delta.h"
#include "listing/listing_lines.h"

namespace vistrim {

namespace {

using F = Field;
using L = LineForm;

constexpr LineRule one(std::string_view label, LineForm form, Field field) { return LineRule{label, form, 1, {field}}; }
// The default of 1 step stands for no scale. Origins and angles leave it there, while particle
// velocity and the fog colour give their own.
constexpr LineRule three(std::string_view label, LineForm form, Field x, Field y, Field z, uint32_t steps = 1) {
    return LineRule{label, form, 3, {x, y, z}, steps};
}
// The count is 1 although two fields are named, because both together make a single value; the low
// part comes first.
constexpr LineRule combined(std::string_view label, Field low, Field high) {
    return LineRule{label, L::Combined, 1, {low, high}};
}
constexpr LineRule scaled(std::string_view label, Field field, uint32_t steps) {
    return LineRule{label, L::Scaled, 1, {field}, steps};
}
// Describes count neighbouring bits of Items, starting at bit shift: itemBits("armortype", 13, 3)
// covers bits 13 to 15.
constexpr LineRule itemBits(std::string_view label, uint8_t shift, uint8_t count) {
    return LineRule{label, L::ItemBits, count, {F::Items}, 1, shift};
}
// A flag has no value to count, hence the 0. Its bit number travels in the place that itemBits()
// uses for the shift.
constexpr LineRule itemFlag(std::string_view label, uint8_t bit) {
    return LineRule{label, L::ItemFlag, 0, {F::Items}, 1, bit};
}
// No field is named, as the flag is looked for in the message's state. The 1 and 0 only fill the
// places of steps and shift, which come before it.
constexpr LineRule stateFlag(std::string_view label, uint32_t flag) {
    return LineRule{label, L::StateFlag, 0, {}, 1, 0, flag};
}
// A label of the shared tables without its leading spaces and the space before its value.
constexpr std::string_view bareLabel(std::string_view label) {
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    // The label "  frame " comes out as "frame"; spaces inside a label stay, and one made of
    // spaces alone becomes empty. The result is a view into the text given, so that text has to
    // outlive it.
    return label;
}
// Finds the highest set bit by shifting until only 1 is left: 8 takes three shifts and gives 3.
// Zero never gets there, but as the result goes into a constant table, the compiler would reject
// it.
constexpr uint8_t bitOf(uint32_t value) {
    uint8_t bit = 0;
    while ((value >> bit) != 1u) ++bit;
    return bit;
}

constexpr uint32_t Volume = static_cast<uint32_t>(VolumeSteps);
constexpr uint32_t Attenuation = static_cast<uint32_t>(AttenuationSteps);
constexpr uint32_t FogColor = static_cast<uint32_t>(FogColorSteps);
constexpr uint32_t FogTime = static_cast<uint32_t>(FogTimeSteps);
constexpr LineRule OriginLine = three("origin", L::Coords, F::OriginX, F::OriginY, F::OriginZ);

constexpr LineRule UpdateStatLines[] = {one("index", L::Integer, F::Index), one("value", L::Integer, F::Value)};
constexpr LineRule ValueLine[] = {one("", L::Integer, F::Value)};
constexpr LineRule EntityLine[] = {one("", L::Integer, F::Entity)};
constexpr LineRule TimeLine[] = {one("", L::Clock, F::Time)};
constexpr LineRule TextLine[] = {one("", L::Text, F::Text)};
constexpr LineRule SetAngleLine[] = {three("", L::Angles, F::AngleX, F::AngleY, F::AngleZ)};
constexpr LineRule SoundLines[] = {
    scaled("vol", F::Volume, Volume),
    scaled("attenuation", F::Attenuation, Attenuation),
    // The fields and the flags without fields of the sound of the extension prefix.
    one("speed", L::Integer, F::Speed),
    one("timeoffset", L::Integer, F::TimeOffset),
    three("velocity", L::Scaled, F::VelocityX, F::VelocityY, F::VelocityZ),
    one("pitch", L::Integer, F::Pitch),
    stateFlag("loop", 0x0200),
    stateFlag("nospatialise", 0x0400),
    stateFlag("noreverb", 0x2000),
    stateFlag("follow", 0x4000),
    stateFlag("noreplace", 0x8000),
    LineRule{"channel", L::Channel, 1, {F::Channel, F::ChannelEntity}},
    LineRule{"entity", L::SoundEntity, 1, {F::Entity, F::ChannelEntity}},
    one("soundnum", L::Integer, F::SoundNumber),
    OriginLine,
};
constexpr LineRule extension(std::string_view label, uint32_t marker) {
    return LineRule{label, L::Extension, 1, {F::Extensions}, 1, 0, marker};
}
constexpr LineRule ServerInfoLines[] = {
    extension("extensions1", ExtensionMarker1),
    extension("extensions2", ExtensionMarker2),
    one("serverversion", L::Integer, F::ServerVersion),
    one("protocolflags", L::BitSet, F::ProtocolFlags),
    one("gamedir", L::Text, F::GameDir),
    one("maxclients", L::Integer, F::MaxClients),
    one("multi", L::Integer, F::Multi),
    one("mapname", L::Text, F::Text),
    one("models", L::Names, F::Models),
    one("sounds", L::Names, F::Sounds),
};
constexpr LineRule LightStyleLines[] = {one("style", L::Integer, F::Style), one("string", L::Text, F::Text)};
constexpr LineRule UpdateNameLines[] = {one("player", L::Integer, F::Player), one("netname", L::Text, F::Text)};
constexpr LineRule UpdateFragsLines[] = {one("player", L::Integer, F::Player), one("frags", L::Integer, F::Frags)};
constexpr LineRule ClientDataLines[] = {
    // The signed bytes are shown as values of their own, with no scale.
    scaled("view_ofs_z", F::ViewHeight, 1),
    scaled("punchangle_x", F::PunchAngle, 1),
    scaled("angles_1", F::Angle1, 1),
    scaled("angles_2", F::Angle2, 1),
    scaled("angles_3", F::Angle3, 1),
    scaled("vel_x", F::VelocityX, 1),
    scaled("vel_y", F::VelocityY, 1),
    scaled("vel_z", F::VelocityZ, 1),
    LineRule{"weapons", L::Weapons, 9, {F::Items}},
    itemBits("ammotype", 8, 4),
    itemBits("armortype", 13, 3),
    itemFlag("megahealth", bitOf(ItemMegaHealth)),
    itemBits("keys", 17, 2),
    itemBits("power_ups", 19, 4),
    itemFlag(bareLabel(SingleItemLabels[0]), FirstSingleItemBit),
    itemFlag(bareLabel(SingleItemLabels[1]), FirstSingleItemBit + 1),
    itemFlag(bareLabel(SingleItemLabels[2]), FirstSingleItemBit + 2),
    itemFlag(bareLabel(SingleItemLabels[3]), FirstSingleItemBit + 3),
    itemFlag(bareLabel(SingleItemLabels[4]), FirstSingleItemBit + 4),
    itemBits("runes", 28, 4),
    stateFlag("uk_bit_b10", ClientDataStateB10),
    stateFlag("uk_bit_b11", ClientDataStateB11),
    combined("weaponframe", F::WeaponFrame, F::WeaponFrame2),
    one("weaponalpha", L::Integer, F::WeaponAlpha),
    combined("armorvalue", F::ArmorValue, F::ArmorValue2),
    combined("weaponmodel", F::WeaponModel, F::WeaponModel2),
    one("health", L::Integer, F::Health),
    combined("currentammo", F::CurrentAmmo, F::CurrentAmmo2),
    combined("ammo_shells", F::AmmoShells, F::AmmoShells2),
    combined("ammo_nails", F::AmmoNails, F::AmmoNails2),
    combined("ammo_rockets", F::AmmoRockets, F::AmmoRockets2),
    combined("ammo_cells", F::AmmoCells, F::AmmoCells2),
    LineRule{"weapon", L::ActiveWeapon, 9, {F::Weapon}},
};
static_assert(std::size(SingleItemLabels) == 5, "the clientdata lines name each single item");
constexpr LineRule UpdateColorsLines[] = {one("player", L::Integer, F::Player),
                                          LineRule{"colors", L::Colors, 2, {F::Colors}}};
constexpr LineRule ParticleLines[] = {
    OriginLine,
    three("vel", L::Scaled, F::VelocityX, F::VelocityY, F::VelocityZ, 1u << ParticleVelocityBits),
    one("color", L::Integer, F::Color),
    one("count", L::Integer, F::Count),
};
constexpr LineRule DamageLines[] = {one("save", L::Integer, F::Save), one("take", L::Integer, F::Take), OriginLine};
#define VISTRIM_STATIC_LINES                                                                                      \
    one("default_modelindex", L::Integer, F::ModelIndex), one("default_frame", L::Integer, F::Frame),             \
        one("default_colormap", L::Integer, F::Colormap), one("default_skin", L::Integer, F::Skin),               \
        three("default_origin", L::Coords, F::OriginX, F::OriginY, F::OriginZ),                                  \
        three("default_angles", L::Angles, F::AngleX, F::AngleY, F::AngleZ),                                     \
        one("default_alpha", L::Integer, F::Alpha), one("default_scale", L::Integer, F::Scale)
constexpr LineRule SpawnStaticLines[] = {VISTRIM_STATIC_LINES};
constexpr LineRule SpawnBaselineLines[] = {one("entity", L::Integer, F::Entity), VISTRIM_STATIC_LINES};
#undef VISTRIM_STATIC_LINES
constexpr LineRule TempEntityLines[] = {
    one("entitytype", L::Integer, F::Kind),
    one("entity", L::Integer, F::Entity),
    OriginLine,
    one("colorstart", L::Integer, F::ColorStart),
    one("colorlength", L::Integer, F::ColorLength),
    three("trace_endpos", L::Coords, F::EndX, F::EndY, F::EndZ),
    // Rain and snow of the extension prefix: a box, the direction of fall, a count and a colour.
    three("min", L::Coords, F::OriginX, F::OriginY, F::OriginZ),
    three("max", L::Coords, F::EndX, F::EndY, F::EndZ),
    three("dir", L::Coords, F::VelocityX, F::VelocityY, F::VelocityZ),
    one("count", L::Integer, F::Count),
    one("color", L::Integer, F::Color),
};
constexpr LineRule SpawnStaticSoundLines[] = {
    OriginLine,
    one("soundnum", L::Integer, F::SoundNumber),
    scaled("vol", F::Volume, Volume),
    scaled("attenuation", F::Attenuation, Attenuation),
};
constexpr LineRule CdTrackLines[] = {one("fromtrack", L::Integer, F::FromTrack), one("totrack", L::Integer, F::ToTrack)};
constexpr LineRule FogLines[] = {
    scaled("density", F::Density, FogColor),
    three("color", L::Scaled, F::Red, F::Green, F::Blue, FogColor),
    scaled("time", F::FogTime, FogTime),
};
constexpr LineRule LocalSoundLines[] = {one("soundnum", L::Integer, F::SoundNumber)};

// ---------------------------------------------------------------- the extension prefix

constexpr LineRule TimeAckLines[] = {one("time", L::Clock, F::Time), one("ack", L::Integer, F::Ack)};
constexpr LineRule UpdateStatByteLines[] = {one("index", L::Integer, F::Index), one("value", L::Integer, F::Value)};
constexpr LineRule UpdateStatFloatLines[] = {one("index", L::Integer, F::Index), one("value", L::Real, F::Value)};
constexpr LineRule UpdateStatStringLines[] = {one("index", L::Integer, F::Index), one("value", L::Text, F::Text)};
// Bits 14 and 15 of the code give the kind, the others the number.
constexpr LineRule PrecacheLines[] = {
    LineRule{"kind", L::CodePart, 2, {F::Code}, 1, 14},
    LineRule{"index", L::CodePart, 14, {F::Code}, 1, 0},
    one("name", L::Text, F::Text),
};
constexpr LineRule TrailParticlesLines[] = {
    one("entity", L::Integer, F::Entity),
    one("effect", L::Integer, F::Effect),
    three("start", L::Coords, F::OriginX, F::OriginY, F::OriginZ),
    three("end", L::Coords, F::EndX, F::EndY, F::EndZ),
};
constexpr LineRule PointParticlesLines[] = {
    one("effect", L::Integer, F::Effect),
    OriginLine,
    three("vel", L::Coords, F::VelocityX, F::VelocityY, F::VelocityZ),
    one("count", L::Integer, F::Count),
};
constexpr LineRule VoiceChatLines[] = {
    one("sender", L::Integer, F::Sender),
    one("generation", L::Integer, F::Generation),
    one("sequence", L::Integer, F::Sequence),
    one("data", L::Bytes, F::Data),
};
constexpr LineRule UpdateEntitiesLines[] = {one("ack", L::Integer, F::Ack), one("time", L::Clock, F::Time)};

// The lines of an entity delta, in the order of the listing.
constexpr LineRule delta(std::string_view label, LineForm form, DeltaPart part, uint8_t number = 0, uint8_t count = 1) {
    return LineRule{label, form, count, {}, 1, 0, 0, static_cast<uint8_t>(part), number};
}
constexpr LineRule predicted(std::string_view label, PredictionPart part, uint8_t number = 0) {
    return LineRule{label, L::PredictionNumber, 1, {}, 1, 0, 0, static_cast<uint8_t>(part), number};
}
using D = DeltaPart;
using P = PredictionPart;
#define VISTRIM_DELTA_LINES                                                                                       \
    LineRule{"reset", L::DeltaReset}, delta("frame", L::DeltaNumber, D::Frame),                                  \
        delta("origin_x", L::DeltaCoord, D::OriginXY, 0), delta("origin_y", L::DeltaCoord, D::OriginXY, 1),       \
        delta("origin_z", L::DeltaCoord, D::OriginZ), delta("angles_1", L::DeltaAngle, D::AnglesXZ, 0),           \
        delta("angles_3", L::DeltaAngle, D::AnglesXZ, 1), delta("angles_2", L::DeltaAngle, D::AngleY),            \
        delta("effects", L::DeltaNumber, D::Effects), predicted("move_forward", P::MoveForward),                  \
        predicted("move_side", P::MoveSide), predicted("move_up", P::MoveUp), predicted("movetype", P::MoveType), \
        predicted("velocity_x", P::VelocityXY, 0), predicted("velocity_y", P::VelocityXY, 1),                     \
        predicted("velocity_z", P::VelocityZ), predicted("age", P::Age),                                          \
        predicted("viewangle_1", P::ViewAnglesXZ, 0), predicted("viewangle_3", P::ViewAnglesXZ, 1),               \
        predicted("viewangle_2", P::ViewAngleY), predicted("weaponframe", P::WeaponFrame),                        \
        delta("modelindex", L::DeltaNumber, D::Model), delta("skin", L::DeltaNumber, D::Skin),                    \
        delta("colormap", L::DeltaNumber, D::Colormap), delta("solid", L::DeltaSolid, D::Solid),                  \
        delta("eflags", L::DeltaNumber, D::EntityFlags), delta("alpha", L::DeltaNumber, D::Alpha),                \
        delta("scale", L::DeltaNumber, D::Scale), delta("bonedata", L::DeltaBytes, D::Bones),                     \
        delta("drawflags", L::DeltaNumber, D::DrawFlags, 0), delta("abslight", L::DeltaNumber, D::DrawFlags, 1),  \
        delta("tagentity", L::DeltaNumber, D::Tag, 0), delta("tagindex", L::DeltaNumber, D::Tag, 1),              \
        delta("light", L::DeltaNumber, D::Light, 0, 4), delta("lightstyle", L::DeltaNumber, D::Light, 4),         \
        delta("lightflags", L::DeltaNumber, D::Light, 5), delta("traileffect", L::DeltaNumber, D::Trail, 0),      \
        delta("emiteffect", L::DeltaNumber, D::Trail, 1), delta("colormod", L::DeltaNumber, D::ColorTint, 0, 3),  \
        delta("glow", L::DeltaNumber, D::Glow, 0, 5), delta("fatness", L::DeltaNumber, D::Fatness),               \
        delta("modelindex2", L::DeltaNumber, D::Model2), delta("gravitydir", L::DeltaNumber, D::GravityDir, 0, 2)
constexpr LineRule SpawnStatic3Lines[] = {VISTRIM_DELTA_LINES};
constexpr LineRule SpawnBaseline3Lines[] = {one("entity", L::Integer, F::Entity), VISTRIM_DELTA_LINES};
constexpr LineRule EntityDeltaLines[] = {LineRule{"entity", L::EntryEntity}, VISTRIM_DELTA_LINES};
#undef VISTRIM_DELTA_LINES
static_assert(std::size(SpawnBaseline3Lines) <= 64, "the compiler marks the lines seen in one word");

// An entity update's lines are those of the shared table, and its "new" flag.
constexpr LineRule entityLine(const EntityLabel& entry) {
    const std::string_view label = bareLabel(entry.label);
    // ModelIndex and Frame are spread over two fields and so take the combined form. Each origin
    // and angle component has a line to itself here, unlike the three-value lines of other
    // messages. A field newly added to EntityLabels is treated as a plain integer unless it gets a
    // case.
    switch (entry.field) {
        case F::ModelIndex: return combined(label, F::ModelIndex, F::ModelIndex2);
        case F::Frame: return combined(label, F::Frame, F::Frame2);
        case F::OriginX:
        case F::OriginY:
        case F::OriginZ: return one(label, L::Coords, entry.field);
        case F::Angle1:
        case F::Angle2:
        case F::Angle3: return one(label, L::Angles, entry.field);
        default: return one(label, L::Integer, entry.field);
    }
}
// The lines keep the order of EntityLabels, and the one extra slot at the end takes the flag.
constexpr auto UpdateEntityLines = [] {
    std::array<LineRule, std::size(EntityLabels) + 1> lines{};
    for (size_t i = 0; i < std::size(EntityLabels); ++i) lines[i] = entityLine(EntityLabels[i]);
    lines.back() = stateFlag("new", EntityUpdateNew);
    return lines;
}();

// The line count is deduced from the array, so a rule added to a table needs no change elsewhere.
// It is stored in a uint8_t, which limits a table to 255 lines.
template <size_t N>
constexpr MessageGrammar group(const LineRule (&lines)[N]) {
    return MessageGrammar{MessageShape::Group, lines, static_cast<uint8_t>(N)};
}
template <size_t N>
constexpr MessageGrammar single(const LineRule (&lines)[N]) {
    return MessageGrammar{MessageShape::Single, lines, static_cast<uint8_t>(N)};
}
// Serves messages that have no line table. They are still marked as known, so grammarOf() returns
// this grammar for them and not null.
constexpr MessageGrammar Bare{};

constexpr MessageGrammar TimeAckGrammar = group(TimeAckLines);
constexpr MessageGrammar SpawnStatic3Grammar = group(SpawnStatic3Lines);
constexpr MessageGrammar EntityDeltaGrammar = group(EntityDeltaLines);

// The two arrays run in step: known tells an id with a bare grammar from an id with no grammar at
// all.
struct GrammarTable {
    MessageGrammar byId[129] = {};  // 128 stands for every entity update
    bool known[129] = {};
};

constexpr GrammarTable makeGrammars() {
    GrammarTable table;
    auto set = [&table](unsigned id, MessageGrammar grammar) {
        table.byId[id] = grammar;
        table.known[id] = true;
    };
    for (unsigned id : {IdBad, IdNop, IdDisconnect, IdSpawnBinary, IdKilledMonster, IdFoundSecret, IdIntermission,
                        IdSellScreen, IdBonusFlash}) {
        set(id, Bare);
    }
    set(IdUpdateStat, group(UpdateStatLines));
    for (unsigned id : {IdVersion, IdStopSound, IdSetPause, IdSignonNum}) set(id, single(ValueLine));
    set(IdSetView, single(EntityLine));
    set(IdSound, group(SoundLines));
    set(IdTime, MessageGrammar{MessageShape::Single, TimeLine, 1, &TimeAckGrammar});
    for (unsigned id : {IdPrint, IdStuffText, IdCenterPrint, IdFinale, IdSkybox, IdAchievement}) set(id, single(TextLine));
    set(IdSetAngle, single(SetAngleLine));
    set(IdServerInfo, group(ServerInfoLines));
    set(IdLightStyle, group(LightStyleLines));
    set(IdUpdateName, group(UpdateNameLines));
    set(IdUpdateFrags, group(UpdateFragsLines));
    set(IdClientData, group(ClientDataLines));
    set(IdUpdateColors, group(UpdateColorsLines));
    set(IdParticle, group(ParticleLines));
    set(IdDamage, group(DamageLines));
    set(IdSpawnStatic, group(SpawnStaticLines));
    set(IdSpawnStatic2, group(SpawnStaticLines));
    set(IdSpawnBaseline, group(SpawnBaselineLines));
    set(IdSpawnBaseline2, group(SpawnBaselineLines));
    set(IdTempEntity, group(TempEntityLines));
    set(IdSpawnStaticSound, group(SpawnStaticSoundLines));
    set(IdSpawnStaticSound2, group(SpawnStaticSoundLines));
    set(IdCdTrack, group(CdTrackLines));
    set(IdFog, group(FogLines));
    set(IdLocalSound, group(LocalSoundLines));
    set(IdUpdateStatByte, group(UpdateStatByteLines));
    set(IdUpdateStatFloat, group(UpdateStatFloatLines));
    set(IdUpdateStatString, group(UpdateStatStringLines));
    set(IdPrecache, group(PrecacheLines));
    set(IdTrailParticles, group(TrailParticlesLines));
    set(IdPointParticles, group(PointParticlesLines));
    set(IdPointParticles1, group(PointParticlesLines));
    set(IdVoiceChat, group(VoiceChatLines));
    set(IdSetAngleDelta, single(SetAngleLine));
    set(IdSpawnBaseline3, group(SpawnBaseline3Lines));
    set(IdUpdateEntities, group(UpdateEntitiesLines));
    set(128, MessageGrammar{MessageShape::Group, UpdateEntityLines.data(), static_cast<uint8_t>(UpdateEntityLines.size())});
    return table;
}
constexpr GrammarTable Grammars = makeGrammars();

}  // namespace

const MessageGrammar* grammarOf(uint8_t id, const ProtocolState& protocol) {
    // With deltas id 21 is spawnstatic3, a group; spawnbinary, a message alone, otherwise.
    if (id == IdSpawnBinary && protocol.deltas()) return &SpawnStatic3Grammar;
    const unsigned index = id >= IdUpdateEntityFirst ? 128u : id;
    return Grammars.known[index] ? &Grammars.byId[index] : nullptr;
}

const MessageGrammar* groupGrammarOf(uint8_t id) {
    if (id == IdSpawnBinary) return &SpawnStatic3Grammar;
    const unsigned index = id >= IdUpdateEntityFirst ? 128u : id;
    if (!Grammars.known[index]) return nullptr;
    const MessageGrammar& grammar = Grammars.byId[index];
    if (grammar.group != nullptr) return grammar.group;
    return grammar.shape == MessageShape::Group ? &grammar : nullptr;
}

const MessageGrammar& entityDeltaGrammar() { return EntityDeltaGrammar; }

ProtocolState withEveryExtension() {
    ProtocolState protocol;
    protocol.extensions2 = ExtensionVoiceChat | ExtensionSetAngleDelta | ExtensionDeltas | ExtensionPredictionInfo;
    return protocol;
}

int messageIdOf(std::string_view keyword) {
    // The keywords are the message set's own; the layouts of every protocol share them, and
    // those of the extension prefix are found with every extension that brings one.
    static const auto keywords = [] {
        std::array<std::string_view, 129> table{};
        std::array<std::string_view, 129> extended{};
        const ProtocolState protocol15;
        const ProtocolState everyExtension = withEveryExtension();
        for (unsigned id = 0; id <= 128; ++id) {
            if (!Grammars.known[id] && id != IdSpawnBinary) continue;
            const MessageLayout* layout = layoutFor(protocol15, static_cast<uint8_t>(id));
            if (layout != nullptr) table[id] = layout->keyword;
            const MessageLayout* prefixed = layoutFor(everyExtension, static_cast<uint8_t>(id));
            if (prefixed != nullptr && prefixed != layout) extended[id] = prefixed->keyword;
        }
        return std::array<std::array<std::string_view, 129>, 2>{table, extended};
    }();
    if (keyword.empty()) return -1;
    for (const auto& table : keywords) {
        for (unsigned id = 0; id < table.size(); ++id) {
            if (table[id] == keyword) return static_cast<int>(id);
        }
    }
    return -1;
}

// Labels must match exactly, case included. The result points into the grammar's own table and is
// null when no line has the label.
const LineRule* lineOf(const MessageGrammar& grammar, std::string_view label) {
    for (size_t i = 0; i < grammar.lineCount; ++i) {
        if (grammar.lines[i].label == label) return &grammar.lines[i];
    }
    return nullptr;
}

std::string_view labelOf(const MessageGrammar& grammar, Field field) {
    for (size_t i = 0; i < grammar.lineCount; ++i) {
        const LineRule& line = grammar.lines[i];
        for (Field lineField : line.fields) {
            // Asking for Field::None finds nothing, so places in a rule that name no field cannot
            // match.
            if (lineField == field && field != Field::None) return line.label;
        }
    }
    // Empty when no line names the field, but a line with an empty label gives the same answer, as
    // Entity does in EntityLine; callers cannot tell the two apart.
    return {};
}

}  // namespace vistrim
