#include "demo/level_parts.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/errors.h"
#include "common/files.h"
#include "common/text_output.h"
#include "demo/levels.h"
#include "demo/pass_state.h"
#include "demo/serverinfo_scan.h"
#include "format/protocol_walk.h"

namespace vistrim {

namespace {

bool endsWithDemoExtension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    constexpr std::string_view Extension = ".dem";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        // Lowers ASCII letters only, so ".DEM" counts as the extension too, whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Extension[i]) return false;
    }
    return true;
}

bool keptInPartName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

constexpr WalkStops ServerInfoStops = walkStops({});

// The map name of each level of the demo, as the pass will name the levels: a serverinfo in a
// later block than the last one ends a level, which keeps the map of the last serverinfo that
// named a model. Bounded by the file's size, so that a demo the pass ends the run at is read
// only as far as the pass would write parts.
std::vector<std::string> levelMapNames(std::string_view inputPath) {
    std::vector<std::string> mapNames;
    std::string mapName;
    InputFile input;
    input.open(inputPath);
    const int64_t size = input.size();
    // The header line, as far as the pass takes one.
    bool headerRead = false;
    for (int length = 0; !headerRead && length < MaxHeaderLine && input.position() < size; ++length) {
        headerRead = input.readByte() == 10;
    }
    ProtocolState protocol;
    SkipTable table;
    makeSkipTable(protocol, table);
    auto spare = std::make_unique<uint8_t[]>(MaxPayload);
    int32_t lastServerInfoBlock = -1;
    for (int32_t blockIndex = 0; headerRead && size - input.position() >= BlockHeaderSize; ++blockIndex) {
        uint8_t headerBytes[BlockHeaderSize];
        const BlockHeader header = decodeBlockHeader(input.readInPlace(BlockHeaderSize, headerBytes));
        const int32_t length = header.payloadLength;
        if (length < 0 || length > MaxPayload || length > size - input.position()) break;
        const uint8_t* payload = input.readInPlace(static_cast<size_t>(length), spare.get());
        ProtocolWalk walk{payload, static_cast<size_t>(length), protocol, table, ServerInfoStops};
        Message message;
        while (walk.next(message)) {
            if (message.id != IdServerInfo) continue;
            if (lastServerInfoBlock >= 0 && lastServerInfoBlock != blockIndex) mapNames.push_back(mapName);
            lastServerInfoBlock = blockIndex;
            NameListCursor models = names(message, Field::Models);
            std::string_view worldModel;
            if (models.advance(worldModel)) mapName = std::string(heldMapName(worldModel));
        }
        if (walk.failed) break;
    }
    input.close();
    // Without a header line the pass writes no part.
    if (headerRead) mapNames.push_back(mapName);
    return mapNames;
}

}  // namespace

std::string partName(std::string_view namedAfter, int32_t level, std::string_view mapName, int numberDigits) {
    std::string name(endsWithDemoExtension(namedAfter) ? namedAfter.substr(0, namedAfter.size() - 4) : namedAfter);
    std::string number = std::to_string(level);
    name += '-';
    const size_t digits = static_cast<size_t>(numberDigits);
    if (number.size() < digits) name.append(digits - number.size(), '0');
    name += number;
    name += '-';
    for (char c : mapName) name += keptInPartName(c) ? c : '_';
    name += ".dem";
    return name;
}

PartPlan planParts(std::string_view inputPath, std::string_view namedAfter, std::vector<KeptDemo> kept) {
    PartPlan plan;
    plan.kept = std::move(kept);
    std::vector<std::string> mapNames = levelMapNames(inputPath);
    const size_t lastNumberDigits = std::to_string(mapNames.size()).size();
    plan.numberDigits = std::max(2, static_cast<int>(lastNumberDigits));
    for (size_t level = 0; level < mapNames.size(); ++level) {
        plan.names.push_back(partName(namedAfter, static_cast<int32_t>(level + 1), mapNames[level], plan.numberDigits));
    }
    for (const std::string& name : plan.names) refusePartOver(name, plan.kept);
    return plan;
}

void refusePartOver(std::string_view part, const std::vector<KeptDemo>& kept) {
    for (const KeptDemo& demo : kept) {
        if (!isSameFile(part, demo.name)) continue;
        const std::string name(part);
        if (demo.role.empty()) fatalError("vistrim: will not write a part over its input " + name);
        fatalError("vistrim: will not write the part " + name + " over " + std::string(demo.role) + " " + demo.name);
    }
}

void startParts(Pass& pass, std::string_view namedAfter, const PartPlan* plan, const DemoHeader& header) {
    PartState& parts = pass.state.parts;
    parts.namedAfter = std::string(namedAfter);
    parts.header = header;
    parts.disconnectEnd = -1;
    parts.plan = plan;
}

void partsAtDisconnectBlock(Pass& pass) { pass.state.parts.disconnectEnd = pass.output.size(); }

void finishPart(Pass& pass, const FinishedLevel& level) {
    PartState& parts = pass.state.parts;
    if (pass.output.size() != parts.disconnectEnd) {
        const uint8_t disconnect = IdDisconnect;
        pass.writeExtraBlock(pass.state.levels.lastBlockAngles, &disconnect, 1);
    }
    pass.output.close();
    const std::string target =
        partName(parts.namedAfter, level.number, level.mapName, parts.plan ? parts.plan->numberDigits : 2);
    // Named after an outfile, a part may bear the input's own name, which the run never replaces,
    // nor a demo spliced in. The plan has refused these already; a part is checked again as it
    // takes its place.
    const std::vector<KeptDemo> inputOnly = {{pass.inputPath, ""}};
    refusePartOver(target, parts.plan ? parts.plan->kept : inputOnly);
    checkReplaceable(target);
    pass.out.nameLine("writing to " + target);
    pass.out.flush();
    replaceFile(pass.output.name(), target);
}

void startNextPart(Pass& pass) {
    const std::string temporary = pass.output.name();
    pass.output.create(temporary);
    writeHeaderLine(pass.output, pass.state.parts.header);
    // Sizes start again with the new file, and one kept from the last part could match by chance
    // and suppress the disconnect.
    pass.state.parts.disconnectEnd = -1;
}

}  // namespace vistrim
