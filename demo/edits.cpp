#include "demo/edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/random.h"
#include "demo/json_report.h"
#include "demo/pass_state.h"
#include "format/entity_delta.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

// Texts are held, compared and extracted up to this many characters.
constexpr size_t MaxHeldText = 255;

// Room for the rebuilt copy of any message an edit rebuilds, one inserted byte included,
// in the widest coordinate and angle forms.
constexpr size_t RebuildRoom = 64;

std::string_view held(std::string_view text) { return text.substr(0, std::min(text.size(), MaxHeldText)); }

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The message's text field as the edits compare it.
std::string_view heldText(const Message& message) { return held(message.text(Field::Text)); }

// The layout's entry for a field, whether or not this message carries it.
const FieldSpec* layoutSpec(const Message& message, Field field) {
    for (int i = 0; i < message.layout->fieldCount; ++i) {
        if (message.layout->fields[i].field == field) return &message.layout->fields[i];
    }
    return nullptr;
}

// A copy of the walked message that an edit changes before it replaces the original.
struct RebuiltMessage {
    uint8_t bytes[RebuildRoom];
    size_t size = 0;
};

bool copyMessage(const Message& message, RebuiltMessage& copy) {
    if (message.size > RebuildRoom) return false;
    std::memcpy(copy.bytes, message.bytes, message.size);
    copy.size = message.size;
    return true;
}

void replaceMessage(Pass& pass, const RebuiltMessage& copy) {
    pass.state.dropMessage = true;
    pass.block.append(copy.bytes, copy.size);
}

// An added message of a text kind: the id, the text and its closing zero byte.
void appendTextMessage(Pass& pass, MessageId id, std::string_view text) {
    pass.block.append(static_cast<uint8_t>(id));
    pass.block.append(held(text));
    pass.block.append(static_cast<uint8_t>(0));
}

// Seconds with 3 decimals in a field of at least 5 characters.
std::string clockSeconds(float seconds) { return fixedDecimals(static_cast<double>(seconds), 3, 5); }

// "[" block "]  " then minutes and seconds once a minute has passed.
std::string blockClock(int32_t blockCount, float time) {
    std::string text = "[";
    text += std::to_string(blockCount);
    text += "]  ";
    float seconds = time;
    if (time >= 60.0f) {
        long double wide = time;
        text += fixedDecimals(std::trunc(wide / 60.0L), 0);
        text += ':';
        // The remainder is exact, and unlike subtracting 60 repeatedly it ends for any time.
        seconds = static_cast<float>(std::fmod(wide, 60.0L));
    }
    text += clockSeconds(seconds);
    return text;
}

// The volume times the -V factor, truncated toward zero and kept within a byte.
uint8_t scaledVolume(float factor, int64_t volume) {
    double product = static_cast<double>(factor) * static_cast<double>(volume);
    if (!(product > 0.0)) return 0;
    if (product >= 255.0) return 255;
    return static_cast<uint8_t>(product);
}

// Offset of the first field present after `field` in the message's layout, or its size.
size_t offsetAfter(const Message& message, Field field) {
    bool passed = false;
    for (int i = 0; i < message.layout->fieldCount; ++i) {
        if (passed && message.carries(i)) return static_cast<size_t>(message.offsetAt(i));
        if (message.layout->fields[i].field == field) passed = true;
    }
    return message.size;
}

// The sound with a volume byte, scaled; the fields after the volume, in whatever forms the
// protocol gives them, are copied from where the message has them.
void rebuildSound(Pass& pass, const Message& message) {
    const FieldSpec* volumeSpec = layoutSpec(message, Field::Volume);
    if (volumeSpec == nullptr) return;
    int64_t volume = message.has(Field::Volume) ? message.integer(Field::Volume) : 255;
    size_t flagsAt = static_cast<size_t>(message.offsetOf(Field::Flags));
    // Where the volume stands, or would stand: after the flags and any more flags of its layout.
    size_t restAt = offsetAfter(message, Field::Volume);
    size_t volumeAt = message.has(Field::Volume) ? static_cast<size_t>(message.offsetOf(Field::Volume)) : restAt;
    size_t restSize = message.size - restAt;
    if (volumeAt + 1 + restSize > RebuildRoom) return;

    RebuiltMessage copy;
    std::memcpy(copy.bytes, message.bytes, volumeAt);
    copy.bytes[flagsAt] = static_cast<uint8_t>(copy.bytes[flagsAt] | volumeSpec->flag);
    copy.bytes[volumeAt] = scaledVolume(pass.options.volumeFactor, volume);
    std::memcpy(copy.bytes + volumeAt + 1, message.bytes + restAt, restSize);
    copy.size = volumeAt + 1 + restSize;
    replaceMessage(pass, copy);
}

