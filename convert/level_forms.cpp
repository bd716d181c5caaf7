#include "convert/level_forms.h"

#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "convert/entity_frames.h"
#include "convert/late_precaches.h"
#include "convert/player_state.h"
#include "format/demo_file.h"
#include "format/protocol_walk.h"

namespace vistrim {

namespace {

bool isIdentity(const ConversionState& state, const ProtocolState& source) {
    return source.protocol == state.targetProtocol && !source.extended();
}

// The first serverinfo of the input, read in a state of its own, and the input left where it stood.
bool firstServerInfo(InputFile& input, ProtocolState& found) {
    static constexpr WalkStops Stops = walkStops({});
    const int64_t resumeAt = input.position();
    std::unique_ptr<uint8_t[]> payload(new uint8_t[MaxPayload]);
    ProtocolState protocol;
    SkipTable table;
    makeSkipTable(protocol, table);
    bool seen = false;
    bool walkable = true;
    while (!seen && walkable && input.size() - input.position() >= BlockHeaderSize) {
        uint8_t headerBytes[BlockHeaderSize];
        input.read(headerBytes, BlockHeaderSize);
        const BlockHeader header = decodeBlockHeader(headerBytes);
        if (header.payloadLength < 0 || header.payloadLength > MaxPayload ||
            input.size() - input.position() < header.payloadLength) {
            break;
        }
        const size_t length = static_cast<size_t>(header.payloadLength);
        input.read(payload.get(), length);
        // What cannot be read here the conversion meets itself.
        ProtocolWalk walk{payload.get(), length, protocol, table, Stops};
        Message message;
        while (!seen && walk.next(message)) seen = message.id == IdServerInfo;
        walkable = !walk.failed;
    }
    found = protocol;
    input.seek(resumeAt);
    return seen;
}

// The game directories whose plain clients read the weapon byte as a bit number.
bool namesMissionPack(std::string_view gamedir) {
    for (size_t at = 0; at <= gamedir.size();) {
        size_t end = gamedir.find(';', at);
        if (end == std::string_view::npos) end = gamedir.size();
        std::string name(gamedir.substr(at, end - at));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (name == "hipnotic" || name == "rogue" || name == "quoth") return true;
        at = end + 1;
    }
    return false;
}

std::vector<std::string> namesOf(const Message& message, Field list) {
    std::vector<std::string> found;
    std::string_view name;
    for (NameListCursor cursor = names(message, list); cursor.advance(name);) found.emplace_back(name);
    return found;
}

void appendNames(OutputBytes& out, const std::vector<std::string>& list) {
    for (const std::string& name : list) {
        appendBytes(out, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        out.push_back(0);
    }
    out.push_back(0);
}

void appendLong(OutputBytes& out, uint32_t value) {
    uint8_t bytes[4];
    storeLong(bytes, value);
    appendBytes(out, bytes, 4);
}

void checkNames(const ConversionState& state, size_t count, const char* what) {
    if (count <= state.limits.names) return;
    refuse(state, std::to_string(count) + " " + what + ": protocol " + std::to_string(state.targetProtocol) +
                      " holds at most " + std::to_string(state.limits.names));
}

// A fresh level: nothing known of entities, stats or players.
void startLevelState(ConversionState& state) {
    startLevel(state.entities);
    clearPlainEntities(state);
    clearStats(state);
    state.viewEntity = 0;
    for (PlayerSettings& player : state.players) player = PlayerSettings{};
    state.statics = 0;
}

}  // namespace

void startConversionState(ConversionState& state, InputFile& input) {
    ProtocolState first;
    state.identity = !firstServerInfo(input, first) || isIdentity(state, first);
    state.source = ProtocolState{};
    state.target = ProtocolState{};
    state.target.protocol = state.targetProtocol;
    state.limits = limitsOf(state.targetProtocol);
    decideActions(state);
}

void decideActions(ConversionState& state) {
    Action* actions = state.actions;
    for (int id = 0; id < 256; ++id) actions[id] = Action::Copy;
    actions[IdServerInfo] = Action::ServerInfo;
    actions[IdVersion] = Action::Version;
    if (!state.identity) {
        const ProtocolState& source = state.source;
        const ProtocolState& target = state.target;
        const bool sameCoords = source.coord == target.coord;
        const bool sameAngles = source.angle == target.angle;
        const bool to15 = target.protocol == 15;
        const bool sameFamily = (source.protocol == 15) == to15;
        const bool deltas = source.deltas();
        actions[IdUpdateStat] = Action::Stat;
        actions[IdSetView] = Action::SetView;
        actions[IdStuffText] = Action::StuffText;
        actions[IdLightStyle] = Action::LightStyle;
        actions[IdUpdateName] = actions[IdUpdateFrags] = actions[IdUpdateColors] = Action::PlayerSlot;
        actions[IdSpawnBaseline] = actions[IdSpawnBaseline2] = Action::Baseline;
        actions[IdSpawnStatic] = actions[IdSpawnStatic2] = Action::Static;
        if (source.predictionInfo()) actions[IdTime] = Action::Time;
        if (!sameFamily) actions[IdClientData] = Action::ClientData;
        if (deltas || !sameCoords || !sameFamily) actions[IdSound] = Action::Sound;
        if (!sameAngles) actions[IdSetAngle] = Action::Rewrite;
        if (!sameCoords) actions[IdParticle] = actions[IdDamage] = actions[IdSpawnStaticSound] = Action::Rewrite;
        if (deltas || !sameCoords) actions[IdTempEntity] = Action::TempEntity;
        if (!sameCoords || to15) actions[IdSpawnStaticSound2] = Action::StaticSound;
        if (to15) {
            actions[IdSkybox] = actions[IdFog] = actions[IdAchievement] = Action::Drop;
            actions[IdBonusFlash] = Action::BonusFlash;
            actions[IdLocalSound] = Action::LocalSound;
        }
        // Updates in the same forms differ only in the flags beyond the first byte, but going down
        // to 15 an invisible baseline leaves its entity out.
        for (int id = IdUpdateEntityFirst; id < 256; ++id) {
            if (deltas || !sameCoords || !sameAngles || (!sameFamily && ((id & 1) != 0 || to15))) {
                actions[id] = Action::EntityUpdate;
            }
        }
        if (deltas) {
            actions[IdSpawnBinary] = Action::Static3;
            actions[IdUpdateStatByte] = actions[IdUpdateStatFloat] = Action::Stat;
            actions[IdUpdateStatString] = Action::Drop;
            actions[IdSpawnBaseline3] = Action::Baseline3;
            actions[IdUpdateEntities] = Action::Entities;
        }
        if (source.extensions2 != 0) {
            for (uint8_t id : {IdPrecache, IdTrailParticles, IdPointParticles, IdPointParticles1, IdVoiceChat,
                               IdSetAngleDelta}) {
                actions[id] = Action::Drop;
            }
        }
    }
    for (int id = 0; id < 256; ++id) state.stops[id] = actions[id] != Action::Copy;
    makeSkipTable(state.source, state.skip);
    state.coordForm = coordSteps(state.target);
    state.angleForm = angleSteps(state.target);
}

void convertServerInfo(ConversionState& state, const Message& message, InputFile& input, const uint8_t* rest,
                       size_t restLength, OutputBytes& out) {
    closeFrame(state);
    applyServerInfo(state.source, message, state.path);
    state.identity = isIdentity(state, state.source);
    startLevelState(state);
    state.maxClients = static_cast<uint8_t>(message.integer(Field::MaxClients));
    if (state.identity) {
        state.target = state.source;
        appendMessage(out, message);
        decideActions(state);
        return;
    }
    state.limits = limitsOf(state.targetProtocol);
    if (state.maxClients < 1 || state.maxClients > state.limits.maxClients) {
        refuse(state, "maxclients " + std::to_string(state.maxClients) + ": protocol " +
                          std::to_string(state.targetProtocol) + " holds 1 to " + std::to_string(state.limits.maxClients));
    }
    state.missionPack = namesMissionPack(message.text(Field::GameDir));
    std::vector<std::string> models = namesOf(message, Field::Models);
    std::vector<std::string> sounds = namesOf(message, Field::Sounds);
    if (state.source.extensions2 != 0) {
        mergePrecaches(state, readLatePrecaches(input, rest, restLength, state.source), models, sounds);
    }
    checkNames(state, models.size(), "model names");
    checkNames(state, sounds.size(), "sound names");

    const size_t start = out.size();
    out.push_back(IdServerInfo);
    appendLong(out, state.targetProtocol);
    // A demo of 999 keeps its forms; one of 15 or 666 takes the forms those protocols share.
    if (state.targetProtocol == 999) {
        appendLong(out, state.source.protocol == 999 ? static_cast<uint32_t>(message.integer(Field::ProtocolFlags)) : 0);
    }
    out.push_back(state.maxClients);
    out.push_back(static_cast<uint8_t>(message.integer(Field::Multi)));
    const std::string_view mapName = message.text(Field::Text);
    appendBytes(out, reinterpret_cast<const uint8_t*>(mapName.data()), mapName.size());
    out.push_back(0);
    appendNames(out, models);
    appendNames(out, sounds);

    Message written;
    decodeMessage(out.data() + start, out.size() - start, 0, ProtocolState{}, written);
    state.target = ProtocolState{};
    applyServerInfo(state.target, written, state.path);
    decideActions(state);
}

void convertVersion(ConversionState& state, const Message& message, OutputBytes& out) {
    applyVersion(state.source, message, state.path);
    // The target's own serverinfo has set its protocol: only a demo copied as it stands keeps it.
    if (state.identity) appendMessage(out, message);
    decideActions(state);
}

}  // namespace vistrim
