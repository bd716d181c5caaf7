/*
 * Turns the reports of one demo into a single JSON object. While a pass runs, DemoReport::level
 * finds or makes the entry of a level and playerReport snapshots the player's state;
 * writeJsonReport later writes what was kept. ObjectWriter places the braces and commas, and
 * jsonString and jsonNumber turn text and figures into valid JSON. Apart from "error", the keys of
 * the outer object depend on the options and not on what was gathered, so a start, end, speed or
 * impulses report that was asked for but not made shows as null.
 */
#include "demo/json_report.h"

#include "common/text_output.h"
#include "demo/pass_state.h"

namespace vistrim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?digits(.digits)?, the only forms of the figures the reports print.
bool isJsonNumber(std::string_view text) {
    // The sign is skipped but must be followed by a digit, so "-" alone fails, as do "nan" and
    // "-inf".
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    size_t digitsFrom = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == digitsFrom) return false;
    // "12.5" passes, while "12." fails for want of a digit after the point, and "1.2.3" fails at
    // the end because characters are left over.
    if (at < text.size() && text[at] == '.') {
        size_t fractionFrom = ++at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == fractionFrom) return false;
    }
    return at == text.size();
}

// A weapon slot as the status lines label it: its digit as a number, " p" as the string "p".
std::string slotValue(std::string_view label) {
    // The label must hold something besides spaces: with none, find_first_not_of gives npos and
    // substr throws.
    std::string_view name = label.substr(label.find_first_not_of(' '));
    return isJsonNumber(name) ? std::string(name) : jsonString(name);
}

// Writes "key":value pairs with the commas between them.
struct ObjectWriter {
    TextOutput& out;
    // True until the first key is written; it decides between the opening brace and a comma.
    bool first = true;

    // Must be followed by exactly one value, which the caller may write itself when it is an array
    // or an object.
    void key(std::string_view name) {
        out.put(first ? "{" : ",");
        first = false;
        out.put(jsonString(name));
        out.put(':');
    }
    // The json text goes out as it stands, so the caller must have made it valid JSON already,
    // quotes included.
    void value(std::string_view name, std::string_view json) {
        key(name);
        out.put(json);
    }
    // The opening brace comes with the first key, so an object that got no key needs both braces
    // here.
    void close() { out.put(first ? "{}" : "}"); }
};

// A null time leaves out the "time" key; the state at the start has none, the state at the end
// does.
void writePlayer(TextOutput& out, const PlayerReport& player, const std::string* time) {
    const ClientStatus& status = player.status;
    ObjectWriter object{out};
    if (time != nullptr) object.value("time", jsonNumber(*time));
    object.value("health", std::to_string(status.health));
    object.value("armor", std::to_string(status.armorValue));
    const std::string_view color = armorColorName(status.armorType);
    object.value("armorColor", color.empty() ? "null" : jsonString(color));
    object.value("shells", std::to_string(status.shells));
    object.value("nails", std::to_string(status.nails));
    object.value("rockets", std::to_string(status.rockets));
    object.value("cells", std::to_string(status.cells));
    ShownSlot slots[MaxShownSlots];
    const size_t count = shownWeaponSlots(player.extendedWeaponSet, status, slots);
    // The array is built as text first because one walk over the slots gathers both it and the
    // weapon in hand. A size above 1 means something already follows the bracket, so a comma is
    // due.
    std::string held = "[";
    // Stays null when no shown slot is in hand.
    std::string inHand = "null";
    for (size_t i = 0; i < count; ++i) {
        if (slots[i].held) {
            if (held.size() > 1) held += ',';
            held += slotValue(slots[i].label);
        }
        if (slots[i].inHand) inHand = slotValue(slots[i].label);
    }
    object.value("weapons", held + "]");
    object.value("weapon", inHand);
    object.close();
}

void writeLevels(TextOutput& out, const RunOptions& options, const std::vector<LevelReport>& levels) {
    out.put('[');
    for (size_t i = 0; i < levels.size(); ++i) {
        const LevelReport& level = levels[i];
        if (i > 0) out.put(',');
        ObjectWriter object{out};
        object.value("level", std::to_string(level.number));
        object.value("map", jsonString(level.mapName));
        // A level known from its map line alone has empty figures, which become null and keep the
        // two keys present for every level.
        if (options.printSplits) {
            object.value("time", level.time.empty() ? "null" : jsonNumber(level.time));
            object.value("total", level.total.empty() ? "null" : jsonNumber(level.total));
        }
        object.close();
    }
    out.put(']');
}

}  // namespace

PlayerReport playerReport(const RunState& run) { return {decodeClientStatus(run), run.extendedWeaponSet}; }

// Keeps the entries sorted by number, with one entry for each number. The reference points into
// the vector, so a later call that inserts a level can make it invalid.
LevelReport& DemoReport::level(int32_t number) {
    // The map line of the next level comes before the --splits line of the level before.
    auto at = levels.end();
    while (at != levels.begin() && (at - 1)->number >= number) --at;
    // The search stops at the first entry whose number is not below the one wanted. With levels 1
    // and 3 kept, asking for 2 stops at 3 and inserts before it; asking for 3 stops there and
    // returns it.
    if (at == levels.end() || at->number != number) {
        at = levels.insert(at, LevelReport{});
        at->number = number;
    }
    return *at;
}

std::string jsonString(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text = "\"";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\u00";
            text += Hex[byte >> 4];
            text += Hex[byte & 0xF];
        }
    }
    text += '"';
    return text;
}

std::string jsonNumber(std::string_view figure) { return isJsonNumber(figure) ? std::string(figure) : "null"; }

void writeJsonReport(TextOutput& out, const RunOptions& options, const DemoReport& report) {
    ObjectWriter object{out};
    object.value("file", jsonString(report.file));
    if (options.printStats || options.printSplits) {
        object.key("levels");
        writeLevels(out, options, report.levels);
    }
    if (options.printStats) {
        object.key("start");
        if (report.start) {
            writePlayer(out, *report.start, nullptr);
        } else {
            out.put("null");
        }
        object.key("end");
        if (report.end) {
            writePlayer(out, report.end->player, &report.end->time);
        } else {
            out.put("null");
        }
    }
    if (options.speed) {
        object.key("speed");
        if (report.speed) {
            // The nested writer has its own first flag, so its commas do not disturb those of the
            // outer object, whose key is already written.
            ObjectWriter speed{out};
            speed.value("distance", jsonNumber(report.speed->distance));
            speed.value("time", jsonNumber(report.speed->time));
            speed.value("speed", jsonNumber(report.speed->speed));
            speed.close();
        } else {
            out.put("null");
        }
    }
    if (options.printImpulses) {
        object.key("impulses");
        if (report.impulses) {
            ObjectWriter impulses{out};
            impulses.value("registered", std::to_string(report.impulses->registered));
            impulses.value("sys_ticrate", std::to_string(report.impulses->sysTicrate));
            impulses.value("temp1", std::to_string(report.impulses->temp1));
            impulses.close();
        } else {
            out.put("null");
        }
    }
    if (options.extractTagged) {
        object.key("tagged");
        out.put('[');
        for (size_t i = 0; i < report.tagged.size(); ++i) {
            if (i > 0) out.put(',');
            out.put(jsonString(report.tagged[i]));
        }
        out.put(']');
    }
    // Comes last, beside whatever the reports had gathered before the failure.
    if (report.error) object.value("error", jsonString(*report.error));
    object.close();
    out.lineEnd();
}

}  // namespace vistrim