void editSound(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    if (options.removeCenterprints && state.talkSound != 0 &&
        message.integer(Field::SoundNumber) == state.talkSound) {
        state.dropMessage = true;
    }
    if (options.sounds) state.dropMessage = true;
    if (options.scaleVolume && !state.dropMessage) rebuildSound(pass, message);
}

void editTime(Pass& pass) {
    const PassState& state = pass.state;
    if (pass.options.centerprintTime) appendTextMessage(pass, IdCenterPrint, clockSeconds(state.currentTime));
    if (pass.options.centerprintBlockTime) {
        appendTextMessage(pass, IdCenterPrint, blockClock(state.blockCount, state.currentTime));
    }
}

void editPrint(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    std::string_view text = heldText(message);
    if (options.removeTopMessages && !beginsWith(text, "\x02" "\n" "VERSION")) state.dropMessage = true;
    if (options.removeStatsMessage && !text.empty()) {
        if (contains(text, "Stats patch") || text == "Playing on ") state.edits.statsPatchSeen = true;
        if (state.edits.statsPatchSeen) state.dropMessage = true;
    }
    if (options.removePause && contains(text, "paused the game")) state.dropMessage = true;
}

void editStuffText(Pass& pass, const Message& message) {
    std::string_view text = heldText(message);
    if (pass.options.vcshift && beginsWith(text, "v_cshift")) pass.state.dropMessage = true;
    if (pass.options.bf && beginsWith(text, "bf\n")) pass.state.dropMessage = true;
}

// Each closing tag ends a line of the extracted text, or a text of the kept report.
void endTaggedText(Pass& pass) {
    if (!pass.report) {
        pass.out.lineEnd();
        return;
    }
    if (!pass.report->taggedOpen) pass.report->tagged.emplace_back();
    pass.report->taggedOpen = false;
}

void putTaggedText(Pass& pass, std::string_view text) {
    if (!pass.report) {
        pass.out.put(text);
        return;
    }
    if (!pass.report->taggedOpen) pass.report->tagged.emplace_back();
    pass.report->taggedOpen = true;
    pass.report->tagged.back() += text;
}

void editCenterPrint(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    std::string_view text = heldText(message);
    if (options.removeCenterprints) state.dropMessage = true;
    if (options.removeGrenadeCounter && beginsWith(text, "Grenade ")) state.dropMessage = true;
    if (options.extractTagged && !text.empty()) {
        std::string tag(held(options.extractTag));
        bool opening = text == "<" + tag + ">";
        bool closing = text == "</" + tag + ">";
        if (opening) {
            state.edits.extracting = true;
        } else if (closing) {
            state.edits.extracting = false;
            endTaggedText(pass);
        } else if (state.edits.extracting) {
            putTaggedText(pass, text);
        }
    }
}

// One rebuilt copy carries every change of -r, -j and --powerups.
void editClientData(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    if (!(options.addRunes || options.clearAngles1 || options.powerups) || pass.state.dropMessage) return;
    RebuiltMessage copy;
    if (!copyMessage(message, copy)) return;
    uint8_t* items = copy.bytes + message.offsetOf(Field::Items);
    uint32_t itemBits = loadLong(items);
    // The runes are items bits 28 to 31, the power-ups bits 19 to 22.
    if (options.addRunes) itemBits |= static_cast<uint32_t>(pass.state.runeMask) << 24;
    if (options.powerups) itemBits &= ~(0xFu << 19);
    storeLong(items, itemBits);
    if (options.clearAngles1 && message.has(Field::Angle1)) copy.bytes[message.offsetOf(Field::Angle1)] = 0;
    replaceMessage(pass, copy);
}

// The model index becomes the world model in the form the message has it, byte or word.
void setToWorldModel(RebuiltMessage& copy, const Message& message) {
    uint8_t* model = copy.bytes + message.offsetOf(Field::ModelIndex);
    if (message.specOf(Field::ModelIndex)->encoding == Encoding::Word) {
        storeWord(model, 1);
    } else {
        model[0] = 1;
    }
}

// spawnbaseline and spawnbaseline2 alike; -@ tests the whole model number.
void editSpawnBaseline(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    if (options.fixForReelMixer && message.integer(Field::ModelIndex) == 0) state.dropMessage = true;
    if (options.weird) {
        // Every baseline draws, also one that is dropped, so the sequence does not depend on -@.
        bool toWorldModel = randomBelow(pass.run.random, 100) < 30;
        RebuiltMessage copy;
        if (toWorldModel && !state.dropMessage && copyMessage(message, copy)) {
            setToWorldModel(copy, message);
            replaceMessage(pass, copy);
        }
    }
}

