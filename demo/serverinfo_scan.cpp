#include "demo/serverinfo_scan.h"

#include <algorithm>

#include "demo/pass_state.h"
#include "demo/run_stats.h"
#include "demo/stats_patch.h"

namespace vistrim {

namespace {

constexpr size_t MaxHeldText = 255;

std::string_view cut(std::string_view text) { return text.substr(0, std::min(text.size(), MaxHeldText)); }

}  // namespace

std::string_view mapNameOf(std::string_view worldModel) {
    // Below 9 characters the unsigned subtraction would wrap. "maps/e1m1.bsp" has 13, so 4 are
    // taken from position 5: "e1m1".
    if (worldModel.size() <= 9) return {};
    return worldModel.substr(5, worldModel.size() - 9);
}

std::string_view heldMapName(std::string_view worldModel) { return cut(mapNameOf(worldModel)); }

// Each mask contains the one before it: "e2m1" gives 0x10, "e3m1" gives 0x30 and "end" gives 0xF0.
uint8_t runeMaskOf(std::string_view mapName) {
    if (mapName.size() < 2) return 0;
    switch (mapName[1]) {
        case '2': return 0x10;
        case '3': return 0x30;
        case '4': return 0x70;
        case 'n': return 0xF0;
        default: return 0;
    }
}

void scanServerInfo(Pass& pass, const Message& message) {
    PassState& state = pass.state;
    RunState& run = pass.run;
    state.serverInfoSeen = true;
    state.lastBrushModel = 1;
    if (pass.protocol.later()) {
        // Model numbers above 255 are used in the later protocols: the table grows here, never per block.
        size_t modelCount = 0;
        NameListCursor counting = names(message, Field::Models);
        std::string_view counted;
        while (counting.advance(counted)) ++modelCount;
        size_t wanted = std::min<size_t>(modelCount + 1, 65536);
        if (wanted > run.weaponModelTable.size()) run.weaponModelTable.resize(wanted, 0);
    }

    NameListCursor models = names(message, Field::Models);
    std::string_view name;
    for (unsigned number = 1; models.advance(name); ++number) {
        if (number == 1) {
            state.mapName = std::string(heldMapName(name));
            if (pass.options.printStats) printMapLine(pass);
            run.extendedWeaponSet = !state.mapName.empty() && state.mapName[0] == 'h';
            state.runeMask = runeMaskOf(state.mapName);
            if (pass.options.addPlaydemo && run.playdemoName.empty() && !state.mapName.empty()) {
                run.playdemoName = state.mapName;
                run.playdemoName.back() = static_cast<char>(static_cast<unsigned char>(run.playdemoName.back()) + 1);
            }
        }
        if (!name.empty() && name[0] == '*') state.lastBrushModel += 1;
        int code = weaponCodeOf(name);
        if (code >= 0 && number < run.weaponModelTable.size()) {
            run.weaponModelTable[number] = static_cast<uint8_t>(code);
        }
    }

    NameListCursor sounds = names(message, Field::Sounds);
    for (unsigned number = 1; sounds.advance(name); ++number) {
        if (name == "misc/talk.wav") state.talkSound = static_cast<uint16_t>(number);
    }
}

}  // namespace vistrim
