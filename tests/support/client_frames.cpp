#include "tests/support/client_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/errors.h"
#include "format/entity_state.h"
#include "format/message_set.h"

namespace vistrim::test {

namespace {

// The values of ShownPlayer::values, in their order.
enum PlayerValue { Health, Armor, CurrentAmmo, Shells, Nails, Rockets, Cells, WeaponModel, WeaponFrame, ActiveWeapon };

// A demo's messages block by block, each decoded in the protocol that the serverinfo and version
// messages before it give, as the program reads them.
struct DemoWalk {
    std::vector<Block> blocks;
    ProtocolState protocol;
};

template <typename OnMessage, typename OnBlockEnd>
void walk(const Bytes& demo, OnMessage&& onMessage, OnBlockEnd&& onBlockEnd) {
    DemoWalk state{readBlocks(demo), {}};
    for (size_t index = 0; index < state.blocks.size(); ++index) {
        const Bytes& payload = state.blocks[index].payload;
        for (size_t position = 0; position < payload.size();) {
            Message message;
            if (decodeMessage(payload.data(), payload.size(), position, state.protocol, message) != DecodeStatus::Ok) {
                ADD_FAILURE() << "block " << index << " does not walk at " << position;
                return;
            }
            onMessage(index, message);
            try {
                if (message.id == IdServerInfo) applyServerInfo(state.protocol, message, "demo");
                if (message.id == IdVersion) applyVersion(state.protocol, message, "demo");
            } catch (const FatalError& fatal) {
                ADD_FAILURE() << fatal.message;
                return;
            }
            position += message.size;
        }
        onBlockEnd(index, state.protocol);
    }
}

float coordinateStep(const ProtocolState& protocol) {
    const StepForm form = coordSteps(protocol);
    return form.isFloat ? 0.0f : static_cast<float>(form.units) / static_cast<float>(form.steps);
}

int32_t atMost(int32_t value, uint32_t targetProtocol) {
    const int32_t most = targetProtocol == 15 ? 0xFF : 0xFFFF;
    return value < 0 ? 0 : (value > most ? most : value);
}

// The totals of the level: stats 11 to 14, which killedmonster and foundsecret count up too.
void keepTotals(const Message& message, std::array<int32_t, 4>& totals) {
    if (message.id == IdKilledMonster) totals[3] += 1;
    if (message.id == IdFoundSecret) totals[2] += 1;
    if (message.id != IdUpdateStat && message.id != IdUpdateStatByte && message.id != IdUpdateStatFloat) return;
    const int64_t index = message.integer(Field::Index);
    if (index < 11 || index > 14) return;
    const double value = message.id == IdUpdateStatFloat ? std::trunc(message.real(Field::Value))
                                                         : static_cast<double>(message.integer(Field::Value));
    totals[static_cast<size_t>(index - 11)] = static_cast<int32_t>(value);
}

ShownPlayer playerOfClientData(const Message& message, uint32_t targetProtocol, const std::array<int32_t, 4>& totals) {
    ShownPlayer player;
    auto wide = [&](Field low, Field high) { return atMost(static_cast<int32_t>(message.combined(low, high)), targetProtocol ? targetProtocol : 666); };
    player.values[Health] = static_cast<int32_t>(message.integer(Field::Health));
    player.values[Armor] = wide(Field::ArmorValue, Field::ArmorValue2);
    player.values[CurrentAmmo] = wide(Field::CurrentAmmo, Field::CurrentAmmo2);
    player.values[Shells] = wide(Field::AmmoShells, Field::AmmoShells2);
    player.values[Nails] = wide(Field::AmmoNails, Field::AmmoNails2);
    player.values[Rockets] = wide(Field::AmmoRockets, Field::AmmoRockets2);
    player.values[Cells] = wide(Field::AmmoCells, Field::AmmoCells2);
    player.values[WeaponModel] = static_cast<int32_t>(message.combined(Field::WeaponModel, Field::WeaponModel2));
    player.values[WeaponFrame] = wide(Field::WeaponFrame, Field::WeaponFrame2);
    player.values[ActiveWeapon] = static_cast<int32_t>(message.integer(Field::Weapon));
    player.items = static_cast<uint32_t>(message.integer(Field::Items));
    player.totals = totals;
    return player;
}

struct PlainBaseline {
    ShownEntity entity;
    uint32_t alpha = 0;
};

}  // namespace

std::vector<ShownFrame> plainFrames(const Bytes& demo, uint32_t targetProtocol) {
    std::vector<ShownFrame> frames;
    std::map<uint32_t, PlainBaseline> baselines;
    std::map<uint32_t, std::pair<ShownEntity, float>> stamped;  // each entity and the time of its last update
    std::array<int32_t, 4> totals = {};
    ShownPlayer player;
    float time = 0.0f;
    bool signedOn = false;
    bool signonThree = false;
    bool timeInBlock = false;
    walk(
        demo,
        [&](size_t, const Message& message) {
            keepTotals(message, totals);
            if (isEntityUpdate(message.id)) {
                if (signonThree) signedOn = true;
                const uint32_t number = static_cast<uint32_t>(message.integer(Field::Entity));
                const PlainBaseline& baseline = baselines[number];
                ShownEntity entity = baseline.entity;
                uint32_t alpha = message.has(Field::Alpha) ? static_cast<uint32_t>(message.integer(Field::Alpha)) : baseline.alpha;
                if (message.has(Field::ModelIndex)) entity.model = static_cast<uint32_t>(message.integer(Field::ModelIndex));
                if (message.has(Field::ModelIndex2)) entity.model = (entity.model & 0xFF) | (static_cast<uint32_t>(message.integer(Field::ModelIndex2)) << 8);
                if (message.has(Field::Frame)) entity.frame = static_cast<uint32_t>(message.integer(Field::Frame));
                if (message.has(Field::Frame2)) entity.frame = (entity.frame & 0xFF) | (static_cast<uint32_t>(message.integer(Field::Frame2)) << 8);
                if (message.has(Field::Colormap)) entity.colormap = static_cast<uint32_t>(message.integer(Field::Colormap));
                if (message.has(Field::Skin)) entity.skin = static_cast<uint32_t>(message.integer(Field::Skin));
                if (message.has(Field::Effects)) entity.effects = static_cast<uint32_t>(message.integer(Field::Effects));
                const Field origins[3] = {Field::OriginX, Field::OriginY, Field::OriginZ};
                for (int axis = 0; axis < 3; ++axis) {
                    if (message.has(origins[axis])) entity.origin[axis] = message.real(origins[axis]);
                }
                if (targetProtocol == 15) {
                    entity.frame &= 0xFF;
                    // Protocol 15 would draw an invisible entity opaque: the conversion leaves it out.
                    if (alpha == 1) {
                        stamped.erase(number);
                        return;
                    }
                }
                stamped[number] = {entity, time};
                return;
            }
            switch (message.id) {
                case IdServerInfo:
                    baselines.clear();
                    stamped.clear();
                    totals = {};
                    player = ShownPlayer{};
                    signedOn = signonThree = false;
                    break;
                case IdSignonNum: signonThree = message.integer(Field::Value) == 3; break;
                case IdTime:
                    time = message.real(Field::Time);
                    timeInBlock = true;
                    break;
                case IdSpawnBaseline:
                case IdSpawnBaseline2: {
                    PlainBaseline& baseline = baselines[static_cast<uint32_t>(message.integer(Field::Entity))];
                    baseline.entity.model = static_cast<uint32_t>(message.integer(Field::ModelIndex));
                    baseline.entity.frame = static_cast<uint32_t>(message.integer(Field::Frame));
                    baseline.entity.colormap = static_cast<uint32_t>(message.integer(Field::Colormap));
                    baseline.entity.skin = static_cast<uint32_t>(message.integer(Field::Skin));
                    baseline.entity.effects = 0;
                    baseline.entity.origin = {message.real(Field::OriginX), message.real(Field::OriginY),
                                              message.real(Field::OriginZ)};
                    baseline.alpha = message.has(Field::Alpha) ? static_cast<uint32_t>(message.integer(Field::Alpha)) : 0;
                    if (targetProtocol == 15) baseline.entity.frame = baseline.entity.frame > 0xFF ? 0 : baseline.entity.frame;
                    break;
                }
                case IdClientData: player = playerOfClientData(message, targetProtocol, totals); break;
                default: break;
            }
        },
        [&](size_t block, const ProtocolState& protocol) {
            player.totals = totals;
            if (!timeInBlock || !signedOn) {
                timeInBlock = false;
                return;
            }
            timeInBlock = false;
            ShownFrame frame{block, time, {}, player, coordinateStep(protocol)};
            for (const auto& [number, entry] : stamped) {
                if (entry.second == time) frame.entities[number] = entry.first;
            }
            frames.push_back(frame);
        });
    return frames;
}

std::vector<ShownFrame> viewerFrames(const Bytes& demo, uint32_t targetProtocol) {
    // What the viewer holds at the end of each block, and where each frame's list of entities ends.
    struct BlockEnd {
        bool startsFrame = false;
        std::optional<float> firstTime;  // of the block's first updateentities, before any serverinfo
        bool serverInfoFirst = false;
        ShownFrame frame;
        bool shows = false;  // the level's "remove every entity" has come
    };
    std::vector<BlockEnd> ends;
    EntityModel model;
    ProtocolState protocol;
    float statValues[256] = {};
    int32_t statIntegers[256] = {};
    std::array<int32_t, 4> totals = {};
    ShownPlayer clientDataPlayer;
    uint32_t viewEntity = 0;
    uint32_t maxClients = 16;
    BlockEnd current;
    walk(
        demo,
        [&](size_t, const Message& message) {
            keepTotals(message, totals);
            switch (message.id) {
                case IdServerInfo:
                    if (!current.firstTime) current.serverInfoFirst = true;
                    startLevel(model);
                    protocol = ProtocolState{};
                    applyServerInfo(protocol, message, "demo");
                    for (int i = 0; i < 256; ++i) statValues[i] = 0.0f, statIntegers[i] = 0;
                    totals = {};
                    maxClients = static_cast<uint32_t>(message.integer(Field::MaxClients));
                    viewEntity = 0;
                    return;
                case IdSetView: viewEntity = static_cast<uint32_t>(message.integer(Field::Entity)); return;
                case IdUpdateStat:
                case IdUpdateStatByte:
                case IdUpdateStatFloat: {
                    if (!protocol.predictionInfo()) return;
                    const size_t index = static_cast<size_t>(message.integer(Field::Index));
                    if (message.id == IdUpdateStatFloat) {
                        statValues[index] = message.real(Field::Value);
                        statIntegers[index] = static_cast<int32_t>(std::trunc(statValues[index]));
                    } else {
                        statIntegers[index] = static_cast<int32_t>(message.integer(Field::Value));
                        statValues[index] = static_cast<float>(statIntegers[index]);
                    }
                    return;
                }
                case IdClientData: clientDataPlayer = playerOfClientData(message, targetProtocol, totals); return;
                case IdUpdateEntities:
                    if (!current.firstTime) current.firstTime = message.real(Field::Time);
                    if (applyEntityMessage(model, message)) current.startsFrame = true;
                    return;
                default:
                    if (protocol.deltas()) applyEntityMessage(model, message);
                    return;
            }
        },
        [&](size_t block, const ProtocolState& at) {
            current.shows = model.removedAll;
            ShownFrame& frame = current.frame;
            frame.block = block;
            frame.time = model.frameTime;
            frame.coordinateStep = coordinateStep(at);
            if (protocol.predictionInfo()) {
                ShownPlayer& player = frame.player;
                player.values[Health] = statIntegers[0];
                player.values[Armor] = atMost(statIntegers[4], targetProtocol);
                player.values[CurrentAmmo] = atMost(statIntegers[3], targetProtocol);
                for (int i = 0; i < 4; ++i) player.values[Shells + i] = atMost(statIntegers[6 + i], targetProtocol);
                player.values[WeaponModel] = statIntegers[2];
                player.values[WeaponFrame] = atMost(statIntegers[5], targetProtocol);
                player.values[ActiveWeapon] = statIntegers[10] & 0xFF;
                player.items = static_cast<uint32_t>(statIntegers[15]);
            } else {
                frame.player = clientDataPlayer;
            }
            frame.player.totals = totals;
            forEachPresent(model, [&](uint32_t number, const EntitySlot& slot) {
                const EntityState& e = slot.state;
                if (number == 0) return;
                if (number != viewEntity) {
                    if (e.model == 0 || (e.entityFlags & 0x0C) != 0 || e.tagEntity != 0) return;
                    if (targetProtocol == 15 && e.alpha == 1) return;
                }
                ShownEntity entity;
                entity.model = e.model;
                entity.frame = targetProtocol == 15 ? e.frame & 0xFFu : e.frame;
                entity.skin = e.skin & 0xFFu;
                entity.colormap = (e.entityFlags & 0x20) != 0 || e.colormap > maxClients ? 0 : e.colormap;
                entity.effects = e.effects & 0xFFu;
                entity.origin = {e.origin[0], e.origin[1], e.origin[2]};
                frame.entities[number] = entity;
            });
            ends.push_back(current);
            current = BlockEnd{};
        });
    // A frame stands as it is at the end of the last block that goes on with its entity list.
    std::vector<ShownFrame> frames;
    for (size_t index = 0; index < ends.size(); ++index) {
        if (!ends[index].startsFrame) continue;
        size_t last = index;
        while (last + 1 < ends.size() && !ends[last + 1].serverInfoFirst && ends[last + 1].firstTime &&
               *ends[last + 1].firstTime == ends[index].frame.time && !ends[last + 1].startsFrame) {
            ++last;
        }
        if (!ends[last].shows) continue;
        ShownFrame frame = ends[last].frame;
        frame.block = index;
        frames.push_back(frame);
    }
    return frames;
}

std::string firstFrameDifference(const std::vector<ShownFrame>& expected, const std::vector<ShownFrame>& actual) {
    if (expected.size() != actual.size()) {
        return std::to_string(expected.size()) + " frames shown, " + std::to_string(actual.size()) + " after conversion";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const ShownFrame& want = expected[i];
        const ShownFrame& got = actual[i];
        const std::string where = "frame " + std::to_string(i) + " (block " + std::to_string(want.block) + ", converted " +
                                  std::to_string(got.block) + "): ";
        if (want.time != got.time) return where + "time";
        if (!(want.player == got.player)) return where + "player";
        for (const auto& [number, entity] : want.entities) {
            const auto found = got.entities.find(number);
            if (found == got.entities.end()) return where + "entity " + std::to_string(number) + " missing";
            const ShownEntity& other = found->second;
            const std::string which = where + "entity " + std::to_string(number) + " ";
            if (entity.model != other.model) return which + "model";
            if (entity.frame != other.frame) return which + "frame";
            if (entity.skin != other.skin) return which + "skin";
            if (entity.colormap != other.colormap) return which + "colormap";
            if (entity.effects != other.effects) return which + "effects";
            const float tolerance = got.coordinateStep / 2 + 1e-4f * (1 + std::fabs(entity.origin[0]) + std::fabs(entity.origin[1]) + std::fabs(entity.origin[2]));
            for (int axis = 0; axis < 3; ++axis) {
                if (!(std::fabs(entity.origin[axis] - other.origin[axis]) <= tolerance)) return which + "origin";
            }
        }
        for (const auto& entry : got.entities) {
            if (!want.entities.contains(entry.first)) return where + "entity " + std::to_string(entry.first) + " extra";
        }
    }
    return "";
}

}  // namespace vistrim::test
