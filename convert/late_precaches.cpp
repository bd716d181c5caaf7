#include "convert/late_precaches.h"

#include <memory>

#include "common/errors.h"
#include "format/demo_file.h"

namespace vistrim {

namespace {

constexpr uint8_t KindModel = 0;
constexpr uint8_t KindSound = 2;

struct StopIds {
    bool ids[256] = {};
};
constexpr StopIds PrecacheStops = [] {
    StopIds stops;
    stops.ids[IdPrecache] = stops.ids[IdServerInfo] = stops.ids[IdVersion] = stops.ids[IdUpdateEntities] = true;
    return stops;
}();

// Walks a block for precaches; false at the next serverinfo or where the walk cannot go on. The
// ports send precaches reliably, in blocks of their own, and entity deltas in the datagrams: a
// block is walked up to its first updateentities, whose deltas are not read.
bool collect(const uint8_t* payload, size_t length, ProtocolState& protocol, SkipTable& table,
             std::vector<LatePrecache>& found) {
    size_t position = 0;
    Message message;
    while (position < length) {
        position = skipMessages(payload, length, position, table, PrecacheStops.ids);
        if (position == length || payload[position] == IdUpdateEntities) break;
        const DecodeStatus status = decodeMessage(payload, length, position, protocol, message);
        if (status == DecodeStatus::Damaged) return false;
        if (status == DecodeStatus::NoLayout) {
            if (protocol.later()) break;
            position += 1;
            continue;
        }
        if (message.id == IdServerInfo) return false;
        if (message.id == IdVersion) {
            try {
                applyVersion(protocol, message, "");
            } catch (const FatalError&) {
                return false;
            }
            makeSkipTable(protocol, table);
        }
        if (message.id == IdPrecache) {
            const uint32_t code = static_cast<uint32_t>(message.integer(Field::Code));
            found.push_back({static_cast<uint8_t>(code >> 14), static_cast<uint16_t>(code & 0x3FFF),
                             std::string(message.text(Field::Text))});
        }
        position += message.size;
    }
    return true;
}

bool endsWith(const std::string& name, const char* ending) {
    const std::string_view tail(ending);
    if (name.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = name[name.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

bool isModelFile(const std::string& name) {
    return endsWith(name, ".mdl") || endsWith(name, ".bsp") || endsWith(name, ".spr");
}

}  // namespace

std::vector<LatePrecache> readLatePrecaches(InputFile& input, const uint8_t* rest, size_t restLength,
                                            const ProtocolState& protocol) {
    std::vector<LatePrecache> found;
    ProtocolState walking = protocol;
    SkipTable table;
    makeSkipTable(walking, table);
    if (!collect(rest, restLength, walking, table, found)) return found;
    const int64_t resumeAt = input.position();
    std::unique_ptr<uint8_t[]> spare(new uint8_t[MaxPayload]);
    while (!input.atEnd()) {
        uint8_t headerBytes[BlockHeaderSize];
        if (input.size() - input.position() < BlockHeaderSize) break;
        input.read(headerBytes, BlockHeaderSize);
        const BlockHeader header = decodeBlockHeader(headerBytes);
        if (header.payloadLength < 0 || header.payloadLength > MaxPayload ||
            input.size() - input.position() < header.payloadLength) {
            break;
        }
        const uint8_t* payload = input.readInPlace(static_cast<size_t>(header.payloadLength), spare.get());
        if (!collect(payload, static_cast<size_t>(header.payloadLength), walking, table, found)) break;
    }
    input.seek(resumeAt);
    return found;
}

void mergePrecaches(ConversionState& state, const std::vector<LatePrecache>& precaches,
                    std::vector<std::string>& models, std::vector<std::string>& sounds) {
    for (const LatePrecache& precache : precaches) {
        // Numbers count from 1; a list cannot skip a number.
        const bool nextModel = precache.number == models.size() + 1;
        if (precache.kind == KindModel && nextModel) {
            models.push_back(precache.name);
        } else if (precache.kind == KindSound && nextModel && isModelFile(precache.name)) {
            models.push_back(precache.name);
        } else if (precache.kind == KindSound && precache.number == sounds.size() + 1) {
            sounds.push_back(precache.name);
        } else {
            // Kinds 0 and 2 already listed under the same name are there already.
            const std::vector<std::string>& list = precache.kind == KindModel ? models : sounds;
            const bool listed = (precache.kind == KindModel || precache.kind == KindSound) && precache.number >= 1 &&
                                precache.number <= list.size() && list[precache.number - 1] == precache.name;
            if (!listed) countLoss(state, Loss::Precaches);
        }
    }
}

}  // namespace vistrim
