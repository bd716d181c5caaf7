#include "demo/time_index.h"

#include "common/errors.h"
#include "convert/converting_reader.h"
#include "demo/pass_state.h"
#include "format/message_set.h"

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

// Walks a block's messages from the protocol it begins in, which it leaves as the block does:
// gives the time of its first updateentities. False when the walk cannot follow the block to its
// end as the pass will (a damaged message, a refused protocol: the pass ends the run there).
bool walkBlockForTime(const uint8_t* payload, size_t length, ProtocolState& protocol, SkipTable& table,
                      bool& hasUpdates, float& updatesTime) {
    struct StopIds {
        bool ids[256] = {};
    };
    static constexpr StopIds Stops = [] {
        StopIds stops;
        stops.ids[IdVersion] = stops.ids[IdServerInfo] = stops.ids[IdUpdateEntities] = true;
        return stops;
    }();
    hasUpdates = false;
    size_t position = 0;
    Message message;
    while (position < length) {
        position = skipMessages(payload, length, position, table, Stops.ids);
        if (position == length) break;
        const DecodeStatus status = decodeMessage(payload, length, position, protocol, message);
        if (status == DecodeStatus::Damaged) return false;
        if (status == DecodeStatus::NoLayout) {
            // As the pass: one byte in protocol 15, the rest of the block in the others.
            if (protocol.later()) break;
            position += 1;
            continue;
        }
        if (message.id == IdUpdateEntities && !hasUpdates) {
            hasUpdates = true;
            updatesTime = message.real(Field::Time);
        }
        if (message.id == IdServerInfo || message.id == IdVersion) {
            try {
                if (message.id == IdServerInfo) applyServerInfo(protocol, message, "");
                if (message.id == IdVersion) applyVersion(protocol, message, "");
            } catch (const FatalError&) {
                return false;
            }
            if (table.protocol != protocol) makeSkipTable(protocol, table);
        }
        position += message.size;
    }
    return true;
}

}  // namespace

void noteDeltasForIndex(Pass& pass, const ProtocolState& before) {
    TimingState& timing = pass.state.timing;
    if (!timing.indexBuilt || timing.indexWalked || timing.walkPending) return;
    timing.walkPending = true;
    // The input stands right after the block being walked.
    timing.walkFrom = pass.input.position() - BlockHeaderSize - pass.header.payloadLength;
    timing.walkFromMessage = pass.state.messageStart;
    timing.walkProtocol = before;
}

void walkTimeIndex(Pass& pass) {
    TimingState& timing = pass.state.timing;
    timing.walkPending = false;
    // The walk reads the input again: the block being assembled keeps no bytes of it.
    pass.block.copyRun();
    timing.indexWalked = true;
    const int64_t resumeAt = pass.input.position();
    const BlockHeader header = pass.header;
    // The entries before this block have been read for good: they stand as zeros in the new file.
    const int32_t firstBlock = pass.state.blockCount - 1;
    timing.index.close();
    OutputFile index;
    index.create(TimeIndexName);
    for (int32_t block = 0; block < firstBlock; ++block) writeEntry(index, IndexNoTime);
    pass.input.seek(timing.walkFrom);
    ProtocolState protocol = timing.walkProtocol;
    SkipTable table;
    makeSkipTable(protocol, table);
    bool following = true;
    bool timed = false;
    float lastTime = 0.0f;
    for (int32_t blockIndex = firstBlock; !pass.input.atEnd(); ++blockIndex) {
        uint8_t headerBytes[BlockHeaderSize];
        pass.header = decodeBlockHeader(pass.input.readInPlace(BlockHeaderSize, headerBytes));
        if (pass.header.payloadLength < 0 || pass.header.payloadLength > MaxPayload) break;
        const int32_t length = pass.header.payloadLength;
        const uint8_t* payload = pass.input.readInPlace(static_cast<size_t>(length), pass.payload.get());
        bool isTime = false;
        float entry = indexEntry(pass, payload, length > 0 ? payload[length - 1] : 0, blockIndex, isTime);
        // The serverinfo's own block is walked from the serverinfo on.
        const size_t walkStart = blockIndex == firstBlock ? timing.walkFromMessage : 0;
        bool hasUpdates = false;
        float updatesTime = 0.0f;
        if (following) {
            following = walkBlockForTime(payload + walkStart, static_cast<size_t>(length) - walkStart, protocol, table,
                                         hasUpdates, updatesTime);
        }
        if (entry == IndexNoTime && hasUpdates) {
            entry = updatesTime;
            isTime = true;
        }
        if (isTime) {
            timed = true;
            lastTime = entry;
        }
        writeEntry(index, entry);
    }
    writeEntry(index, IndexEnd);
    index.close();
    // A time found before this block stands unless a later block has one.
    if (timed) timing.lastDemoTime = lastTime;
    if (!timing.cutFixed) timing.cutTime = timing.lastDemoTime;
    timing.index.open(TimeIndexName);
    pass.header = header;
    pass.input.seek(resumeAt);
}

void buildTimeIndex(Pass& pass) {
    TimingState& timing = pass.state.timing;
    const int64_t resumeAt = pass.input.position();
    OutputFile index;
    index.create(TimeIndexName);
    timing.lastDemoTime = 0.0f;
    // With --protocol the index is made of the converted blocks, which the pass walks.
    std::unique_ptr<ConvertingReader> converter;
    if (pass.options.targetProtocol != 0) {
        converter = std::make_unique<ConvertingReader>();
        startConversion(*converter, pass.input, pass.options.targetProtocol, pass.inputPath, nullptr);
    }
    for (int32_t blockIndex = 0; converter ? convertedBlockAhead(*converter) : !pass.input.atEnd(); ++blockIndex) {
        const uint8_t* head = nullptr;
        if (converter) {
            // A block that cannot be converted ends the index here, as one that cannot be read.
            try {
                head = readConvertedBlock(*converter, pass.header);
            } catch (const FatalError&) {
                break;
            }
        } else {
            uint8_t headerBytes[BlockHeaderSize];
            pass.header = decodeBlockHeader(pass.input.readInPlace(BlockHeaderSize, headerBytes));
            // A length that cannot be read ends the index here; the pass reports the
            // block when it gets there, after the blocks before it.
            if (pass.header.payloadLength < 0 || pass.header.payloadLength > MaxPayload) break;
            // Read where it stands: only its head and its last byte are looked at.
            head = pass.input.readInPlace(static_cast<size_t>(pass.header.payloadLength), pass.payload.get());
        }
        const int32_t length = pass.header.payloadLength;
        const uint8_t last = length > 0 ? head[length - 1] : 0;
        bool isTime = false;
        float entry = indexEntry(pass, head, last, blockIndex, isTime);
        if (isTime) timing.lastDemoTime = entry;
        writeEntry(index, entry);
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
    if (timing.walkPending) [[unlikely]] walkTimeIndex(pass);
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
