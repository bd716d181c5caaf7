#include "demo/time_index.h"

#include <string_view>

#include "common/errors.h"
#include "convert/converting_reader.h"
#include "demo/pass_state.h"
#include "format/message_set.h"
#include "format/protocol_walk.h"

namespace vistrim {

namespace {

// The index looks at each payload's first bytes, more than a `time` message takes in
// any protocol, and at its last byte.
constexpr int32_t IndexedHead = 8;

bool isIntermissionBlock(const uint8_t* head, uint8_t last, int32_t length) {
    if (length >= 1 && last == IdIntermission) return true;
    return length >= 4 && head[3] == IdIntermission;
}

// The entry of one block; a block that begins with a `time` too short to hold
// its value is damaged.
float indexEntry(Pass& pass, const uint8_t* head, uint8_t last, int32_t blockIndex, bool& isTime) {
    const int32_t length = pass.header.payloadLength;
    isTime = false;
    if (isIntermissionBlock(head, last, length)) return IndexIntermission;
    if (length < 1 || head[0] != IdTime) return IndexNoTime;
    Message message;
    const size_t headLength = static_cast<size_t>(length < IndexedHead ? length : IndexedHead);
    // Read in the plain form of protocol 15 wherever the index is made: only the float counts,
    // and an ack after it (with prediction info) is the pass's to find.
    if (decodeMessage(head, headLength, 0, ProtocolState{}, message) != DecodeStatus::Ok) {
        failDamagedBlock(pass.inputPath, blockIndex);
    }
    isTime = true;
    return message.real(Field::Time);
}

void writeEntry(OutputFile& file, float entry) {
    uint8_t bytes[4];
    storeFloat(bytes, entry);
    file.write(bytes, 4);
}

float readEntry(TimingState& timing) {
    uint8_t bytes[4];
    timing.index.seek(timing.indexPosition);
    timing.index.read(bytes, 4);
    timing.indexPosition += 4;
    return loadFloat(bytes);
}

// The ids whose messages the index looks at in a walk of a block.
constexpr WalkStops IndexStops = walkStops({IdUpdateEntities});

// With deltas a block's time is that of its first updateentities, which only a walk of its
// messages finds, following the protocol from the demo's start as the pass does.
struct IndexWalk {
    ProtocolState protocol;
    SkipTable table;
    bool following = true;  // false once the walk has met what the pass ends the run at
};

void walkForTime(IndexWalk& walk, const uint8_t* payload, int32_t length, float& entry, bool& isTime) {
    if (!walk.following) return;
    ProtocolWalk messages{payload, static_cast<size_t>(length), walk.protocol, walk.table, IndexStops};
    bool hasUpdates = false;
    Message message;
    while (messages.next(message)) {
        if (message.id != IdUpdateEntities || hasUpdates) continue;
        hasUpdates = true;
        if (entry == IndexNoTime) {
            entry = message.real(Field::Time);
            isTime = true;
        }
    }
    walk.following = !messages.failed;
}

// Deltas come only with the extension set that a serverinfo names after this marker: in a demo
// whose payloads never hold it, a walk would find no updateentities, and every entry is the one
// that a block's first bytes give.
bool mayNameDeltas(const uint8_t* payload, int32_t length) {
    uint8_t marker[4];
    storeLong(marker, ExtensionMarker2);
    const std::string_view bytes(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    return bytes.find(std::string_view(reinterpret_cast<const char*>(marker), 4)) != std::string_view::npos;
}

// Writes the entry of every block from the input's position on; without `walking`, stops and
// gives false at the first block that may name deltas, which a walk must index.
bool writeEntries(Pass& pass, OutputFile& index, bool walking) {
    TimingState& timing = pass.state.timing;
    timing.lastDemoTime = 0.0f;
    IndexWalk walk;
    walk.protocol = pass.protocol;
    makeSkipTable(walk.protocol, walk.table);
    for (int32_t blockIndex = 0; !pass.input.atEnd(); ++blockIndex) {
        uint8_t headerBytes[BlockHeaderSize];
        pass.header = decodeBlockHeader(pass.input.readInPlace(BlockHeaderSize, headerBytes));
        // A length that cannot be read ends the index here; the pass reports the
        // block when it gets there, after the blocks before it.
        if (pass.header.payloadLength < 0 || pass.header.payloadLength > MaxPayload) break;
        const int32_t length = pass.header.payloadLength;
        const uint8_t* payload = pass.input.readInPlace(static_cast<size_t>(length), pass.payload.get());
        if (!walking && mayNameDeltas(payload, length)) return false;
        const uint8_t last = length > 0 ? payload[length - 1] : 0;
        bool isTime = false;
        float entry = indexEntry(pass, payload, last, blockIndex, isTime);
        if (walking) walkForTime(walk, payload, length, entry, isTime);
        if (isTime) timing.lastDemoTime = entry;
        writeEntry(index, entry);
    }
    return true;
}

// With --protocol the index is made of the converted blocks, which the pass walks: plain ones,
// whose time comes first in the block.
void writeConvertedEntries(Pass& pass, OutputFile& index) {
    TimingState& timing = pass.state.timing;
    timing.lastDemoTime = 0.0f;
    ConvertingReader converter;
    startConversion(converter, pass.input, pass.options.targetProtocol, pass.inputPath, nullptr);
    for (int32_t blockIndex = 0; convertedBlockAhead(converter); ++blockIndex) {
        const uint8_t* payload = nullptr;
        // A block that cannot be converted ends the index here, as one that cannot be read.
        try {
            payload = readConvertedBlock(converter, pass.header);
        } catch (const FatalError&) {
            break;
        }
        const int32_t length = pass.header.payloadLength;
        bool isTime = false;
        const float entry = indexEntry(pass, payload, length > 0 ? payload[length - 1] : 0, blockIndex, isTime);
        if (isTime) timing.lastDemoTime = entry;
        writeEntry(index, entry);
    }
}

}  // namespace

void buildTimeIndex(Pass& pass) {
    TimingState& timing = pass.state.timing;
    const int64_t resumeAt = pass.input.position();
    OutputFile index;
    index.create(TimeIndexName);
    // Every block is walked, following the protocol from the demo's start, once a block may
    // name deltas.
    if (pass.options.targetProtocol != 0) {
        writeConvertedEntries(pass, index);
    } else if (pass.protocol.deltas() || !writeEntries(pass, index, false)) {
        index.create(TimeIndexName);
        pass.input.seek(resumeAt);
        writeEntries(pass, index, true);
    }
    writeEntry(index, IndexEnd);
    index.close();
    timing.cutTime = timing.lastDemoTime;
    timing.index.open(TimeIndexName);
    timing.indexBuilt = true;
    timing.indexPosition = 0;
    pass.input.seek(resumeAt);
}

void frameRateStep(Pass& pass) {
    TimingState& timing = pass.state.timing;
    const float entry = readEntry(timing);
    timing.groupCount = 1;
    const float target = static_cast<float>(static_cast<long double>(entry) + 1.0L / pass.options.framerate);
    // Before the sign-on is complete every block is a group of its own.
    if (pass.state.signonNumber != 3) return;
    int32_t resumeAt = 0;
    for (;;) {
        resumeAt = timing.indexPosition;
        float next = readEntry(timing);
        if (next == IndexIntermission) {
            timing.groupCount -= 1;
            resumeAt -= 4;
            break;
        }
        if (next > 0.0f) {
            if (next <= target) {
                timing.groupCount += 1;
                continue;
            }
            timing.groupCount -= 1;
            resumeAt -= 4;
            break;
        }
        while (next == IndexIntermission || next == IndexNoTime) next = readEntry(timing);
        if (next > target) {
            timing.groupCount -= 1;
            resumeAt -= 4;
        }
        break;
    }
    if (timing.groupCount == 0) {
        timing.groupCount = 1;
        resumeAt += 4;
    }
    timing.indexPosition = resumeAt;
}

void frameRateEndOfBlock(Pass& pass) {
    TimingState& timing = pass.state.timing;
    timing.groupCount -= 1;
    pass.state.mergeBlocks = timing.groupCount != 0;
}

void closeTimeIndex(Pass& pass) {
    TimingState& timing = pass.state.timing;
    if (!timing.indexBuilt) return;
    timing.index.close();
    timing.indexBuilt = false;
    deleteFile(TimeIndexName);
}

}  // namespace vistrim
