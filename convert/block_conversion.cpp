#include "convert/block_conversion.h"

#include "convert/entity_frames.h"
#include "convert/level_forms.h"
#include "convert/plain_messages.h"
#include "convert/player_state.h"
#include "convert/stuff_texts.h"
#include "format/entity_state.h"

namespace vistrim {

namespace {

// What a dropped id loses, where it loses anything a viewer sees.
bool lossOfDrop(uint8_t id, Loss& loss) {
    switch (id) {
        case IdSkybox: loss = Loss::Skyboxes; return true;
        case IdFog: loss = Loss::Fog; return true;
        case IdAchievement: loss = Loss::Achievements; return true;
        case IdUpdateStatString: loss = Loss::TextStats; return true;
        case IdTrailParticles:
        case IdPointParticles:
        case IdPointParticles1: loss = Loss::ParticleEffects; return true;
        case IdVoiceChat: loss = Loss::VoiceChat; return true;
        default: return false;  // merged elsewhere (precache), or nothing in playback (setangledelta)
    }
}

bool invisibleBaseline(const ConversionState& state, const Message& message) {
    const uint32_t entity = static_cast<uint32_t>(message.integer(Field::Entity));
    return entity < state.baselineAlpha.size() && state.baselineAlpha[entity] == 1;
}

// Plain readers end on a light style of 64 or more.
constexpr int64_t PlainLightStyles = 64;

void handleMessage(ConversionState& state, InputFile& input, const Message& message, const uint8_t* rest,
                   size_t restLength, ConvertedBlock& block) {
    OutputBytes& out = block.bytes;
    switch (state.actions[message.id]) {
        case Action::Copy: appendMessage(out, message); return;
        case Action::Drop: {
            Loss loss;
            if (lossOfDrop(message.id, loss)) countLoss(state, loss);
            return;
        }
        case Action::Rewrite: rewriteMessage(state, message, out); return;
        case Action::Stat: convertStat(state, message, out); return;
        case Action::Time: {
            uint8_t bytes[5] = {IdTime};
            storeFloat(bytes + 1, message.real(Field::Time));
            appendBytes(out, bytes, sizeof bytes);
            return;
        }
        case Action::StuffText: convertStuffText(state, message, out); return;
        case Action::ServerInfo: convertServerInfo(state, message, input, rest, restLength, out); return;
        case Action::Version: convertVersion(state, message, out); return;
        case Action::SetView: {
            const uint32_t entity = static_cast<uint32_t>(message.integer(Field::Entity));
            checkEntity(state, entity);
            state.entitiesChanged = state.entitiesChanged || entity != state.viewEntity;
            state.viewEntity = static_cast<uint16_t>(entity);
            appendMessage(out, message);
            return;
        }
        case Action::LightStyle:
            if (message.integer(Field::Style) >= PlainLightStyles) {
                countLoss(state, Loss::LightStyles);
            } else {
                appendMessage(out, message);
            }
            return;
        case Action::PlayerSlot:
            if (message.integer(Field::Player) >= state.maxClients) {
                countLoss(state, Loss::PlayerSlots);
            } else {
                appendMessage(out, message);
            }
            return;
        case Action::ClientData:
            // One family's clientdata is the other's unless its flags reach beyond 16 bits, or it
            // sets the bit that the other family reads as more.
            if ((message.flags & (state.target.protocol == 15 ? 0xFFFF0000u : 0x8000u)) == 0) {
                appendMessage(out, message);
            } else {
                convertClientData(state, message, out);
            }
            return;
        case Action::EntityUpdate:
            // In the same forms likewise for an update, and going down to 15 for one whose entity
            // its baseline does not make invisible.
            if (state.source.coord == state.target.coord && state.source.angle == state.target.angle &&
                !state.source.deltas() && (message.flags & (state.target.protocol == 15 ? 0xFFFF0000u : 0x8000u)) == 0 &&
                !(state.target.protocol == 15 && invisibleBaseline(state, message))) {
                appendMessage(out, message);
            } else {
                convertEntityUpdate(state, message, out);
            }
            return;
        case Action::Baseline:
            if (state.source.deltas()) {
                convertDeltaBaseline(state, message, out);
            } else {
                convertBaseline(state, message, out);
            }
            return;
        case Action::Static: convertStatic(state, message, out); return;
        case Action::Baseline3: convertDeltaBaseline(state, message, out); return;
        case Action::Static3: convertStatic3(state, message, out); return;
        case Action::Entities: return;  // read where the walk meets it, unsized
        case Action::BonusFlash: {
            // The original engine knows the flash as a console command.
            const uint8_t bytes[] = {IdStuffText, 'b', 'f', '\n', 0};
            appendBytes(out, bytes, sizeof bytes);
            return;
        }
        case Action::LocalSound: convertLocalSound(state, message, out); return;
        case Action::TempEntity: convertTempEntity(state, message, out); return;
        case Action::Sound:
            // A plain sound of the same forms is the other family's unless it has the flags of the
            // large entity and the large sound.
            if (!state.source.deltas() && state.source.coord == state.target.coord && (message.flags & 0x18) == 0) {
                appendMessage(out, message);
            } else {
                convertSound(state, message, out);
            }
            return;
        case Action::StaticSound: convertStaticSound(state, message, out); return;
    }
}

// An updateentities: a new time closes the frame before and opens one here; the entries change the
// entities, which the frame shows when it ends. Sized as its entries are applied, so that they
// are read once.
uint32_t convertEntities(ConversionState& state, const uint8_t* payload, uint32_t length, size_t position,
                         ConvertedBlock& block) {
    const size_t timeAt = position + (state.source.predictionInfo() ? 3 : 1);
    if (timeAt + 4 > length) failDamagedBlock(state.path, state.inputBlock);
    const float time = loadFloat(payload + timeAt);
    if (startsFrame(state.entities, time)) {
        closeFrame(state);
        openFrame(state, time, block);
    }
    uint32_t size = 0;
    const DecodeStatus status =
        applyUpdateEntities(state.entities, payload + position, payload + length, state.source, size);
    if (status == DecodeStatus::Damaged) failDamagedBlock(state.path, state.inputBlock);
    if (status == DecodeStatus::NoLayout) {
        refuse(state, "an entity delta without a layout, so the rest of the block cannot be read");
    }
    return size;
}

}  // namespace

void convertBlock(ConversionState& state, InputFile& input, const uint8_t* payload, uint32_t length,
                  ConvertedBlock& block) {
    size_t position = 0;
    size_t copyFrom = 0;
    Message& message = state.message;
    while (position < length) {
        position = skipMessages(payload, length, position, state.skip, state.stops);
        if (position == length) break;
        appendBytes(block.bytes, payload + copyFrom, position - copyFrom);
        if (state.actions[payload[position]] == Action::Entities) {
            position += convertEntities(state, payload, length, position, block);
            copyFrom = position;
            continue;
        }
        const DecodeStatus status = decodeMessage(payload, length, position, state.source, message);
        if (status == DecodeStatus::Damaged) failDamagedBlock(state.path, state.inputBlock);
        if (status == DecodeStatus::NoLayout) {
            if (!state.identity) {
                refuse(state, "id " + std::to_string(payload[position]) +
                                  " has no layout, so the rest of the block cannot be read");
            }
            // As the pass copies it: a byte in protocol 15, the rest of the block in the others.
            const size_t end = state.source.later() ? length : position + 1;
            appendBytes(block.bytes, payload + position, end - position);
            position = copyFrom = end;
            continue;
        }
        const size_t after = position + message.size;
        handleMessage(state, input, message, payload + after, length - after, block);
        position = after;
        copyFrom = position;
    }
    appendBytes(block.bytes, payload + copyFrom, length - copyFrom);
}

bool continuesFrame(ConversionState& state, const uint8_t* payload, uint32_t length) {
    struct StopIds {
        bool ids[256] = {};
    };
    static constexpr StopIds Stops = [] {
        StopIds stops;
        stops.ids[IdServerInfo] = stops.ids[IdVersion] = stops.ids[IdUpdateEntities] = true;
        return stops;
    }();
    const size_t position = skipMessages(payload, length, 0, state.skip, Stops.ids);
    if (position == length || payload[position] != IdUpdateEntities) return false;
    // Its time comes right after the id, and the acknowledgement with prediction info: the
    // message is sized where it is converted.
    const size_t timeAt = position + (state.source.predictionInfo() ? 3 : 1);
    return timeAt + 4 <= length && loadFloat(payload + timeAt) == state.frame.time;
}

}  // namespace vistrim
