#include "convert/player_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vistrim {

namespace {

// The stats that a plain client keeps without clientdata: the totals and counts of the status
// bar and the intermission, and the indices no game sends under prediction info.
bool keptApart(int index) {
    return index == 1 || (index >= 11 && index <= 14) || (index >= 17 && index <= 20) || (index >= 22 && index <= 24);
}

// The stats that clientdata carries.
bool inClientData(int index) { return index == 0 || (index >= 2 && index <= 10) || index == 15 || index == 16 || (index >= 25 && index <= 28); }

// A plain client holds 32 stats and ends on any higher index.
constexpr int PlainStats = 32;

int32_t truncated(float value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

void appendUpdateStat(OutputBytes& out, int index, int32_t value) {
    uint8_t bytes[6] = {IdUpdateStat, static_cast<uint8_t>(index)};
    storeLong(bytes + 2, static_cast<uint32_t>(value));
    appendBytes(out, bytes, sizeof bytes);
}

struct Clamp {
    ConversionState& state;
    bool clamped = false;
    int32_t operator()(int64_t value, int64_t least, int64_t most) {
        if (value >= least && value <= most) return static_cast<int32_t>(value);
        clamped = true;
        return static_cast<int32_t>(value < least ? least : most);
    }
};

PlainPlayer playerOf(ConversionState& state, Clamp& clamp) {
    const int32_t* stats = state.statIntegers;
    const int64_t most = state.target.protocol == 15 ? 0xFF : 0xFFFF;
    PlainPlayer player;
    player.health = clamp(stats[0], INT16_MIN, INT16_MAX);
    player.items = static_cast<uint32_t>(stats[15]);
    checkModel(state, static_cast<uint32_t>(std::max(stats[2], 0)));
    player.weaponModel = clamp(stats[2], 0, most);
    player.currentAmmo = clamp(stats[3], 0, most);
    player.armor = clamp(stats[4], 0, most);
    player.weaponFrame = clamp(stats[5], 0, most);
    for (int i = 0; i < 4; ++i) player.ammo[i] = clamp(stats[6 + i], 0, most);
    // The mission packs read the weapon byte as a bit number, the game itself as the item bit.
    const uint32_t weapon = static_cast<uint32_t>(stats[10]);
    player.activeWeapon = state.missionPack ? (weapon == 0 ? 0 : std::countr_zero(weapon)) : static_cast<int32_t>(weapon & 0xFF);
    player.viewHeight = clamp(truncated(state.statValues[16]), INT8_MIN, INT8_MAX);
    player.idealPitch = clamp(truncated(state.statValues[25]), INT8_MIN, INT8_MAX);
    for (int axis = 0; axis < 3; ++axis) player.punch[axis] = clamp(truncated(state.statValues[26 + axis]), INT8_MIN, INT8_MAX);
    if (const EntitySlot* view = findSlot(state.entities, state.viewEntity); view != nullptr && view->present) {
        // Eighths of a unit per second to sixteenths, truncated as a plain server does.
        for (int axis = 0; axis < 3; ++axis) player.velocity[axis] = clamp(view->state.velocity[axis] / 128, INT8_MIN, INT8_MAX);
        player.onGround = (view->state.entityFlags & 0x80) != 0;
    }
    return player;
}

}  // namespace

void clearStats(ConversionState& state) {
    std::fill(std::begin(state.statValues), std::end(state.statValues), 0.0f);
    std::fill(std::begin(state.statIntegers), std::end(state.statIntegers), 0);
    state.playerWritten = false;
    state.statsChanged = true;
}

void convertStat(ConversionState& state, const Message& message, OutputBytes& out) {
    const int index = static_cast<int>(message.integer(Field::Index));
    float value = 0.0f;
    int32_t integer = 0;
    if (message.id == IdUpdateStatFloat) {
        value = message.real(Field::Value);
        integer = truncated(value);
    } else {
        integer = static_cast<int32_t>(message.integer(Field::Value));
        value = static_cast<float>(integer);
    }
    if (!message.protocol.predictionInfo()) {
        if (index >= PlainStats) {
            countLoss(state, Loss::GameStats);
        } else if (message.id == IdUpdateStat) {
            appendMessage(out, message);
        } else {
            appendUpdateStat(out, index, integer);
        }
        return;
    }
    state.statValues[index] = value;
    state.statIntegers[index] = integer;
    state.statsChanged = true;
    if (keptApart(index)) {
        appendUpdateStat(out, index, integer);
    } else if (!inClientData(index)) {
        countLoss(state, Loss::GameStats);
    }
}

void appendPlayerState(ConversionState& state, OutputBytes& out) {
    // The clientdata stands while no stat and nothing of the view entity has changed.
    const EntitySlot* view = findSlot(state.entities, state.viewEntity);
    const uint32_t viewRevision = view != nullptr && view->present ? view->revision : 0;
    if (state.playerWritten && !state.statsChanged && state.playerView == state.viewEntity &&
        state.playerViewRevision == viewRevision) {
        appendBytes(out, state.playerBytes, state.playerLength);
        return;
    }
    state.statsChanged = false;
    state.playerView = state.viewEntity;
    state.playerViewRevision = viewRevision;
    Clamp clamp{state};
    const PlainPlayer player = playerOf(state, clamp);
    if (!state.playerWritten || !(player == state.player)) {
        if (clamp.clamped) countLoss(state, Loss::ClampedValues);
        state.player = player;
        state.playerLength = static_cast<uint8_t>(writePlainClientData(player, state.target, state.playerBytes));
        state.playerWritten = true;
    }
    appendBytes(out, state.playerBytes, state.playerLength);
}

}  // namespace vistrim
