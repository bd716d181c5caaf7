#include "demo/level_parts.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/text_output.h"
#include "demo/levels.h"
#include "demo/pass_state.h"

namespace vistrim {

namespace {

bool endsWithDemoExtension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    constexpr std::string_view Extension = ".dem";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Extension[i]) return false;
    }
    return true;
}

bool keptInPartName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string partName(std::string_view namedAfter, int32_t level, std::string_view mapName) {
    std::string name(endsWithDemoExtension(namedAfter) ? namedAfter.substr(0, namedAfter.size() - 4) : namedAfter);
    std::string number = std::to_string(level);
    name += '-';
    if (number.size() < 2) name += '0';
    name += number;
    name += '-';
    for (char c : mapName) name += keptInPartName(c) ? c : '_';
    name += ".dem";
    return name;
}

void startParts(Pass& pass, std::string_view namedAfter, const DemoHeader& header) {
    PartState& parts = pass.state.parts;
    parts.namedAfter = std::string(namedAfter);
    parts.header = header;
    parts.disconnectEnd = -1;
}

void partsAtDisconnectBlock(Pass& pass) { pass.state.parts.disconnectEnd = pass.output.size(); }

void finishPart(Pass& pass, const FinishedLevel& level) {
    PartState& parts = pass.state.parts;
    if (pass.output.size() != parts.disconnectEnd) {
        const uint8_t disconnect = IdDisconnect;
        pass.writeExtraBlock(pass.state.levels.lastBlockAngles, &disconnect, 1);
    }
    pass.output.close();
    const std::string target = partName(parts.namedAfter, level.number, level.mapName);
    // Named after an outfile, a part may bear the input's own name, which the run never replaces.
    if (isSameFile(target, pass.inputPath)) fatalError("vistrim: will not write a part over its input " + target);
    checkReplaceable(target);
    pass.out.nameLine("writing to " + target);
    pass.out.flush();
    replaceFile(pass.output.name(), target);
}

void startNextPart(Pass& pass) {
    const std::string temporary = pass.output.name();
    pass.output.create(temporary);
    writeHeaderLine(pass.output, pass.state.parts.header);
    pass.state.parts.disconnectEnd = -1;
}

}  // namespace vistrim
