#include "convert/stuff_texts.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace vistrim {

namespace {

// The longest name a plain client keeps.
constexpr size_t MaxPlayerName = 31;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The words of a command line: each either in quotes or up to the next blank.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == line.size()) break;
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

int32_t numberOf(std::string_view text) {
    int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void appendText(OutputBytes& out, uint8_t id, uint8_t slot, bool withSlot, std::string_view text) {
    out.push_back(id);
    if (withSlot) out.push_back(slot);
    appendBytes(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    out.push_back(0);
}

void appendName(OutputBytes& out, uint8_t slot, std::string_view name) {
    appendText(out, IdUpdateName, slot, true, name.substr(0, MaxPlayerName));
}

void appendColors(OutputBytes& out, uint8_t slot, const PlayerSettings& player) {
    const uint8_t colors = static_cast<uint8_t>(((player.top & 15) << 4) | (player.bottom & 15));
    const uint8_t bytes[3] = {IdUpdateColors, slot, colors};
    appendBytes(out, bytes, sizeof bytes);
}

// The slot of a settings comment, or -1 for one that the level has no slot for.
int slotOf(ConversionState& state, std::string_view word) {
    const int32_t slot = numberOf(word);
    if (slot >= 0 && slot < state.maxClients) return slot;
    countLoss(state, Loss::PlayerSlots);
    return -1;
}

// "//ui N KEY VALUE": one key of a player's settings.
void translateKey(ConversionState& state, const std::vector<std::string_view>& words, OutputBytes& out) {
    if (words.size() < 4) return;
    const int slot = slotOf(state, words[1]);
    if (slot < 0) return;
    PlayerSettings& player = state.players[slot];
    const std::string_view key = words[2];
    const std::string_view value = words[3];
    if (key == "name") {
        player.name = std::string(value);
        appendName(out, static_cast<uint8_t>(slot), player.name);
    } else if (key == "topcolor" || key == "bottomcolor") {
        (key == "topcolor" ? player.top : player.bottom) = numberOf(value);
        appendColors(out, static_cast<uint8_t>(slot), player);
    }
}

// "//fui N "\key\value...\"": all of a player's settings, empty when the player left.
void translateSettings(ConversionState& state, const std::vector<std::string_view>& words, OutputBytes& out) {
    if (words.size() < 2) return;
    const int slot = slotOf(state, words[1]);
    if (slot < 0) return;
    PlayerSettings player;
    const std::string_view info = words.size() > 2 ? words[2] : std::string_view();
    std::vector<std::string_view> parts;
    for (size_t at = info.empty() || info[0] != '\\' ? 0 : 1; at <= info.size();) {
        size_t end = info.find('\\', at);
        if (end == std::string_view::npos) end = info.size();
        parts.push_back(info.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i] == "name") player.name = std::string(parts[i + 1]);
        if (parts[i] == "topcolor") player.top = numberOf(parts[i + 1]);
        if (parts[i] == "bottomcolor") player.bottom = numberOf(parts[i + 1]);
    }
    state.players[slot] = player;
    appendName(out, static_cast<uint8_t>(slot), player.name);
    appendColors(out, static_cast<uint8_t>(slot), player);
}

enum class LineFate { Keep, Drop, Translate };

LineFate fateOf(ConversionState& state, std::string_view line) {
    // The handshake: the server asks for the client's extensions and offers downloads.
    if (line == "cmd pext" || startsWith(line, "cl_serverextension_download")) return LineFate::Drop;
    if (startsWith(line, "//ui ") || startsWith(line, "//fui ")) return LineFate::Translate;
    // Any other comment, which a plain console ignores: the server's settings, light styles
    // beyond 255, changes of the settings.
    if (startsWith(line, "//")) return LineFate::Drop;
    if (state.target.protocol == 15) {
        // Protocol 15 has no fog and no sky box; the recorders set them by these commands too.
        if (startsWith(line, "fog ") || line == "fog") {
            countLoss(state, Loss::Fog);
            return LineFate::Drop;
        }
        if (startsWith(line, "sky ")) {
            countLoss(state, Loss::Skyboxes);
            return LineFate::Drop;
        }
    }
    return LineFate::Keep;
}

}  // namespace

void convertStuffText(ConversionState& state, const Message& message, OutputBytes& out) {
    const std::string_view text = message.text(Field::Text);
    std::string kept;
    bool changed = false;
    auto flushKept = [&] {
        if (!kept.empty()) appendText(out, IdStuffText, 0, false, kept);
        kept.clear();
    };
    // Line by line, each with its line feed; a last line without one counts too.
    OutputBytes translated;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        const LineFate fate = fateOf(state, line);
        if (fate == LineFate::Keep) {
            kept.append(text.substr(at, next - at));
        } else {
            changed = true;
            if (fate == LineFate::Translate) {
                translated.clear();
                const std::vector<std::string_view> words = wordsOf(line);
                if (words[0] == "//ui") {
                    translateKey(state, words, translated);
                } else {
                    translateSettings(state, words, translated);
                }
                if (!translated.empty()) flushKept();
                appendBytes(out, translated.data(), translated.size());
            }
        }
        at = next;
    }
    if (!changed) {
        appendMessage(out, message);
        return;
    }
    flushKept();
}

}  // namespace vistrim