// spawnbaseline3 draws as the other baselines do; its model is that of its delta, which gets
// one when it has none. Later deltas build on the baseline as it is changed, and none is dropped.
void editSpawnBaseline3(Pass& pass, const Message& message) {
    if (!pass.options.weird) return;
    if (randomBelow(pass.run.random, 100) >= 30 || pass.state.dropMessage) return;
    const EntityDelta delta = deltaOf(message);
    const size_t deltaAt = static_cast<size_t>(message.offsetOf(Field::Delta));
    std::vector<uint8_t> copy(message.size + 3);
    std::memcpy(copy.data(), message.bytes, deltaAt);
    const size_t size = deltaAt + writeDeltaWithModel(delta, 1, copy.data() + deltaAt);
    pass.state.dropMessage = true;
    pass.block.append(copy.data(), size);
}

void editUpdateColors(Pass& pass, const Message& message) {
    if (!pass.options.changeColor) return;
    RebuiltMessage copy;
    if (!copyMessage(message, copy)) return;
    copy.bytes[message.offsetOf(Field::Colors)] = pass.options.colorValue;
    replaceMessage(pass, copy);
}

void editDisconnect(Pass& pass) {
    if (!pass.options.addPlaydemo) return;
    std::string command = "playdemo " + pass.run.playdemoName + "\n";
    appendTextMessage(pass, IdStuffText, command);
}

void editEntityUpdate(Pass& pass, const Message& message) {
    if (pass.options.removeFinaleEntities && pass.state.finaleSeen && message.integer(Field::Entity) != 1) {
        pass.state.dropMessage = true;
    }
}

}  // namespace

void editMessage(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    if (isEntityUpdate(message.id)) {
        editEntityUpdate(pass, message);
        return;
    }
    switch (message.id) {
        case IdDisconnect: editDisconnect(pass); break;
        case IdSound: editSound(pass, message); break;
        case IdTime:
        case IdUpdateEntities: editTime(pass); break;
        case IdSpawnBaseline3: editSpawnBaseline3(pass, message); break;
        case IdPrint: editPrint(pass, message); break;
        case IdStuffText: editStuffText(pass, message); break;
        case IdCenterPrint: editCenterPrint(pass, message); break;
        case IdClientData: editClientData(pass, message); break;
        case IdSpawnBaseline:
        case IdSpawnBaseline2: editSpawnBaseline(pass, message); break;
        case IdUpdateColors: editUpdateColors(pass, message); break;
        case IdSetView:
            if (options.dropRepeatedSetview && message.integer(Field::Entity) == state.viewEntity) {
                state.dropMessage = true;
            }
            break;
        case IdSetPause:
            if (options.removePause) state.dropMessage = true;
            break;
        case IdDamage:
            if (options.dropDamage) state.dropMessage = true;
            break;
        case IdParticle:
            if (options.blood && state.intermissionTime != 0.0f) state.dropMessage = true;
            break;
        case IdSpawnStaticSound:
        case IdSpawnStaticSound2:
            if (options.ambient) state.dropMessage = true;
            break;
        default: break;
    }
}

void markEditedIds(const RunOptions& o, bool edited[256]) {
    for (int id = 0; id < 256; ++id) edited[id] = false;
    for (int id = IdUpdateEntityFirst; id < 256; ++id) edited[id] = o.removeFinaleEntities;
    edited[IdDisconnect] = o.addPlaydemo;
    edited[IdSound] = o.removeCenterprints || o.sounds || o.scaleVolume;
    edited[IdTime] = edited[IdUpdateEntities] = o.centerprintTime || o.centerprintBlockTime;
    edited[IdPrint] = o.removeTopMessages || o.removeStatsMessage || o.removePause;
    edited[IdStuffText] = o.vcshift || o.bf;
    edited[IdCenterPrint] = o.removeCenterprints || o.removeGrenadeCounter || o.extractTagged;
    edited[IdClientData] = o.addRunes || o.clearAngles1 || o.powerups;
    edited[IdSpawnBaseline] = edited[IdSpawnBaseline2] = o.fixForReelMixer || o.weird;
    edited[IdSpawnBaseline3] = o.weird;
    edited[IdUpdateColors] = o.changeColor;
    edited[IdSetView] = o.dropRepeatedSetview;
    edited[IdSetPause] = o.removePause;
    edited[IdDamage] = o.dropDamage;
    edited[IdParticle] = o.blood;
    edited[IdSpawnStaticSound] = edited[IdSpawnStaticSound2] = o.ambient;
}

void appendEndOfBlockTexts(Pass& pass) {
    const RunOptions& options = pass.options;
    const PassState& state = pass.state;
    // The bounds are compared in double, so the float nearest to 1.4, just below it, does not count.
    const double time = state.currentTime;
    if (options.fadein && state.timeInBlock && time >= 1.4 && time < 2.0) {
        int tint = time > 1.9 ? 0 : static_cast<int>((1.9 - time) * 2.0 * 255.0);
        appendTextMessage(pass, IdStuffText, "v_cshift 0 0 0 " + std::to_string(tint) + "\n");
    }
    if (options.lighton && time > 0.0 && time < 1.5) appendTextMessage(pass, IdStuffText, "v_cshift 0 0 0 0\n");
}

}  // namespace vistrim
